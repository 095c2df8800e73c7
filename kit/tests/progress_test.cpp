// The progress display: its line, when it is drawn and erased, and many
// threads counting at once.
#include "progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using kit::Progress;
using namespace std::chrono_literals;

// What a display wrote to its stream.
class Terminal {
  public:
    // The temporary file has no name to clean up: it goes when fclose() closes it. A Terminal must
    // outlive each Progress that writes to it, as a display may still erase its line when it is
    // destroyed.
    Terminal() : file_(std::tmpfile()) {}
    ~Terminal() { std::fclose(file_); }
    std::FILE* file() { return file_; }
    // Returns everything written so far, not just what is new, so callers cut off what they saw
    // before. Reading on to the end of the file leaves the position there, and what the display
    // writes next is appended.
    std::string text() {
        std::fflush(file_);
        std::rewind(file_);
        std::string out;
        char buffer[4096];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, file_)) > 0) {
            out.append(buffer, got);
        }
        return out;
    }

  private:
    std::FILE* file_;
};

TEST(ProgressLine, ShowsTheCountTheTotalAndTheRate) {
    // The percentage is cut, not rounded: 12034 of 32766 is 36.7%, shown as 36%. The rate is 12034
    // / 2.0 = 6017.
    EXPECT_EQ(Progress::line("unpack a.tpk", 12034, 32766, "glyphs", 2.0),
              "unpack a.tpk: 12034 of 32766 glyphs (36%), 6017 glyphs/s");
    // A total of zero counts as complete, and with no time elapsed the rate is left out.
    EXPECT_EQ(Progress::line("pack", 0, 0, "fonts", 0), "pack: 0 of 0 fonts (100%)");
    // More than the total is shown as the total.
    EXPECT_EQ(Progress::line("pack", 7, 5, "fonts", 1.0), "pack: 5 of 5 fonts (100%), 5 fonts/s");
}

TEST(ProgressLine, FitsAnEightyColumnTerminal) {
    const std::string what = "unpack " + std::string(200, 'd') + "/font.tpk";
    const std::string line = Progress::line(what, 1, 32766, "glyphs", 1.0);
    EXPECT_EQ(line.size(), 79u);
    // The counts stay whole; the name gives way from its start.
    EXPECT_EQ(line.rfind("...", 0), 0u) << line;
    EXPECT_NE(line.find("/font.tpk: 1 of 32766 glyphs (0%), 1 glyphs/s"), std::string::npos)
        << line;
}

TEST(ProgressDisplay, DrawsInPlaceAndErasesItselfAtTheEnd) {
    Terminal terminal;
    {
        Progress progress(terminal.file(), true, 0ms, "verify", 4, "glyphs");
        progress.update(1);
        const std::string drawn = terminal.text();
        // Only the start is compared, because the rate after it depends on the time taken.
        ASSERT_EQ(drawn.rfind("\rverify: 1 of 4 glyphs (25%)", 0), 0u) << drawn;
        EXPECT_EQ(drawn.find('\n'), std::string::npos);
        // clear() leaves the cursor at the start of an empty line.
        progress.clear();
        const std::string cleared = terminal.text();
        // The carriage return takes no column, so the blanks that erase the line are one fewer
        // than the characters written.
        const std::size_t width = drawn.size() - 1;
        EXPECT_EQ(cleared.substr(drawn.size()), "\r" + std::string(width, ' ') + "\r");
        // Nothing more to erase.
        progress.clear();
        EXPECT_EQ(terminal.text(), cleared);
    }
    EXPECT_EQ(terminal.text().find('\n'), std::string::npos);
}

TEST(ProgressDisplay, TheEndErasesWhatIsShown) {
    Terminal terminal;
    std::size_t drawn = 0;
    {
        // The inner scope ends the display before the text is read again, so the erasing checked
        // below is the destructor's.
        Progress progress(terminal.file(), true, 0ms, "pack", 3, "fonts");
        progress.advance();
        drawn = terminal.text().size();
        ASSERT_GT(drawn, 0u);
    }
    const std::string text = terminal.text();
    EXPECT_EQ(text.substr(drawn), "\r" + std::string(drawn - 1, ' ') + "\r");
}

TEST(ProgressDisplay, NothingBeforeTheDelayNorWhenNotShown) {
    Terminal terminal;
    {
        // The two cases are kept apart: `soon` is shown but its hour never passes, `hidden` has no
        // delay but is not shown.
        Progress soon(terminal.file(), true, 1h, "render", 10, "glyphs");
        Progress hidden(terminal.file(), false, 0ms, "render", 10, "glyphs");
        for (int i = 0; i < 10; ++i) {
            soon.advance();
            hidden.advance();
        }
        hidden.clear();
    }
    EXPECT_EQ(terminal.text(), "");
}

// Threads that count at once draw whole lines, one at a time: every piece
// between two carriage returns is a line of the display or blanks.
TEST(ProgressDisplay, ThreadsCountingAtOnceDrawWholeLines) {
    Terminal terminal;
    constexpr int THREADS = 8;
    constexpr int EACH = 20000;
    {
        Progress progress(terminal.file(), true, 0ms, "pack", THREADS * EACH, "fonts");
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < EACH; ++i) {
                    progress.advance();
                }
            });
        }
        // The threads hold `progress` by reference, so they must all end before its scope does.
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
    const std::string text = terminal.text();
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(text[0], '\r');
    std::size_t lines = 0;
    for (std::size_t at = 1; at < text.size();) {
        std::size_t end = text.find('\r', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string piece = text.substr(at, end - at);
        // Trailing blanks are dropped, so a piece that only erases becomes empty and is not
        // counted as a line.
        while (!piece.empty() && piece.back() == ' ') {
            piece.pop_back();
        }
        if (!piece.empty()) {
            ++lines;
            EXPECT_EQ(piece.rfind("pack: ", 0), 0u) << piece;
            // 8 threads of 20000 make the total of 160000; finding it after the prefix shows that
            // the line was not cut short by another.
            EXPECT_NE(piece.find(" of 160000 fonts ("), std::string::npos) << piece;
        }
        at = end + 1;
    }
    EXPECT_GE(lines, 1u);
}

} // namespace
