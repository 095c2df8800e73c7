// tarven-kit on threads: with -j 3, 8 or 64 every command that reads
// glyphs on threads (unpack, verify, info, dump, export, pack) writes the
// bytes, prints the lines and ends with the status that -j 1 gives, on fonts
// of every type and size, fonts of fewer glyphs than threads, and damaged
// fonts whose first fault lies in the first, a middle or the last piece.
#include "core_support.h"
#include "library.h"
#include "model.h"
#include "packing.h"
#include "random_fonts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using tarven::CUBIC_OUTLINE;
using tarven::CUBIC_OUTLINE_NEW;
using tarven::FontType;
using tarven::LINEAR_OUTLINE;

const int JOBS[] = {3, 8, 64};

// An outline font and its packed font, as the files of a test see them.
struct Pair {
    Bytes outline;
    Bytes packed;
};

Pair pair_of(const Bytes& outline) {
    const kit::Result<kit::OutlineFont> font = kit::read_outline_font(outline);
    EXPECT_TRUE(font.ok());
    const kit::Result<Bytes> packed = kit::pack_font(font.value());
    EXPECT_TRUE(packed.ok());
    return {outline, packed.value()};
}

Bytes example(const char* name) {
    return read_file(std::string(TARVEN_SOURCE_DIR) + "/examples/" + name);
}

Bytes generated(FontType type, int glyphs, unsigned seed) {
    return generated_font(Generated{type, 200, 150, 32, glyphs, seed});
}

// A font's packed glyph k: where it lies in the packed font.
std::size_t packed_glyph_at(const Bytes& packed, int k) {
    return read_u32_at(packed, 12 + 4 * static_cast<std::size_t>(k));
}

// Every byte of packed glyph k of `pair`, for each of `glyphs`, turned.
Pair spoil_packed(Pair pair, std::vector<int> glyphs) {
    for (int k : glyphs) {
        const std::size_t from = packed_glyph_at(pair.packed, k);
        const std::size_t to = packed_glyph_at(pair.packed, k + 1);
        for (std::size_t at = from; at < to; ++at) {
            pair.packed[at] = static_cast<std::uint8_t>(~pair.packed[at]);
        }
    }
    return pair;
}

// The outline glyph k's last byte changed, for each of `glyphs`: the packed
// font no longer is what tarven makes of the outline font.
Pair spoil_outline(Pair pair, std::vector<int> glyphs) {
    for (int k : glyphs) {
        const std::size_t end = read_u32_at(pair.outline, 12 + 4 * static_cast<std::size_t>(k + 1));
        pair.outline[end - 1] = static_cast<std::uint8_t>(pair.outline[end - 1] ^ 0x01);
    }
    return pair;
}

Pair cut_packed(Pair pair, int k) {
    pair.packed.resize(packed_glyph_at(pair.packed, k) + 1);
    return pair;
}

struct Font {
    const char* name;
    std::function<Pair()> make;
    bool drawn;            // export takes it
    int first_fault = -1;  // the glyph that verify names, if any,
    bool unpacked = false; // and unpack too
};

void PrintTo(const Font& font, std::ostream* os) {
    *os << font.name;
}

constexpr int GLYPHS = 1500;

const Font FONTS[] = {
    {"Futural", [] { return pair_of(example("futural.tfn")); }, true},
    {"Timesr", [] { return pair_of(example("timesr.tfn")); }, true},
    {"ShapesCubic", [] { return pair_of(example("shapes-cubic.tfn")); }, true},
    {"ShapesNew", [] { return pair_of(example("shapes-new.tfn")); }, false},
    {"OneLinearGlyph", [] { return pair_of(generated(LINEAR_OUTLINE, 1, 1)); }, true},
    {"ThreeCubicGlyphs", [] { return pair_of(generated(CUBIC_OUTLINE, 3, 2)); }, true},
    {"ManyLinearGlyphs", [] { return pair_of(generated(LINEAR_OUTLINE, GLYPHS, 3)); }, true},
    {"ManyCubicGlyphs", [] { return pair_of(generated(CUBIC_OUTLINE, GLYPHS, 4)); }, true},
    {"ManyNewGlyphs", [] { return pair_of(generated(CUBIC_OUTLINE_NEW, GLYPHS, 5)); }, false},
    {"PackedFirstGlyphSpoilt",
     [] { return spoil_packed(pair_of(generated(CUBIC_OUTLINE, GLYPHS, 6)), {0}); }, true, 0, true},
    {"PackedMiddleGlyphsSpoilt",
     [] {
         return spoil_packed(pair_of(generated(CUBIC_OUTLINE, GLYPHS, 7)),
                             {GLYPHS / 2, GLYPHS / 2 + 200, GLYPHS - 1});
     },
     true, GLYPHS / 2, true},
    {"PackedLastGlyphSpoilt",
     [] { return spoil_packed(pair_of(generated(CUBIC_OUTLINE_NEW, GLYPHS, 8)), {GLYPHS - 1}); },
     false, GLYPHS - 1, false},
    {"PackedFontCut", [] { return cut_packed(pair_of(generated(CUBIC_OUTLINE, GLYPHS, 9)), 700); },
     true},
    {"OutlineGlyphsChanged",
     [] {
         return spoil_outline(pair_of(generated(LINEAR_OUTLINE, GLYPHS, 10)),
                              {GLYPHS / 3, GLYPHS - 1});
     },
     true},
};

