#include "child_setup.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

ChildResult run_program_prepared(const std::vector<std::string>& argv, const std::string& input,
                                 const std::string& directory,
                                 const std::function<void()>& prepare) {
    int out_pipe[2];
    int in_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(in_pipe) != 0) {
        std::abort();
    }
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(in_pipe[0], STDIN_FILENO);
        close(out_pipe[0]);
        close(out_pipe[1]);
        close(in_pipe[0]);
        close(in_pipe[1]);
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
    close(out_pipe[1]);
    close(in_pipe[0]);

    // A child that ends before reading its input must not take us with it.
    std::signal(SIGPIPE, SIG_IGN);
    if (!input.empty()) {
        ssize_t ignored = write(in_pipe[1], input.data(), input.size());
        (void)ignored;
    }
    close(in_pipe[1]);
    ChildResult result{"", -1, 0};
    char buffer[4096];
    ssize_t got;
    while ((got = read(out_pipe[0], buffer, sizeof buffer)) > 0) {
        result.out.append(buffer, static_cast<std::size_t>(got));
    }
    close(out_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
        result.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

std::function<void()> file_size_limit(std::uint64_t bytes) {
    return [bytes] {
        struct rlimit limit {};
        limit.rlim_cur = static_cast<rlim_t>(bytes);
        limit.rlim_max = static_cast<rlim_t>(bytes);
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            _exit(126);
        }
        std::signal(SIGXFSZ, SIG_IGN);
    };
}
