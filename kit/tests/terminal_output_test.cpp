// tarven-kit with a standard stream on a terminal: binary output refused
// there, text output written there, and no progress display for short work.
#include "import_support.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#if defined(__APPLE__)
#include <util.h> // openpty
#else
#include <pty.h> // openpty
#endif

namespace {

using namespace import_test;

std::string example(const std::string& name) {
    return std::string(TARVEN_SOURCE_DIR) + "/examples/" + name;
}

// A pseudo-terminal that a program's standard output or error is joined to.
class Terminal {
  public:
    // A constructor has no result to return, so a failed openpty leaves both descriptors at -1 and
    // the reason in why_; open() then answers false and the destructor closes nothing.
    Terminal() {
        if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
            why_ = std::strerror(errno);
            master_ = slave_ = -1;
        }
    }
    ~Terminal() {
        if (master_ >= 0) {
            close(master_);
            close(slave_);
        }
    }
    // The object owns both descriptors; a copy would close them a second time, perhaps after the
    // numbers had gone to other files.
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool open() const { return master_ >= 0; }
    const std::string& why() const { return why_; }

    // Runs tarven-kit with `stream` (1 or 2) on the terminal; what it wrote
    // there is in text(), with the terminal's CR LF as LF.
    ChildResult run(const std::vector<std::string>& args, int stream) {
        std::vector<std::string> argv = args;
        argv.insert(argv.begin(), TARVEN_KIT_BINARY);
        // A local copy lets the lambda hold the number itself rather than `this`. The object's own
        // slave descriptor stays open after the program ends, and what was written waits for
        // text().
        const int slave = slave_;
        return run_program_prepared(argv, "", "", [slave, stream] { dup2(slave, stream); });
    }
    std::string text() {
        // With the slave still open here, a blocking read would wait for more once the terminal is
        // drained; non-blocking, it returns -1 and the loop ends. What is read is gone from the
        // terminal, so a later call gives just what was written since.
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        std::string out;
        char buffer[4096];
        ssize_t got = 0;
        while ((got = read(master_, buffer, sizeof buffer)) > 0) {
            out.append(buffer, static_cast<std::size_t>(got));
        }
        // Done on the whole text, so that a CR LF split between two reads is found too. A CR
        // without an LF behind it stays, and so would show a line drawn over itself.
        std::string lines;
        for (std::size_t i = 0; i < out.size(); ++i) {
            if (!(out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n')) {
                lines += out[i];
            }
        }
        return lines;
    }

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string why_;
};

// A macro, because GTEST_SKIP returns from the function it stands in: in a helper function the
// test itself would go on.
#define NEED_TERMINAL(terminal)                                                                    \
    if (!(terminal).open()) {                                                                      \
        GTEST_SKIP() << "no pseudo-terminal here: " << (terminal).why();                           \
    }

TEST(KitTerminal, BinaryOutputIsNotWrittenToATerminal) {
    Terminal terminal;
    NEED_TERMINAL(terminal);
    TempDir folder;
    ASSERT_TRUE(pack(example("futural.tfn"), folder.file("f.tpk")));
    const ChildResult refused = terminal.run({"unpack", folder.file("f.tpk"), "-"}, 1);
    EXPECT_EQ(refused.exit_status, 2);
    EXPECT_EQ(refused.err, "tarven-kit: unpack: standard output is a terminal, and the output is "
                           "binary: redirect it, or name a file (see tarven-kit unpack --help)\n");
    // Not even a first part of the font may reach the terminal before the refusal.
    EXPECT_EQ(terminal.text(), "");
}

TEST(KitTerminal, TextOutputIsWrittenToATerminal) {
    Terminal terminal;
    NEED_TERMINAL(terminal);
    const ChildResult drawn =
        terminal.run({"render", example("futural.tfn"), "-", "--first", "A", "--last", "A"}, 1);
    EXPECT_EQ(drawn.exit_status, 0) << drawn.err;
    const std::string svg = terminal.text();
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u) << svg;
    EXPECT_NE(svg.find("<g class=\"cell\" data-code=\"65\">"), std::string::npos) << svg;
    EXPECT_EQ(drawn.err, "standard output: 1 glyph, codes 65..65\n");
}

// Work shorter than a second shows no progress: the terminal holds the
// commands' own lines only.
TEST(KitTerminal, ShortWorkShowsNoProgress) {
    Terminal terminal;
    NEED_TERMINAL(terminal);
    TempDir folder;
    ASSERT_TRUE(pack(example("futural.tfn"), folder.file("f.tpk")));
    // The order counts: compile reads the f.txt that dump writes just before it.
    const std::vector<std::vector<std::string>> runs = {
        {"unpack", folder.file("f.tpk"), folder.file("f.tfn")},
        {"verify", example("futural.tfn"), folder.file("f.tpk")},
        {"render", folder.file("f.tpk"), folder.file("f.svg")},
        {"pack", "-o", folder.path(), "--force", example("futural.tfn")},
        {"dump", folder.file("f.tpk"), "-o", folder.file("f.txt")},
        {"compile", folder.file("f.txt"), folder.file("g.tpk")},
    };
    for (const std::vector<std::string>& args : runs) {
        const ChildResult result = terminal.run(args, 2);
        EXPECT_EQ(result.exit_status, 0) << args[0];
        // Standard error is what goes to the terminal here, and text() empties it, so each command
        // is judged by its own lines. Standard output is still caught in result.out.
        EXPECT_EQ(terminal.text(), "") << args[0];
        EXPECT_NE(result.out, "") << args[0];
    }
}

} // namespace
