#include "console.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace tarven {

bool read_line(std::string& line) {
    line.clear();
    int c = std::getchar();
    if (c == EOF) {
        return false;
    }
    while (c != EOF && c != '\n') {
        line.push_back(static_cast<char>(c));
        c = std::getchar();
    }
    return true;
}

namespace {

// The terminal's settings while one key is read; the signal handler puts
// them back before the process ends.
termios saved_terminal;
volatile std::sig_atomic_t terminal_changed = 0;

// Every catchable signal whose default action ends the process.
constexpr int RESTORED_SIGNALS[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGALRM, SIGUSR1,
                                    SIGUSR2, SIGPIPE, SIGXCPU, SIGVTALRM, SIGPROF};
struct sigaction saved_actions[sizeof RESTORED_SIGNALS / sizeof RESTORED_SIGNALS[0]];

void restore_terminal_and_reraise(int signal_number) {
    if (terminal_changed) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
        terminal_changed = 0;
    }
    // Hand the signal to whatever handled it before, so that a suspended
    // or ended process behaves as the user expects.
    for (std::size_t i = 0; i < sizeof RESTORED_SIGNALS / sizeof RESTORED_SIGNALS[0]; ++i) {
        if (RESTORED_SIGNALS[i] == signal_number) {
            sigaction(signal_number, &saved_actions[i], nullptr);
        }
    }
    raise(signal_number);
}

int read_terminal_key() {
    if (tcgetattr(STDIN_FILENO, &saved_terminal) != 0) {
        return std::getchar();
    }
    struct sigaction action {};
    action.sa_handler = restore_terminal_and_reraise;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < sizeof RESTORED_SIGNALS / sizeof RESTORED_SIGNALS[0]; ++i) {
        sigaction(RESTORED_SIGNALS[i], &action, &saved_actions[i]);
        if (saved_actions[i].sa_handler == SIG_IGN) {
            sigaction(RESTORED_SIGNALS[i], &saved_actions[i], nullptr);
        }
    }

    termios raw = saved_terminal;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    terminal_changed = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);

    unsigned char byte = 0;
    ssize_t got = 0;
    do {
        got = read(STDIN_FILENO, &byte, 1);
    } while (got < 0 && errno == EINTR);
    int key = got == 1 ? byte : -1;

    if (key == 0x1B) {
        // The rest of an escape sequence arrives at once; a lone Escape key
        // leaves nothing more to read after a tenth of a second.
        termios drain = raw;
        drain.c_cc[VMIN] = 0;
        drain.c_cc[VTIME] = 1;
        tcsetattr(STDIN_FILENO, TCSANOW, &drain);
        unsigned char rest[16];
        while (read(STDIN_FILENO, rest, sizeof rest) > 0) {
        }
    }

    tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    terminal_changed = 0;
    for (std::size_t i = 0; i < sizeof RESTORED_SIGNALS / sizeof RESTORED_SIGNALS[0]; ++i) {
        sigaction(RESTORED_SIGNALS[i], &saved_actions[i], nullptr);
    }
    return key;
}

} // namespace

int read_key() {
    std::fflush(stdout);
    if (isatty(STDIN_FILENO)) {
        return read_terminal_key();
    }
    int c = std::getchar();
    return c == EOF ? -1 : c;
}

} // namespace tarven
