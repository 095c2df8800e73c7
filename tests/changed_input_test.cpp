// An input font changed between the two phases: the run ends with its
// report, status 1 and nothing left behind, never with a crash. The run's
// standard output is a pipe that is full once "Phase 2 - Packing" is written,
// so that the run waits there, with phase 1 done, while the test changes the
// font.
#include "child.h"
#include "font_builder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const char* const PHASE_2 = "Phase 2 - Packing\n";
const std::string REPORT = "\nThe input font changed during the run\n\nFile=\"TARVEN\", Line=172\n";

// Three LINEAR_OUTLINE glyphs, codes 65 to 67; glyph 0 is a terminator with
// the byte 0x41 behind it, which its packed-stream form keeps as it is, and so
// is glyph 1, with 0x41 and 0x43 behind it. The glyphs behind glyph 0 are
// large enough that phase 2 reads it from the file again and not from what a
// stream may still hold of phase 1's reading.
FontLayout font() {
    FontLayout layout;
    Bytes large = {0x00, 0x00, 0x41, 0x43};
    large.resize(12000, 0x41);
    layout.glyphs = {
        {0x00, 0x00, 0x41},
        large,
        {0x01, 0x00, 0x05, 0x06, 0x00, 0x00},
    };
    return layout;
}
constexpr long GLYPH_0 = 12 + 4 * 4;
constexpr long GLYPH_1 = GLYPH_0 + 3;

struct Change {
    const char* name;
    std::vector<std::pair<long, std::uint8_t>> writes; // offset and new byte
    std::string last_code_shown;                       // the progress just before the report
};

void PrintTo(const Change& c, std::ostream* os) {
    *os << c.name;
}

// With one thread and with three, one for each glyph (TARVEN_THREADS).
class ChangedInput : public testing::TestWithParam<std::tuple<Change, unsigned>> {
  protected:
    void SetUp() override {
        setenv("TARVEN_THREADS", std::to_string(std::get<1>(GetParam())).c_str(), 1);
    }
    void TearDown() override { unsetenv("TARVEN_THREADS"); }
};

TEST_P(ChangedInput, EndsTheRunWithItsReport) {
    const Change& change = std::get<0>(GetParam());
    TempDir dir;
    write_file(dir.file("in.fnt"), build_font(font()));
    const std::vector<std::string> argv = {TARVEN_BINARY, "in.fnt", "out.pft"};

    // A run of the unchanged font gives the bytes written up to phase 2.
    const ChildResult reference = run_program(argv, "", dir.path());
    ASSERT_EQ(reference.exit_status, 0);
    const std::size_t up_to_phase_2 = reference.out.find(PHASE_2) + std::string(PHASE_2).size();
    std::remove(dir.file("out.pft").c_str());

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int capacity = fcntl(fds[1], F_SETPIPE_SZ, 4096);
    ASSERT_GE(capacity, static_cast<int>(up_to_phase_2));
    const std::string filler(static_cast<std::size_t>(capacity) - up_to_phase_2, '.');
    ASSERT_EQ(write(fds[1], filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));

    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int null_input = open("/dev/null", O_RDONLY);
        if (chdir(dir.path().c_str()) != 0 || null_input < 0 || dup2(null_input, 0) < 0 ||
            dup2(fds[1], 1) < 0) {
            _exit(127);
        }
        close(fds[0]);
        exec_program({TARVEN_BINARY, "in.fnt", "out.pft"});
    }
    close(fds[1]);

    // The pipe is full once the run has written "Phase 2 - Packing".
    int held = 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (ioctl(fds[0], FIONREAD, &held) == 0 && held < capacity &&
           std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(held, capacity);

    const int input = open(dir.file("in.fnt").c_str(), O_WRONLY);
    ASSERT_GE(input, 0);
    for (const auto& [offset, value] : change.writes) {
        ASSERT_EQ(pwrite(input, &value, 1, offset), 1);
    }
    close(input);

    std::string out;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0) {
        out.append(buffer, static_cast<std::size_t>(got));
    }
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);

    out.erase(0, filler.size());
    EXPECT_EQ(out.substr(0, up_to_phase_2), reference.out.substr(0, up_to_phase_2));
    const std::string ending = change.last_code_shown + "\b\b\b\b" + REPORT;
    ASSERT_GE(out.size(), ending.size());
    EXPECT_EQ(out.substr(out.size() - ending.size()), ending);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.fnt"});
}

// 0x42 occurs nowhere in phase 1, so it has no code: the run stops at that
// glyph. 0x00 has a code, but the glyph bytes no longer add up to the raw
// checksum: the run stops after the last glyph. Two neighbouring bytes
// swapped keep every code and the checksum; the glyphs' hash tells them.
INSTANTIATE_TEST_SUITE_P(
    Bytes, ChangedInput,
    testing::Combine(
        testing::Values(Change{"ByteWithoutACode", {{GLYPH_0 + 2, 0x42}}, "  65"},
                        Change{"OtherChecksum", {{GLYPH_0 + 2, 0x00}}, "  67"},
                        Change{"SwappedBytes", {{GLYPH_1 + 2, 0x43}, {GLYPH_1 + 3, 0x41}}, "  67"}),
        testing::Values(1u, 3u)),
    [](const testing::TestParamInfo<std::tuple<Change, unsigned>>& param_info) {
        return std::string(std::get<0>(param_info.param).name) +
               std::to_string(std::get<1>(param_info.param)) +
               (std::get<1>(param_info.param) == 1 ? "Thread" : "Threads");
    });

} // namespace
