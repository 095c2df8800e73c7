#include "supervised.h"

// Elsewhere than on Linux there is nothing to stop a program's calls with:
// the tests that need it skip.
#ifndef __linux__
bool supervision_available() {
    return false;
}

ChildResult run_supervised(const std::vector<std::string>& argv, const std::string& input,
                           const std::string& directory,
                           const std::function<Verdict(const Syscall&)>&, bool) {
    return run_program(argv, input, directory);
}
#else

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

#if defined(__x86_64__)
constexpr std::uint32_t NATIVE_ARCH = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t NATIVE_ARCH = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t NATIVE_ARCH = 0;
#endif

struct Stopped {
    long number;
    Syscall::Kind kind;
};

const Stopped STOPPED[] = {
    {SYS_write, Syscall::WRITE},     {SYS_pwrite64, Syscall::WRITE},
    {SYS_writev, Syscall::WRITE},    {SYS_lseek, Syscall::SEEK},
    {SYS_fsync, Syscall::FSYNC},     {SYS_fdatasync, Syscall::FSYNC},
    {SYS_close, Syscall::CLOSE},     {SYS_linkat, Syscall::LINK},
    {SYS_renameat, Syscall::RENAME}, {SYS_renameat2, Syscall::RENAME},
#ifdef SYS_link
    {SYS_link, Syscall::LINK},
#endif
#ifdef SYS_rename
    {SYS_rename, Syscall::RENAME},
#endif
};
constexpr std::size_t STOPPED_COUNT = sizeof STOPPED / sizeof STOPPED[0];

// The calls that look at a name or remove one, stopped only where asked
// for, each with the place of the name among its arguments.
struct Named {
    long number;
    Syscall::Kind kind;
    int name_argument;
};

const Named NAMED[] = {
    {SYS_newfstatat, Syscall::LOOK, 1}, {SYS_statx, Syscall::LOOK, 1},
    {SYS_unlinkat, Syscall::REMOVE, 1},
#ifdef SYS_lstat
    {SYS_lstat, Syscall::LOOK, 0},
#endif
#ifdef SYS_stat
    {SYS_stat, Syscall::LOOK, 0},
#endif
#ifdef SYS_unlink
    {SYS_unlink, Syscall::REMOVE, 0},
#endif
#ifdef SYS_rmdir
    {SYS_rmdir, Syscall::REMOVE, 0},
#endif
};
constexpr std::size_t NAMED_COUNT = sizeof NAMED / sizeof NAMED[0];

// The unnamed-file bit of open's flags; O_TMPFILE adds O_DIRECTORY to it.
constexpr std::uint32_t UNNAMED_FILE_FLAG = O_TMPFILE & ~O_DIRECTORY;

// The filter: stops the calls listed above, and openat with O_TMPFILE; lets
// every other call run.
std::vector<sock_filter> filter_program(bool names_too) {
    std::vector<sock_filter> program;
    const auto index = [&] { return static_cast<unsigned>(program.size()); };
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, NATIVE_ARCH, 1, 0));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    std::vector<long> numbers;
    for (const Stopped& s : STOPPED) {
        numbers.push_back(s.number);
    }
    for (std::size_t i = 0; names_too && i < NAMED_COUNT; ++i) {
        numbers.push_back(NAMED[i].number);
    }
    // Jumps forward to the notifying return, numbers.size() + 5 places in.
    const unsigned notify = index() + static_cast<unsigned>(numbers.size()) + 5;
    for (const long number : numbers) {
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(number),
                                   static_cast<unsigned char>(notify - index() - 1), 0));
    }
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 1, 0));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    std::size_t flags_at = offsetof(seccomp_data, args) + 2 * sizeof(std::uint64_t);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    flags_at += 4;
#endif
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<std::uint32_t>(flags_at)));
    program.push_back(BPF_STMT(BPF_ALU | BPF_AND | BPF_K, UNNAMED_FILE_FLAG));
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, UNNAMED_FILE_FLAG, 0, 1));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    return program;
}

// Installs `program` and returns the listener, or -1. Allocates nothing, for
// a child forked from a process with threads.
int install_filter(std::vector<sock_filter>& program) {
    sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        return -1;
    }
    return static_cast<int>(
        syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &filter));
}

// One byte with room for one descriptor beside it, as SCM_RIGHTS carries
// it; `message` points into the object, which therefore stays where it is.
struct DescriptorMessage {
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};

    DescriptorMessage() {
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
    }
    DescriptorMessage(const DescriptorMessage&) = delete;
    DescriptorMessage& operator=(const DescriptorMessage&) = delete;
};

bool send_descriptor(int socket, int fd) {
    DescriptorMessage sent;
    msghdr& message = sent.message;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    return sendmsg(socket, &message, 0) == 1;
}