struct Outcome {
    int status = 0;
    std::string out;
    std::string err;
    std::vector<std::string> entries;
    std::vector<Bytes> files;
};

// Runs the kit with `args` (OUTLINE, PACKED and OUT standing for the files)
// and -j `jobs` in a folder of its own, and collects what it did.
Outcome run_kit(const Pair& pair, const std::vector<std::string>& args, int jobs) {
    TempDir dir;
    write_file(dir.file("in.tfn"), pair.outline);
    write_file(dir.file("in.tpk"), pair.packed);
    std::vector<std::string> argv = {TARVEN_KIT_BINARY, args[0], "-j", std::to_string(jobs)};
    for (std::size_t i = 1; i < args.size(); ++i) {
        argv.push_back(args[i] == "OUTLINE" ? "in.tfn" : args[i] == "PACKED" ? "in.tpk" : args[i]);
    }
    const ChildResult result = run_program(argv, "", dir.path());
    Outcome outcome{result.exit_status, result.out, result.err, dir.entries(), {}};
    for (const std::string& name : outcome.entries) {
        if (name != "in.tfn" && name != "in.tpk" && file_exists(dir.file(name)) &&
            name.find('.') != std::string::npos && name != "packed") {
            outcome.files.push_back(read_file(dir.file(name)));
        }
    }
    if (file_exists(dir.file("packed/in.tpk"))) {
        outcome.files.push_back(read_file(dir.file("packed/in.tpk")));
    }
    return outcome;
}

class KitJobs : public testing::TestWithParam<Font> {};

TEST_P(KitJobs, EveryCommandAsWithOneThread) {
    const Font& font = GetParam();
    const Pair pair = font.make();
    std::vector<std::vector<std::string>> commands = {
        {"unpack", "PACKED", "out.tfn"},
        {"unpack", "PACKED", "-"},
        {"verify", "OUTLINE", "PACKED"},
        {"info", "PACKED"},
        {"info", "OUTLINE"},
        {"info", "--json", "PACKED"},
        {"dump", "PACKED", "-o", "out.txt"},
        {"dump", "OUTLINE"},
        {"pack", "OUTLINE", "-o", "packed"},
    };
    if (font.drawn) {
        commands.push_back({"export", "PACKED", "out.svg", "--codepage", "none"});
        commands.push_back({"export", "OUTLINE", "out.otf", "--codepage", "none"});
    }
    for (const std::vector<std::string>& command : commands) {
        std::string shown;
        for (const std::string& arg : command) {
            shown += " " + arg;
        }
        SCOPED_TRACE(shown);
        const Outcome one = run_kit(pair, command, 1);
        if (font.first_fault >= 0 &&
            (command[0] == "verify" || (font.unpacked && command[0] == "unpack"))) {
            EXPECT_NE(one.err.find("glyph " + std::to_string(font.first_fault) + " ("),
                      std::string::npos)
                << one.err;
        }
        for (int jobs : JOBS) {
            SCOPED_TRACE("-j " + std::to_string(jobs));
            const Outcome many = run_kit(pair, command, jobs);
            EXPECT_EQ(many.status, one.status);
            EXPECT_EQ(many.out, one.out);
            EXPECT_EQ(many.err, one.err);
            EXPECT_EQ(many.entries, one.entries);
            EXPECT_TRUE(many.files == one.files) << "the files written differ";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fonts, KitJobs, testing::ValuesIn(FONTS),
                         [](const testing::TestParamInfo<Font>& param_info) {
                             return std::string(param_info.param.name);
                         });

// pack of many fonts shares one pool between the fonts and their glyphs:
// whatever the threads, each packed font is tarven's, with one line each in
// the order given.
TEST(KitJobs, PackOfOneLargeFontAmongSmallOnes) {
    TempDir dir;
    std::vector<std::string> argv = {TARVEN_KIT_BINARY, "pack", "-o", "out", "-j"};
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) {
        const Bytes font = generated(static_cast<FontType>(i % 3), i == 5 ? 20000 : 1 + i * 7,
                                     static_cast<unsigned>(20 + i));
        names.push_back("f" + std::to_string(i) + ".tfn");
        write_file(dir.file(names.back()), font);
    }
    std::vector<Bytes> expected;
    for (const std::string& name : names) {
        expected.push_back(model::pack(read_file(dir.file(name)), "in", "out").packed);
    }
    std::string lines;
    for (int jobs : {1, 2, 8, 64}) {
        SCOPED_TRACE("-j " + std::to_string(jobs));
        std::vector<std::string> run = argv;
        run.push_back(std::to_string(jobs));
        run.push_back("--force");
        run.insert(run.end(), names.begin(), names.end());
        const ChildResult result = run_program(run, "", dir.path());
        EXPECT_EQ(result.exit_status, 0) << result.err;
        if (jobs == 1) {
            lines = result.out;
        }
        EXPECT_EQ(result.out, lines);
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string packed = "out/f" + std::to_string(i) + ".tpk";
            EXPECT_TRUE(read_file(dir.file(packed)) == expected[i]) << packed;
        }
    }
}

} // namespace
