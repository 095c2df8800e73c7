// The programs of another system (the Windows ones under wine, the arm64
// ones under qemu-user) against this system's: for the example fonts and for
// seeded random fonts of each type the packed fonts and the complete
// transcripts are the same byte for byte, and so are the runs that ask the
// replace question and those that fail. With the kit given, its imports,
// unpacked fonts, reports, sheets, texts and error lines are the same too.
#include "child.h"
#include "font_builder.h"
#include "random_fonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using tarven::CUBIC_OUTLINE;
using tarven::CUBIC_OUTLINE_NEW;
using tarven::LINEAR_OUTLINE;

using Files = std::map<std::string, Bytes>; // name in the folder, content

struct Outcome {
    ChildResult run;
    Files files; // everything in the folder afterwards
};

// Runs `program` with `arguments` and `answer` on standard input in a folder
// of its own that holds `files` first.
Outcome run_in_folder(const std::vector<std::string>& program,
                      const std::vector<std::string>& arguments, const Files& files,
                      const std::string& answer) {
    TempDir dir;
    for (const auto& file : files) {
        std::filesystem::create_directories(path_of(dir.file(file.first)).parent_path());
        write_file(dir.file(file.first), file.second);
    }
    std::vector<std::string> argv = program;
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Outcome outcome{run_program(argv, answer, dir.path()), Files()};
    // Folders too (a UFO): each file by its name within the folder.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_of(dir.path()))) {
        if (entry.is_regular_file()) {
            const std::string name =
                std::filesystem::relative(entry.path(), path_of(dir.path())).generic_u8string();
            outcome.files[name] = read_file(dir.file(name));
        }
    }
    return outcome;
}

void expect_same_on_both(const std::string& linux_program, const std::string& other_program,
                         const std::vector<std::string>& arguments, const Files& files,
                         const std::string& answer = "") {
    const Outcome on_linux = run_in_folder({linux_program}, arguments, files, answer);
    const Outcome on_other =
        run_in_folder({TARVEN_OTHER_RUNNER, other_program}, arguments, files, answer);
    EXPECT_EQ(on_linux.run.exit_status, on_other.run.exit_status);
    EXPECT_EQ(on_linux.run.out, on_other.run.out);
    EXPECT_EQ(on_linux.run.err, on_other.run.err);
    EXPECT_EQ(on_linux.files, on_other.files);
}

// Packs `font` as in.fnt into out.pft, with `old` standing under out.pft
// first unless it is empty.
void expect_same_packing(const Bytes& font, const Bytes& old = Bytes(),
                         const std::string& answer = "") {
    Files files = {{"in.fnt", font}};
    if (!old.empty()) {
        files["out.pft"] = old;
    }
    expect_same_on_both(TARVEN_BINARY, TARVEN_OTHER_PACKER, {"in.fnt", "out.pft"}, files, answer);
}

std::vector<std::filesystem::path> example_fonts() {
    std::vector<std::filesystem::path> examples;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(TARVEN_SOURCE_DIR) + "/examples")) {
        if (entry.path().extension() == ".tfn") {
            examples.push_back(entry.path());
        }
    }
    std::sort(examples.begin(), examples.end());
    return examples;
}

TEST(SameBytes, ExampleFonts) {
    const std::vector<std::filesystem::path> examples = example_fonts();
    ASSERT_FALSE(examples.empty());
    for (const auto& example : examples) {
        SCOPED_TRACE(example.filename().string());
        expect_same_packing(read_file(example.string()));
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
        expect_same_packing(generated_font(shape));
    }
}