// The descriptor sent through `socket`, or -1 when it closes without one.
int receive_descriptor(int socket) {
    DescriptorMessage received;
    msghdr& message = received.message;
    if (recvmsg(socket, &message, MSG_CMSG_CLOEXEC) != 1) {
        return -1;
    }
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (header == nullptr || header->cmsg_type != SCM_RIGHTS) {
        return -1;
    }
    int fd = -1;
    std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
    return fd;
}

// The name at `address` in the memory of process `pid`, up to its zero byte.
std::string name_in(int pid, std::uint64_t address) {
    std::string name;
    char chunk[256];
    while (name.size() < 4096) {
        iovec local{chunk, sizeof chunk};
        iovec remote{reinterpret_cast<void*>(static_cast<std::uintptr_t>(address + name.size())),
                     sizeof chunk};
        const ssize_t got = process_vm_readv(static_cast<pid_t>(pid), &local, 1, &remote, 1, 0);
        if (got <= 0) {
            break;
        }
        const auto* end =
            static_cast<const char*>(std::memchr(chunk, '\0', static_cast<std::size_t>(got)));
        if (end != nullptr) {
            name.append(chunk, static_cast<std::size_t>(end - chunk));
            break;
        }
        name.append(chunk, static_cast<std::size_t>(got));
    }
    return name;
}

std::string open_file(int pid, std::uint64_t fd) {
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    char target[4096];
    ssize_t length = readlink(link.c_str(), target, sizeof target);
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

// Answers the stopped calls until no program is left under the filter.
void serve(int listener, const std::function<Verdict(const Syscall&)>& decide) {
    seccomp_notif_sizes sizes{};
    if (syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0) {
        return;
    }
    std::vector<char> request_space(
        std::max<std::size_t>(sizes.seccomp_notif, sizeof(seccomp_notif)));
    std::vector<char> response_space(
        std::max<std::size_t>(sizes.seccomp_notif_resp, sizeof(seccomp_notif_resp)));
    for (;;) {
        std::fill(request_space.begin(), request_space.end(), 0);
        auto* request = reinterpret_cast<seccomp_notif*>(request_space.data());
        if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, request) != 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        Syscall call{Syscall::OPEN_UNNAMED, "", static_cast<int>(request->pid)};
        call.number = static_cast<long>(request->data.nr);
        for (const Stopped& s : STOPPED) {
            if (s.number == request->data.nr) {
                call.kind = s.kind;
            }
        }
        for (const Named& named : NAMED) {
            if (named.number == request->data.nr) {
                call.kind = named.kind;
                call.file = name_in(static_cast<int>(request->pid),
                                    request->data.args[named.name_argument]);
            }
        }
        if (call.kind == Syscall::WRITE || call.kind == Syscall::SEEK ||
            call.kind == Syscall::FSYNC || call.kind == Syscall::CLOSE) {
            call.file = open_file(static_cast<int>(request->pid), request->data.args[0]);
        }
        const Verdict verdict = decide(call);
        if (verdict.action == Verdict::KILL) {
            kill(static_cast<pid_t>(request->pid), SIGKILL);
            continue;
        }
        std::fill(response_space.begin(), response_space.end(), 0);
        auto* response = reinterpret_cast<seccomp_notif_resp*>(response_space.data());
        response->id = request->id;
        if (verdict.action == Verdict::FAIL) {
            response->error = -verdict.error;
        } else {
            response->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        }
        ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, response);
    }
}

} // namespace

bool supervision_available() {
    static const bool available = [] {
        if (NATIVE_ARCH == 0) {
            return false;
        }
        std::vector<sock_filter> program = filter_program(false);
        pid_t pid = fork();
        if (pid == 0) {
            _exit(install_filter(program) >= 0 ? 0 : 1);
        }
        int status = 0;
        return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    }();
    return available;
}

ChildResult run_supervised(const std::vector<std::string>& argv, const std::string& input,
                           const std::string& directory,
                           const std::function<Verdict(const Syscall&)>& decide, bool names_too) {
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        return {"", -1, 0, ""};
    }
    // The child is forked only once the supervisor runs its own code: a
    // thread still being set up may hold a lock of the runtime (the
    // sanitizers' among them) that the child, which inherits it held, would
    // wait for forever.
    std::promise<void> running;
    std::thread supervisor([&] {
        running.set_value();
        int listener = receive_descriptor(sockets[0]);
        if (listener >= 0) {
            serve(listener, decide);
            close(listener);
        }
    });
    std::vector<sock_filter> program = filter_program(names_too);
    running.get_future().wait();
    // The filter is the last thing before the exec: from here on every
    // stopped call waits for the supervisor.
    ChildResult result = run_program_prepared(argv, input, directory, [&] {
        int listener = install_filter(program);
        if (listener < 0 || !send_descriptor(sockets[1], listener)) {
            _exit(125);
        }
        fcntl(listener, F_SETFD, FD_CLOEXEC);
    });
    close(sockets[1]);
    supervisor.join();
    close(sockets[0]);
    return result;
}
#endif
