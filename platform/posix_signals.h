// The signals that end a process, for posix.cpp: holding them back on the
// calling thread while a file's name changes hands, and ending the process as
// the signal would have once a handler has cleaned up. Every mask here is the
// calling thread's (pthread_sigmask), so that threads hold signals back each
// for itself.
#pragma once

#include <csignal>
#include <cstddef>
#include <pthread.h>

namespace tarven::posix {

// Every catchable signal whose default action ends the process.
constexpr int ENDING_SIGNALS[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGALRM,   SIGUSR1,
                                  SIGUSR2, SIGPIPE, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};
constexpr std::size_t ENDING_SIGNAL_COUNT = sizeof ENDING_SIGNALS / sizeof ENDING_SIGNALS[0];

inline sigset_t ending_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : ENDING_SIGNALS) {
        sigaddset(&set, signal_number);
    }
    return set;
}

// Holds the ending signals back on this thread for its lifetime, and with
// `stops` also the signals that stop and continue the process: what arrives
// meanwhile is acted on once it ends, or by another thread.
class SignalsHeld {
  public:
    explicit SignalsHeld(bool stops = false) {
        sigset_t held = ending_signals();
        if (stops) {
            sigaddset(&held, SIGTSTP);
            sigaddset(&held, SIGCONT);
        }
        pthread_sigmask(SIG_BLOCK, &held, &previous_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

  private:
    sigset_t previous_;
};

// From a handler: ends the process with `signal_number`, as its default
// action does.
inline void end_as_by_default(int signal_number) {
    std::signal(signal_number, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal_number);
}

// Installs `handler` for every ending signal that is not ignored, the others
// held back while it runs; the previous actions go to `saved`.
inline void install_for_ending_signals(void (*handler)(int),
                                       struct sigaction (&saved)[ENDING_SIGNAL_COUNT]) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_mask = ending_signals();
    for (std::size_t i = 0; i < ENDING_SIGNAL_COUNT; ++i) {
        sigaction(ENDING_SIGNALS[i], &action, &saved[i]);
        if (saved[i].sa_handler == SIG_IGN) {
            sigaction(ENDING_SIGNALS[i], &saved[i], nullptr);
        }
    }
}

} // namespace tarven::posix