// On four threads (TARVEN_THREADS), which read and write the files at
// offsets, and with a failure in a middle piece.
TEST(SameBytes, PackingOnThreads) {
    setenv("TARVEN_THREADS", "4", 1);
    for (const Generated& shape : {Generated{LINEAR_OUTLINE, 256, 256, -5, 3000, 121},
                                   Generated{CUBIC_OUTLINE, 256, 200, 1000, 3000, 122},
                                   Generated{CUBIC_OUTLINE_NEW, 100, 100, -200, 3000, 123}}) {
        SCOPED_TRACE("seed " + std::to_string(shape.seed));
        const Bytes font = generated_font(shape);
        expect_same_packing(font);
        Bytes cut = font;
        cut.resize(font.size() / 2);
        expect_same_packing(cut);
    }
    unsetenv("TARVEN_THREADS");
}

TEST(SameBytes, ReplaceQuestion) {
    const Bytes font = generated_font({CUBIC_OUTLINE, 32, 32, 65, 20, 107});
    const Bytes old = {'o', 'l', 'd'};
    const std::vector<std::string> answers = {"Y", "y", "n", "xN", "", std::string("\0Y", 2)};
    for (const std::string& answer : answers) {
        SCOPED_TRACE("answer \"" + answer + "\"");
        expect_same_packing(font, old, answer);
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
        expect_same_packing(fonts[i]);
        expect_same_packing(fonts[i], Bytes{'o', 'l', 'd'}, "Y");
    }
    // No input; an output in a folder that is not there; an argument too many.
    const Files font = {{"in.fnt", fonts[1]}};
    expect_same_on_both(TARVEN_BINARY, TARVEN_OTHER_PACKER, {"none.fnt", "out.pft"}, {});
    expect_same_on_both(TARVEN_BINARY, TARVEN_OTHER_PACKER, {"in.fnt", "none/out.pft"}, font);
    expect_same_on_both(TARVEN_BINARY, TARVEN_OTHER_PACKER, {"in.fnt", "out.pft", "more"}, font);
}

#ifdef TARVEN_OTHER_KIT
void expect_same_kit(const std::vector<std::string>& arguments, const Files& files) {
    expect_same_on_both(TARVEN_KIT_BINARY, TARVEN_OTHER_KIT, arguments, files);
}

// The imports read Debian's fonts where they are installed.
TEST(SameBytes, KitImports) {
    const std::string hershey = "/usr/share/hershey-fonts/futural.jhf";
    if (!file_exists(hershey)) {
        GTEST_SKIP() << "Debian's hershey-fonts-data is not installed";
    }
    expect_same_kit({"import", "futural.jhf", "futural.fnt"},
                    {{"futural.jhf", read_file(hershey)}});
#ifdef TARVEN_BOTH_KITS_READ_FREETYPE
    const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!file_exists(dejavu)) {
        GTEST_SKIP() << "Debian's fonts-dejavu-core is not installed";
    }
    const Files ttf = {{"sans.ttf", read_file(dejavu)}};
    expect_same_kit({"import", "sans.ttf", "cubic.fnt", "--type", "cubic", "--grid", "64"}, ttf);
    expect_same_kit({"import", "sans.ttf", "linear.fnt", "--type", "linear", "--grid", "100x80",
                     "--codepage", "cp437", "--first", "128", "--last", "175"},
                    ttf);
#endif
}

TEST(SameBytes, KitUnpacksVerifiesTellsAndRenders) {
    for (const auto& example : example_fonts()) {
        SCOPED_TRACE(example.filename().string());
        const Files outline = {{"in.fnt", read_file(example.string())}};
        const Outcome packing = run_in_folder({TARVEN_BINARY}, {"in.fnt", "in.pft"}, outline, "");
        ASSERT_EQ(packing.run.exit_status, 0);
        const Files both = packing.files;
        expect_same_kit({"unpack", "in.pft", "back.fnt"}, both);
        expect_same_kit({"verify", "in.fnt", "in.pft"}, both);
        expect_same_kit({"info", "in.pft"}, both);
        expect_same_kit({"info", "--json", "in.fnt"}, both);
        expect_same_kit({"render", "in.fnt", "sheet.svg"}, both);
        expect_same_kit({"render", "in.pft", "text.svg", "--text", "Hello, World", "--spacing", "3",
                         "--scale", "1.5"},
                        both);
        expect_same_kit({"unpack", "in.pft", "-"}, both);
        expect_same_kit({"dump", "in.pft"}, both);
        Files cut = both;
        cut["in.pft"].resize(cut["in.pft"].size() / 2);
        expect_same_kit({"unpack", "in.pft", "back.fnt"}, cut);
    }
}

