// TARVEN on a real terminal: the replace question answered with keys through
// a pseudo-terminal, the terminal's settings during and after the question,
// and an interruption while the program waits for the key.
#include "console_texts.h"
#include "font_builder.h"
#include "tarven.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#if defined(__APPLE__)
#include <util.h> // openpty, login_tty
#else
#include <pty.h>  // openpty
#include <utmp.h> // login_tty
#endif

namespace {

using namespace console_texts;
using Clock = std::chrono::steady_clock;

// Every wait is bounded, so that a program that hangs fails the test.
constexpr std::chrono::seconds PATIENCE(5);

// The program on the slave side of a pseudo-terminal. The test keeps the
// slave open too, to read the terminal's settings at any time, also after
// the program has ended.
class Terminal {
  public:
    // With `output_suspended` the terminal's output is stopped, as by
    // Ctrl-S, before the program starts: its first write waits.
    Terminal(const std::vector<std::string>& argv, const std::string& directory,
             bool output_suspended = false) {
        if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
            return;
        }
        tcgetattr(slave_, &initial_);
        if (output_suspended) {
            EXPECT_EQ(tcflow(slave_, TCOOFF), 0);
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(master_);
            int slave = dup(slave_);
            close(slave_);
            if (login_tty(slave) != 0 || chdir(directory.c_str()) != 0) {
                _exit(127);
            }
            // As from an interactive shell, whatever ran the tests: the
            // signals reach the program with their default actions.
            for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
                std::signal(signal_number, SIG_DFL);
            }
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            std::vector<char*> args;
            for (const std::string& arg : argv) {
                args.push_back(const_cast<char*>(arg.c_str()));
            }
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    }

