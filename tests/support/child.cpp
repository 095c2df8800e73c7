#include "child.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Pipes {
    int out = -1; // the parent's ends
    int err = -1;
    int in = -1;
};

// Reads what `fd` holds now, without waiting; false once it is at its end.
bool read_available(int fd, std::string& text) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    }
}

// Feeds `input` through a pipe on standard input and drains both outputs as
// they come, so that neither pipe fills up, until the child has ended and
// what it wrote has been read. A process that the child left behind may hold
// the pipes open (wine's services keep the standard error of the program
// that started them); it is not waited for.
ChildResult collect(pid_t pid, Pipes pipes, const std::string& input) {
    // A child that ends before reading its input must not take us with it.
    std::signal(SIGPIPE, SIG_IGN);
    if (!input.empty()) {
        ssize_t ignored = write(pipes.in, input.data(), input.size());
        (void)ignored;
    }
    close(pipes.in);
    ChildResult result{"", -1, 0, ""};
    pollfd open_ends[2] = {{pipes.out, POLLIN, 0}, {pipes.err, POLLIN, 0}};
    std::string* texts[2] = {&result.out, &result.err};
    for (pollfd& end : open_ends) {
        fcntl(end.fd, F_SETFL, fcntl(end.fd, F_GETFL) | O_NONBLOCK);
    }
    int status = 0;
    bool ended = false;
    int still_open = 2;
    while (still_open > 0) {
        // The interval only bounds how late the child's end is noticed.
        if (poll(open_ends, 2, ended ? 0 : 50) < 0 && errno != EINTR) {
            std::abort();
        }
        for (int i = 0; i < 2; ++i) {
            if (open_ends[i].fd >= 0 && (open_ends[i].revents != 0 || ended) &&
                !read_available(open_ends[i].fd, *texts[i])) {
                close(open_ends[i].fd);
                open_ends[i].fd = -1;
                --still_open;
            }
        }
        if (ended) {
            break; // everything the child wrote has been read
        }
        ended = waitpid(pid, &status, WNOHANG) == pid;
    }
    for (pollfd& end : open_ends) {
        if (end.fd >= 0) {
            close(end.fd);
        }
    }
    if (!ended) {
        waitpid(pid, &status, 0);
    }
    std::fwrite(result.err.data(), 1, result.err.size(), stderr);
    if (WIFEXITED(status)) {
        result.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

pid_t start(Pipes& pipes) {
    int out_pipe[2];
    int err_pipe[2];
    int in_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0 || pipe(in_pipe) != 0) {
        std::abort();
    }
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        // Whatever the test process ignores, the child starts as a program
        // started from a shell would.
        std::signal(SIGPIPE, SIG_DFL);
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        dup2(in_pipe[0], STDIN_FILENO);
        for (int* ends : {out_pipe, err_pipe, in_pipe}) {
            close(ends[0]);
            close(ends[1]);
        }
        return 0;
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    close(in_pipe[0]);
    pipes.out = out_pipe[0];
    pipes.err = err_pipe[0];
    pipes.in = in_pipe[1];
    return pid;
}

} // namespace

ChildResult run_in_child(const std::function<void()>& body, const std::string& input) {
    Pipes pipes;
    pid_t pid = start(pipes);
    if (pid == 0) {
        body();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(0);
    }
    return collect(pid, pipes, input);
}

ChildResult run_program(const std::vector<std::string>& argv, const std::string& input,
                        const std::string& directory) {
    return run_program_prepared(argv, input, directory, {});
}

ChildResult run_program_prepared(const std::vector<std::string>& argv, const std::string& input,
                                 const std::string& directory,
                                 const std::function<void()>& prepare) {
    Pipes pipes;
    pid_t pid = start(pipes);
    if (pid == 0) {
        if (!directory.empty() && chdir(directory.c_str()) != 0) {
            _exit(127);
        }
        if (prepare) {
            prepare();
        }
        exec_program(argv);
    }
    return collect(pid, pipes, input);
}

#ifdef TARVEN_TEST_EMULATOR
namespace {

// The ELF machine that these tests were built for.
#if defined(__aarch64__)
constexpr int TARGET_MACHINE = EM_AARCH64;
#elif defined(__x86_64__)
constexpr int TARGET_MACHINE = EM_X86_64;
#elif defined(__i386__)
constexpr int TARGET_MACHINE = EM_386;
#elif defined(__arm__)
constexpr int TARGET_MACHINE = EM_ARM;
#else
constexpr int TARGET_MACHINE = EM_NONE;
#endif

// The machine field of the ELF file at `path`, EM_NONE for anything else.
int elf_machine(const std::string& path) {
    unsigned char head[20] = {};
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return EM_NONE;
    }
    const bool whole = read(fd, head, sizeof head) == static_cast<ssize_t>(sizeof head);
    close(fd);
    if (!whole || head[0] != 0x7F || head[1] != 'E' || head[2] != 'L' || head[3] != 'F') {
        return EM_NONE;
    }
    // e_machine, in the byte order that e_ident gives.
    return head[5] == ELFDATA2MSB ? head[18] << 8 | head[19] : head[19] << 8 | head[18];
}

} // namespace
#endif

bool under_emulator() {
#ifdef TARVEN_TEST_EMULATOR
    return true;
#else
    return false;
#endif
}

std::vector<std::string> command_of(const std::vector<std::string>& argv) {
#ifdef TARVEN_TEST_EMULATOR
    const auto target = std::find_if(argv.begin(), argv.end(), [](const std::string& word) {
        return word.find('/') != std::string::npos && elf_machine(word) == TARGET_MACHINE;
    });
    if (target != argv.end()) {
        // A CMake list: the words separated by ';'.
        std::vector<std::string> command(argv.begin(), target);
        // The emulator's own /proc/self is not the program's: the program
        // by its name.
        std::string program = *target;
        if (program.rfind("/proc/self/", 0) == 0) {
            char name[4096];
            const ssize_t length = readlink(program.c_str(), name, sizeof name - 1);
            if (length > 0) {
                program.assign(name, static_cast<std::size_t>(length));
            }
        }
        const std::string emulator = TARVEN_TEST_EMULATOR;
        for (std::size_t at = 0; at <= emulator.size();) {
            std::size_t end = emulator.find(';', at);
            if (end == std::string::npos) {
                end = emulator.size();
            }
            if (end > at) {
                command.push_back(emulator.substr(at, end - at));
            }
            at = end + 1;
        }
        command.push_back(program);
        command.insert(command.end(), target + 1, argv.end());
        return command;
    }
#endif
    return argv;
}

void exec_program(const std::vector<std::string>& given) {
    const std::vector<std::string> argv = command_of(given);
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

std::string tarven_binary() {
    const char* copy = std::getenv("TARVEN_TEST_BINARY");
    return copy != nullptr && *copy != '\0' ? copy : TARVEN_BINARY;
}
