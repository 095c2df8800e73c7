// The Windows packer, run under wine, against this system's packer: for the
// example fonts and for seeded random fonts of each type the packed fonts
// and the complete transcripts are the same byte for byte, and so are the
// runs that ask the replace question and those that fail.
#include "child.h"
#include "font_builder.h"
#include "random_fonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using tarven::CUBIC_OUTLINE;
using tarven::CUBIC_OUTLINE_NEW;
using tarven::LINEAR_OUTLINE;

struct Outcome {
    ChildResult run;
    Bytes packed; // empty when there is no output
    std::vector<std::string> entries;
};

// Packs `font` as in.fnt into out.pft in a folder of its own, with `old`
// standing under out.pft first unless it is empty, and `answer` on
// standard input.
Outcome pack(const std::vector<std::string>& packer, const Bytes& font, const Bytes& old,
             const std::string& answer) {
    TempDir dir;
    write_file(dir.file("in.fnt"), font);
    if (!old.empty()) {
        write_file(dir.file("out.pft"), old);
    }
    std::vector<std::string> argv = packer;
    argv.insert(argv.end(), {"in.fnt", "out.pft"});
    Outcome outcome{run_program(argv, answer, dir.path()), Bytes(), dir.entries()};
    if (file_exists(dir.file("out.pft"))) {
        outcome.packed = read_file(dir.file("out.pft"));
    }
    return outcome;
}

void expect_same_on_both(const Bytes& font, const Bytes& old = Bytes(),
                         const std::string& answer = "") {
    const Outcome linux_run = pack({TARVEN_BINARY}, font, old, answer);
    const Outcome windows_run = pack({TARVEN_WINE, TARVEN_WINDOWS_PACKER}, font, old, answer);
    EXPECT_EQ(linux_run.run.exit_status, windows_run.run.exit_status);
    EXPECT_EQ(linux_run.run.out, windows_run.run.out);
    EXPECT_EQ(linux_run.packed, windows_run.packed);
    EXPECT_EQ(linux_run.entries, windows_run.entries);
}

TEST(SameBytes, ExampleFonts) {
    std::vector<std::filesystem::path> examples;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(TARVEN_SOURCE_DIR) + "/examples")) {
        if (entry.path().extension() == ".tfn") {
            examples.push_back(entry.path());
        }
    }
    std::sort(examples.begin(), examples.end());
    ASSERT_FALSE(examples.empty());
    for (const auto& example : examples) {
        SCOPED_TRACE(example.filename().string());
        expect_same_on_both(read_file(example.string()));
    }
}

TEST(SameBytes, SeededRandomFonts) {
    const std::vector<Generated> shapes = {
        {LINEAR_OUTLINE, 64, 48, 32, 96, 101},    {LINEAR_OUTLINE, 256, 256, -5, 300, 102},
        {CUBIC_OUTLINE, 64, 48, 32, 96, 103},     {CUBIC_OUTLINE, 256, 200, 1000, 300, 104},
        {CUBIC_OUTLINE_NEW, 64, 48, 32, 96, 105}, {CUBIC_OUTLINE_NEW, 100, 100, -200, 700, 106},
    };
    for (const Generated& shape : shapes) {
        SCOPED_TRACE("seed " + std::to_string(shape.seed));
        expect_same_on_both(generated_font(shape));
    }
}

TEST(SameBytes, ReplaceQuestion) {
    const Bytes font = generated_font({CUBIC_OUTLINE, 32, 32, 65, 20, 107});
    const Bytes old = {'o', 'l', 'd'};
    const std::vector<std::string> answers = {"Y", "y", "n", "xN", "", std::string("\0Y", 2)};
    for (const std::string& answer : answers) {
        SCOPED_TRACE("answer \"" + answer + "\"");
        expect_same_on_both(font, old, answer);
    }
}

TEST(SameBytes, FailureReports) {
    Bytes off_grid = {tarven::MOVE_TO};
    append_point(off_grid, 70, 3);
    off_grid.push_back(tarven::END_GLYPH);
    FontLayout cubic;
    cubic.magic = tarven::OUTLINE_MAGIC[CUBIC_OUTLINE];
    cubic.glyphs = {off_grid};
    const std::vector<Bytes> fonts = {
        Bytes{'n', 'o', ' ', 'f', 'o', 'n', 't'},
        build_font(cubic),
        build_font_raw(tarven::OUTLINE_MAGIC[LINEAR_OUTLINE], 1, 3, 64, 48, {28, 29}, {0x30}),
    };
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        SCOPED_TRACE("font " + std::to_string(i));
        expect_same_on_both(fonts[i]);
        expect_same_on_both(fonts[i], Bytes{'o', 'l', 'd'}, "Y");
    }
}

} // namespace