    ~Terminal() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) {
            close(master_);
            close(slave_);
        }
    }

    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    termios settings() const {
        termios now{};
        tcgetattr(slave_, &now);
        return now;
    }
    const termios& initial() const { return initial_; }

    // Waits until the program reads one key at a time without echo.
    bool wait_for_key_mode() {
        return wait_until([&] {
            termios now = settings();
            return (now.c_lflag & (ICANON | ECHO)) == 0 && now.c_cc[VMIN] == 1;
        });
    }

    // Waits until the program, after an escape, drains the rest of the
    // sequence: it then reads with a minimum of no bytes.
    bool wait_for_drain() {
        return wait_until([&] { return settings().c_cc[VMIN] == 0; });
    }

    void type(const std::string& keys) {
        ssize_t written = write(master_, keys.data(), keys.size());
        EXPECT_EQ(written, static_cast<ssize_t>(keys.size()));
    }

    void send(int signal_number) { kill(pid_, signal_number); }

    // Waits for the end of the program; the exit status, or 128 + the
    // signal that ended it, or -1 when it did not end in time.
    int wait_for_end() {
        int status = 0;
        bool done = wait_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
        if (!done) {
            return -1;
        }
        ended_ = true;
        drain();
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // What the program wrote, with the terminal's CR LF back to LF.
    std::string transcript() {
        drain();
        std::string text;
        for (std::size_t i = 0; i < output_.size(); ++i) {
            if (output_[i] == '\r' && i + 1 < output_.size() && output_[i + 1] == '\n') {
                continue;
            }
            text += output_[i];
        }
        return text;
    }

    // Waits, reading the program's output, until `condition` holds.
    template <typename Condition> bool wait_until(Condition condition) {
        const auto deadline = Clock::now() + PATIENCE;
        while (!condition()) {
            if (Clock::now() > deadline) {
                return false;
            }
            drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

  private:
    void drain() {
        char buffer[4096];
        ssize_t got;
        while ((got = read(master_, buffer, sizeof buffer)) > 0) {
            output_.append(buffer, static_cast<std::size_t>(got));
        }
    }

    int master_ = -1;
    int slave_ = -1;
    pid_t pid_ = -1;
    bool ended_ = false;
    termios initial_{};
    std::string output_;
};

const Bytes OLD_OUTPUT = {'o', 'l', 'd', '\n'};

void expect_restored(const Terminal& terminal) {
    termios now = terminal.settings();
    EXPECT_EQ(now.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
    EXPECT_EQ(now.c_lflag, terminal.initial().c_lflag);
    EXPECT_EQ(now.c_iflag, terminal.initial().c_iflag);
    EXPECT_EQ(now.c_oflag, terminal.initial().c_oflag);
    EXPECT_EQ(now.c_cc[VMIN], terminal.initial().c_cc[VMIN]);
    EXPECT_EQ(now.c_cc[VTIME], terminal.initial().c_cc[VTIME]);
}

// Keys typed one after another at the question; each is typed once the
// program waits for it.
struct KeyCase {
    const char* name;
    std::vector<std::string> keys;
    char answer;
};

void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

class ReplaceQuestion : public testing::TestWithParam<KeyCase> {};

TEST_P(ReplaceQuestion, AnsweredOnATerminal) {
    const KeyCase& c = GetParam();
    TempDir dir;
    write_file(dir.file("in.fnt"), tiny_font());
    write_file(dir.file("out.pft"), OLD_OUTPUT);
    Terminal terminal({TARVEN_BINARY, "in.fnt", "out.pft"}, dir.path());

    for (const std::string& key : c.keys) {
        ASSERT_TRUE(terminal.wait_for_key_mode())
            << "no key mode at the question; output: " << terminal.transcript();
        // The question shows before the program waits, and no key echoes.
        EXPECT_EQ(terminal.transcript(), question("out.pft"));
        terminal.type(key);
        if (key[0] == '\x1b' && &key != &c.keys.back()) {
            ASSERT_TRUE(terminal.wait_for_drain()) << "the escape sequence was not drained";
        }
    }
    int status = terminal.wait_for_end();
    const std::string out = terminal.transcript();

    if (c.answer == 'Y') {
        EXPECT_EQ(out, question("out.pft") + "Y\n" + summary("in.fnt", "out.pft", LINEAR_TEXT) +
                           tiny_run("out.pft"));
        EXPECT_EQ(status, 0);
        EXPECT_NE(read_file(dir.file("out.pft")), OLD_OUTPUT);
    } else {
        EXPECT_EQ(out, question("out.pft") + "N\n" + report("Abort!", 75));
        EXPECT_EQ(status, 1);
        EXPECT_EQ(read_file(dir.file("out.pft")), OLD_OUTPUT);
    }
    expect_restored(terminal);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.fnt", "out.pft"}));
}

std::string key_case_name(const testing::TestParamInfo<KeyCase>& info) {
    return info.param.name;
}

const KeyCase KEY_CASES[] = {
    {"LowerY", {"y"}, 'Y'},
    {"UpperN", {"N"}, 'N'},
    {"ArrowKeyThenN", {"\x1b[A", "n"}, 'N'},
    {"FunctionKeyThenY", {"\x1b[15~", "Y"}, 'Y'},
    // Keypad keys in application mode: the sequence's last byte is no key.
    {"KeypadDotThenY", {"\x1bOn", "Y"}, 'Y'},
    {"KeypadNineThenN", {"\x1bOy", "N"}, 'N'},
    {"EscapeAloneThenN", {"\x1b", "n"}, 'N'},
    // Keys typed ahead are read one by one, the ignored ones without echo.
    {"OtherKeysThenY", {"q1 y"}, 'Y'},
};
INSTANTIATE_TEST_SUITE_P(Keys, ReplaceQuestion, testing::ValuesIn(KEY_CASES), key_case_name);

// Both prompts show before the program waits for the names; the terminal
// echoes the names as they are typed, but not the key.
TEST(Prompts, NamesTypedOnATerminal) {
    TempDir dir;
    write_file(dir.file("in.fnt"), tiny_font());
    write_file(dir.file("out.pft"), OLD_OUTPUT);
    Terminal terminal({TARVEN_BINARY}, dir.path());

    ASSERT_TRUE(terminal.wait_until([&] {
        return terminal.transcript() == "\nInput  font name ? ";
    })) << terminal.transcript();
    terminal.type("in.fnt\n");
    const std::string both = "\nInput  font name ? in.fnt\nOutput font name ? ";
    ASSERT_TRUE(terminal.wait_until([&] { return terminal.transcript() == both; }))
        << terminal.transcript();
    terminal.type("out.pft\n");
    ASSERT_TRUE(terminal.wait_for_key_mode()) << terminal.transcript();
    EXPECT_EQ(terminal.transcript(), both + "out.pft\n" + question("out.pft"));
    terminal.type("y");
    EXPECT_EQ(terminal.wait_for_end(), 0);
    EXPECT_EQ(terminal.transcript(), both + "out.pft\n" + question("out.pft") + "Y\n" +
                                         summary("in.fnt", "out.pft", LINEAR_TEXT) +
                                         tiny_run("out.pft"));
    expect_restored(terminal);
}

// Ending the program while it waits for the key puts the terminal back as
// it was and leaves every file as it was.
struct Interruption {
    const char* name;
    std::string keys;  // typed, or empty
    int signal_number; // sent, or 0
    int expected_signal;
};

void PrintTo(const Interruption& c, std::ostream* os) {
    *os << c.name;
}

class Interrupted : public testing::TestWithParam<Interruption> {};

TEST_P(Interrupted, RestoresTheTerminal) {
    const Interruption& c = GetParam();
    TempDir dir;
    write_file(dir.file("in.fnt"), tiny_font());
    write_file(dir.file("out.pft"), OLD_OUTPUT);
    Terminal terminal({TARVEN_BINARY, "in.fnt", "out.pft"}, dir.path());

    ASSERT_TRUE(terminal.wait_for_key_mode()) << terminal.transcript();
    if (!c.keys.empty()) {
        terminal.type(c.keys);
    }
    if (c.signal_number != 0) {
        terminal.send(c.signal_number);
    }
    EXPECT_EQ(terminal.wait_for_end(), 128 + c.expected_signal);
    expect_restored(terminal);
    EXPECT_EQ(terminal.transcript(), question("out.pft"));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.fnt", "out.pft"}));
    EXPECT_EQ(read_file(dir.file("out.pft")), OLD_OUTPUT);
}

std::string interruption_name(const testing::TestParamInfo<Interruption>& info) {
    return info.param.name;
}

const Interruption INTERRUPTIONS[] = {
    {"CtrlC", "\x03", 0, SIGINT},
    {"SigInt", "", SIGINT, SIGINT},
    {"SigTerm", "", SIGTERM, SIGTERM},
    {"SigHup", "", SIGHUP, SIGHUP},
};
INSTANTIATE_TEST_SUITE_P(Signals, Interrupted, testing::ValuesIn(INTERRUPTIONS), interruption_name);

// Ending the program while its packed font is unfinished removes that file.
// The terminal's output is suspended before the program starts, so that it
// waits in its first write, the summary, just after creating the file.
class InterruptedWithOutputOpen : public testing::TestWithParam<Interruption> {};

TEST_P(InterruptedWithOutputOpen, LeavesNoFileBehind) {
    const Interruption& c = GetParam();
    TempDir dir;
    write_file(dir.file("in.fnt"), tiny_font());
    Terminal terminal({TARVEN_BINARY, "in.fnt", "out.pft"}, dir.path(), true);

    std::vector<std::string> during;
    ASSERT_TRUE(terminal.wait_until([&] {
        during = dir.entries();
        return during.size() == 2;
    })) << "no unfinished packed font";
    EXPECT_EQ(during[0].rfind(".", 0), 0u) << during[0]; // a hidden name, sorted first
    if (!c.keys.empty()) {
        terminal.type(c.keys);
    }
    if (c.signal_number != 0) {
        terminal.send(c.signal_number);
    }
    EXPECT_EQ(terminal.wait_for_end(), 128 + c.expected_signal);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.fnt"});
    expect_restored(terminal);
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedWithOutputOpen, testing::ValuesIn(INTERRUPTIONS),
                         interruption_name);

} // namespace
