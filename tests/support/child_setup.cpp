/*
 * Caps file growth through a closure run between fork and exec, which both settings survive; exit
 * status 126 marks a failed setrlimit, 127 a failed start.
 */
#include "child_setup.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

std::function<void()> file_size_limit(std::uint64_t bytes) {
    return [bytes] {
        struct rlimit limit {};
        limit.rlim_cur = static_cast<rlim_t>(bytes);
        limit.rlim_max = static_cast<rlim_t>(bytes);
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            _exit(126);
        }
        std::signal(SIGXFSZ, SIG_DFL);
    };
}