// The kit on seeded random fonts of each type, as packed by this system's
// packer.
TEST(SameBytes, KitOnSeededRandomFonts) {
    const std::vector<Generated> shapes = {
        {LINEAR_OUTLINE, 200, 150, 32, 200, 111},
        {CUBIC_OUTLINE, 128, 96, -40, 150, 112},
        {CUBIC_OUTLINE_NEW, 64, 48, 32, 96, 113},
    };
    for (const Generated& shape : shapes) {
        SCOPED_TRACE("seed " + std::to_string(shape.seed));
        const Files outline = {{"in.fnt", generated_font(shape)}};
        const Outcome packing = run_in_folder({TARVEN_BINARY}, {"in.fnt", "in.pft"}, outline, "");
        ASSERT_EQ(packing.run.exit_status, 0);
        const Files both = packing.files;
        expect_same_kit({"unpack", "in.pft", "back.fnt"}, both);
        expect_same_kit({"verify", "in.fnt", "in.pft"}, both);
        expect_same_kit({"info", "--json", "in.pft"}, both);
        expect_same_kit({"pack", "in.fnt"}, both);
        expect_same_kit({"render", "in.pft", "sheet.svg", "--height", "40"}, both);
        expect_same_kit({"dump", "in.fnt"}, both);
        expect_same_kit({"export", "in.fnt", "font.svg"}, both);
    }
}

// Exports to SVG fonts, UFO folders and OpenType, and import of them back;
// a UFO replaced with --force, and refused without it. Strokes out and back
// in OpenType and TrueType: points of the grid alone, where widened ones
// come from the system's floating point.
TEST(SameBytes, KitExports) {
    for (const auto& example : example_fonts()) {
        if (example.filename() == "shapes-new.tfn") {
            continue;
        }
        SCOPED_TRACE(example.filename().string());
        const Files outline = {{"in.fnt", read_file(example.string())}};
        for (const char* out : {"out.svg", "out.ufo"}) {
            expect_same_kit({"export", "in.fnt", out, "--family", "Example"}, outline);
        }
        for (const char* out : {"out.otf", "out.ttf"}) {
            expect_same_kit({"export", "in.fnt", out, "--family", "Example", "--strokes", "single"},
                            outline);
        }
        const Outcome exported =
            run_in_folder({TARVEN_KIT_BINARY},
                          {"export", "in.fnt", "out.otf", "--strokes", "single"}, outline, "");
        ASSERT_EQ(exported.run.exit_status, 0);
        expect_same_kit({"import", "out.otf", "back.fnt"}, exported.files);
    }
    const Files outline = {{"in.fnt", read_file(example_fonts().front().string())},
                           {"old.ufo/metainfo.plist", Bytes{'x'}},
                           {"old.ufo/glyphs/a.glif", Bytes{'x'}}};
    expect_same_kit({"export", "in.fnt", "old.ufo"}, outline);
    expect_same_kit({"export", "in.fnt", "old.ufo", "--force"}, outline);
}

// Failures that the system reports: the same words on both.
TEST(SameBytes, KitFailures) {
    const Files packed = {{"in.pft", Bytes{0xFE, 0xFF, 0xFF, 0xFF}}, {"back.fnt", Bytes{1}}};
    expect_same_kit({"unpack", "none.pft", "out.fnt"}, {});
    expect_same_kit({"unpack", "in.pft", "none/out.fnt"}, packed);
    expect_same_kit({"unpack", "in.pft", "back.fnt"}, packed);
    expect_same_kit({"verify", "none.fnt", "in.pft"}, packed);
}
#endif

} // namespace
