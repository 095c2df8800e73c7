#include "child.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Feeds `input` through a pipe on standard input and drains standard output,
// then waits for the child.
ChildResult collect(pid_t pid, int out_fd, int in_fd, const std::string& input) {
    // A child that ends before reading its input must not take us with it.
    std::signal(SIGPIPE, SIG_IGN);
    if (!input.empty()) {
        ssize_t ignored = write(in_fd, input.data(), input.size());
        (void)ignored;
    }
    close(in_fd);
    ChildResult result{"", -1, 0};
    char buffer[4096];
    ssize_t got;
    while ((got = read(out_fd, buffer, sizeof buffer)) > 0) {
        result.out.append(buffer, static_cast<std::size_t>(got));
    }
    close(out_fd);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
        result.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

pid_t start(int& out_fd, int& in_fd) {
    int out_pipe[2];
    int in_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(in_pipe) != 0) {
        std::abort();
    }
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        // Whatever the test process ignores, the child starts as a program
        // started from a shell would.
        std::signal(SIGPIPE, SIG_DFL);
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(in_pipe[0], STDIN_FILENO);
        close(out_pipe[0]);
        close(out_pipe[1]);
        close(in_pipe[0]);
        close(in_pipe[1]);
        return 0;
    }
    close(out_pipe[1]);
    close(in_pipe[0]);
    out_fd = out_pipe[0];
    in_fd = in_pipe[1];
    return pid;
}

} // namespace

ChildResult run_in_child(const std::function<void()>& body, const std::string& input) {
    int out_fd = -1;
    int in_fd = -1;
    pid_t pid = start(out_fd, in_fd);
    if (pid == 0) {
        body();
        std::fflush(stdout);
        _exit(0);
    }
    return collect(pid, out_fd, in_fd, input);
}

ChildResult run_program(const std::vector<std::string>& argv, const std::string& input,
                        const std::string& directory) {
    return run_program_prepared(argv, input, directory, {});
}

ChildResult run_program_prepared(const std::vector<std::string>& argv, const std::string& input,
                                 const std::string& directory,
                                 const std::function<void()>& prepare) {
    int out_fd = -1;
    int in_fd = -1;
    pid_t pid = start(out_fd, in_fd);
    if (pid == 0) {
        if (!directory.empty() && chdir(directory.c_str()) != 0) {
            _exit(127);
        }
        if (prepare) {
            prepare();
        }
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    return collect(pid, out_fd, in_fd, input);
}

std::string tarven_binary() {
    const char* copy = std::getenv("TARVEN_TEST_BINARY");
    return copy != nullptr && *copy != '\0' ? copy : TARVEN_BINARY;
}
