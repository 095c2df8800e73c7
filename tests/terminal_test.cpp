// TARVEN on a real terminal: the replace question answered with keys through
// a pseudo-terminal, the terminal's settings during and after the question,
// and an interruption while the program waits for the key.
#include "child.h"
#include "console_texts.h"
#include "font_builder.h"
#include "tarven.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/syscall.h>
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

// Whether the program waits for a key is seen in /proc: under an emulator
// (qemu-user) the system calls there are the emulator's, in the build
// machine's numbers, and so are the bytes it has read.
#define SKIP_UNDER_EMULATOR()                                                                      \
    if (under_emulator()) {                                                                        \
        GTEST_SKIP() << "the program runs under an emulator, whose system calls and reads are "    \
                        "what /proc shows";                                                        \
    }

// Every wait is bounded, so that a program that hangs fails the test.
constexpr std::chrono::seconds PATIENCE(30);

// How the program is started on its terminal.
enum class Start {
    SESSION_LEADER,   // the terminal's session leader, as by login
    SUSPENDED_OUTPUT, // the same, with the terminal's output stopped first, as
                      // by Ctrl-S: its first write waits
    SHELL_JOB,        // a foreground job of a session leader that stands for
                      // the shell, so that Ctrl-Z stops it
};

// The program on the slave side of a pseudo-terminal. The test keeps the
// slave open too, to read the terminal's settings at any time, also after
// the program has ended.
class Terminal {
  public:
    Terminal(const std::vector<std::string>& argv, const std::string& directory,
             Start start = Start::SESSION_LEADER) {
        if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
            return;
        }
        tcgetattr(slave_, &initial_);
        if (start == Start::SUSPENDED_OUTPUT) {
            EXPECT_EQ(tcflow(slave_, TCOOFF), 0);
        }
        int program_pid[2];
        if (pipe(program_pid) != 0) {
            ADD_FAILURE() << "no pipe";
            return;
        }
        leader_ = fork();
        if (leader_ == 0) {
            close(master_);
            close(program_pid[0]);
            int slave = dup(slave_);
            close(slave_);
            if (login_tty(slave) != 0 || chdir(directory.c_str()) != 0) {
                _exit(127);
            }
            // As from an interactive shell, whatever ran the tests: the
            // signals reach the program with their default actions.
            for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP}) {
                std::signal(signal_number, SIG_DFL);
            }
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            if (start == Start::SHELL_JOB) {
                run_as_job(argv, program_pid[1]);
            }
            pid_t self = getpid();
            ssize_t ignored = write(program_pid[1], &self, sizeof self);
            (void)ignored;
            close(program_pid[1]);
            exec_program(argv);
        }
        close(program_pid[1]);
        if (read(program_pid[0], &pid_, sizeof pid_) != static_cast<ssize_t>(sizeof pid_)) {
            ADD_FAILURE() << "the program did not start";
        }
        close(program_pid[0]);
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    }

    ~Terminal() {
        if (leader_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            kill(leader_, SIGKILL);
            waitpid(leader_, nullptr, 0);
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
        return wait_until([&] { return in_key_mode(); });
    }

    // Waits until the program waits for its next key: every byte typed so
    // far read, and then, in key mode, blocked in a read of one byte from the
    // terminal. Whatever it did with earlier keys, an escape sequence drained
    // included, is over then, however long it took. The count is taken
    // before and after that look and must not have moved: a count from
    // before the program reached the question, taken when this test was
    // held up, would count the font's bytes as keys.
    bool wait_for_next_key() {
        return wait_until([&] {
            const long long read_so_far = characters_read();
            if (!in_key_mode() || !reads_one_byte_of_its_terminal() ||
                characters_read() != read_so_far) {
                return false;
            }
            if (read_before_keys_ < 0) {
                EXPECT_EQ(typed_, 0) << "keys typed before the program waited for one";
                read_before_keys_ = read_so_far;
            }
            return read_so_far - read_before_keys_ == typed_;
        });
    }

    // What the program does now, for a failure message.
    std::string state() const {
        std::ifstream file("/proc/" + std::to_string(pid_) + "/syscall");
        std::string syscall;
        std::getline(file, syscall);
        return std::string("key mode: ") + (in_key_mode() ? "yes" : "no") +
               "; system call: " + syscall + "; bytes read since the question: " +
               std::to_string(characters_read() - read_before_keys_) + " of " +
               std::to_string(typed_) + " typed";
    }

    // Waits until the program is stopped.
    bool wait_for_stop() {
        return wait_until([&] {
            std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
            std::string line;
            std::getline(stat, line);
            std::size_t end = line.rfind(')');
            return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'T';
        });
    }

    void type(const std::string& keys) {
        ssize_t written = write(master_, keys.data(), keys.size());
        EXPECT_EQ(written, static_cast<ssize_t>(keys.size()));
        typed_ += static_cast<long long>(keys.size());
    }

    // Ctrl-Z: the terminal turns it into SIGTSTP for the foreground job; the
    // program reads nothing.
    void suspend() {
        const char key = static_cast<char>(initial_.c_cc[VSUSP]);
        EXPECT_EQ(write(master_, &key, 1), 1);
    }

    void send(int signal_number) { kill(pid_, signal_number); }

    // Waits for the end of the program; the exit status, or 128 + the
    // signal that ended it, or -1 when it did not end in time.
    int wait_for_end() {
        int status = 0;
        bool done = wait_until([&] { return waitpid(leader_, &status, WNOHANG) == leader_; });
        if (!done) {
            return -1;
        }
        ended_ = true;
        drain();
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // How many files in `folder` the program holds open, named or not.
    int open_files_in(const std::string& folder) const {
        const std::string fds = "/proc/" + std::to_string(pid_) + "/fd";
        int count = 0;
        if (DIR* listing = opendir(fds.c_str())) {
            while (dirent* entry = readdir(listing)) {
                char target[4096];
                const std::string link = fds + "/" + entry->d_name;
                ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
                if (length > 0 &&
                    std::string(target, static_cast<std::size_t>(length)).rfind(folder + "/", 0) ==
                        0) {
                    ++count;
                }
            }
            closedir(listing);
        }
        return count;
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
    // In the session leader: starts the program in a process group of its
    // own, makes that the terminal's foreground group, as a shell does for a
    // job, and ends as the program ends.
    [[noreturn]] static void run_as_job(const std::vector<std::string>& argv, int report_pid) {
        int go[2];
        if (pipe(go) != 0) {
            _exit(127);
        }
        pid_t job = fork();
        if (job == 0) {
            close(go[1]);
            setpgid(0, 0);
            char byte = 0;
            if (read(go[0], &byte, 1) != 1) {
                _exit(127);
            }
            exec_program(argv);
        }
        setpgid(job, job);
        tcsetpgrp(STDIN_FILENO, job);
        ssize_t ignored = write(report_pid, &job, sizeof job);
        (void)ignored;
        ignored = write(go[1], "g", 1);
        (void)ignored;
        int status = 0;
        while (waitpid(job, &status, 0) != job) {
        }
        if (WIFSIGNALED(status)) {
            std::signal(WTERMSIG(status), SIG_DFL);
            raise(WTERMSIG(status));
        }
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
    }

    bool in_key_mode() const {
        termios now = settings();
        return (now.c_lflag & (ICANON | ECHO)) == 0 && now.c_cc[VMIN] == 1;
    }

    // /proc/PID/syscall of a process blocked in a call: its number and
    // arguments; read(0, buffer, 1) here.
    bool reads_one_byte_of_its_terminal() const {
        std::ifstream file("/proc/" + std::to_string(pid_) + "/syscall");
        long number = -1;
        std::string fd;
        std::string buffer;
        std::string count;
        file >> number >> fd >> buffer >> count;
        return file && number == SYS_read && fd == "0x0" && count == "0x1";
    }

    // Bytes the program has read so far, from any file.
    long long characters_read() const {
        std::ifstream file("/proc/" + std::to_string(pid_) + "/io");
        for (std::string field; file >> field;) {
            long long value = -1;
            file >> value;
            if (field == "rchar:") {
                return value;
            }
        }
        return -1;
    }

    void drain() {
        char buffer[4096];
        ssize_t got;
        while ((got = read(master_, buffer, sizeof buffer)) > 0) {
            output_.append(buffer, static_cast<std::size_t>(got));
        }
    }

    int master_ = -1;
    int slave_ = -1;
    pid_t leader_ = -1; // the child the test waits for
    pid_t pid_ = -1;    // the program
    bool ended_ = false;
    long long typed_ = 0;             // bytes typed that the program reads
    long long read_before_keys_ = -1; // characters_read() before the first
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
    SKIP_UNDER_EMULATOR();
    const KeyCase& c = GetParam();
    TempDir dir;
    write_file(dir.file("in.fnt"), tiny_font());
    write_file(dir.file("out.pft"), OLD_OUTPUT);
    Terminal terminal({TARVEN_BINARY, "in.fnt", "out.pft"}, dir.path());

    for (const std::string& key : c.keys) {
        ASSERT_TRUE(terminal.wait_for_next_key())
            << "not waiting for a key at the question (" << terminal.state()
            << "); output: " << terminal.transcript();
        // The question shows before the program waits, and no key echoes.
        EXPECT_EQ(terminal.transcript(), question("out.pft"));
        terminal.type(key);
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

// Ctrl-Z at the question stops the program with the terminal as it was
// before, for the shell; `fg` continues it, and it reads one key without
// echo again.
TEST(Suspended, TerminalIsRestoredWhileStoppedAndSetAgainAfterwards) {
    SKIP_UNDER_EMULATOR();
    TempDir dir;
    write_file(dir.file("in.fnt"), tiny_font());
    write_file(dir.file("out.pft"), OLD_OUTPUT);
    Terminal terminal({TARVEN_BINARY, "in.fnt", "out.pft"}, dir.path(), Start::SHELL_JOB);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("suspension " + std::to_string(round + 1));
        ASSERT_TRUE(terminal.wait_for_next_key()) << terminal.transcript();
        terminal.suspend();
        ASSERT_TRUE(terminal.wait_for_stop()) << "Ctrl-Z did not stop the program";
        expect_restored(terminal);
        terminal.send(SIGCONT);
    }
    ASSERT_TRUE(terminal.wait_for_next_key()) << terminal.transcript();
    terminal.type("y");
    EXPECT_EQ(terminal.wait_for_end(), 0);
    EXPECT_EQ(terminal.transcript(), question("out.pft") + "Y\n" +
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

// Ending the program while its packed font is unfinished leaves nothing
// behind. The terminal's output is suspended before the program starts, so
// that it waits in its first write, the summary, just after creating the
// packed font: a file without a name, open in the program only.
class InterruptedWithOutputOpen : public testing::TestWithParam<Interruption> {};

TEST_P(InterruptedWithOutputOpen, LeavesNoFileBehind) {
    const Interruption& c = GetParam();
    TempDir dir;
    write_file(dir.file("in.fnt"), tiny_font());
    Terminal terminal({TARVEN_BINARY, "in.fnt", "out.pft"}, dir.path(), Start::SUSPENDED_OUTPUT);

    ASSERT_TRUE(terminal.wait_until([&] { return terminal.open_files_in(dir.path()) == 2; }))
        << "no unfinished packed font";
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.fnt"}) << "the packed font has a name";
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
