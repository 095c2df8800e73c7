// TARVEN on threads: with any number of threads (TARVEN_THREADS) a run gives
// what one thread gives, byte for byte: the packed font, the transcript with
// its progress and size report, the exit status and the folder afterwards;
// a failure in the font is the first failing glyph in code order, with the
// progress up to it, wherever the pieces of the font fail first.
#include "child.h"
#include "font_builder.h"
#include "model.h"
#include "random_fonts.h"
#include "supervised.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using tarven::CUBIC_OUTLINE;
using tarven::CUBIC_OUTLINE_NEW;
using tarven::FontType;
using tarven::LINEAR_OUTLINE;

const unsigned THREAD_COUNTS[] = {2, 3, 8, 64};

struct Outcome {
    std::string out;
    int exit_status = 0;
    std::vector<std::string> entries;
    Bytes packed;
};

std::vector<std::string> packer_with_threads(unsigned threads) {
    return {"env", "TARVEN_THREADS=" + std::to_string(threads), tarven_binary(), "in.tfn",
            "out.tpk"};
}

Outcome pack_with_threads(const Bytes& font, unsigned threads) {
    TempDir dir;
    write_file(dir.file("in.tfn"), font);
    const ChildResult result = run_program(packer_with_threads(threads), "", dir.path());
    Outcome outcome{result.out, result.exit_status, dir.entries(), {}};
    if (file_exists(dir.file("out.tpk"))) {
        outcome.packed = read_file(dir.file("out.tpk"));
    }
    return outcome;
}

void expect_same_as_one_thread(const Bytes& font) {
    const Outcome one = pack_with_threads(font, 1);
    for (unsigned threads : THREAD_COUNTS) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const Outcome many = pack_with_threads(font, threads);
        EXPECT_EQ(many.exit_status, one.exit_status);
        EXPECT_EQ(many.out, one.out);
        EXPECT_EQ(many.entries, one.entries);
        EXPECT_TRUE(many.packed == one.packed) << "the packed fonts differ";
    }
}

// ---- Fonts that pack ----------------------------------------------------------

struct Font {
    const char* name;
    std::function<Bytes()> make;
};

void PrintTo(const Font& font, std::ostream* os) {
    *os << font.name;
}

Bytes example(const char* name) {
    return read_file(std::string(TARVEN_SOURCE_DIR) + "/examples/" + name);
}

Bytes generated(FontType type, int glyphs, unsigned seed) {
    return generated_font(Generated{type, 200, 150, 32, glyphs, seed});
}

// `glyphs` small glyphs with the longest one at `huge_at`.
Bytes huge_among_small(FontType type, int glyphs, int huge_at) {
    std::mt19937 rng(29);
    FontLayout layout;
    layout.magic = tarven::OUTLINE_MAGIC[type];
    layout.width = 256;
    layout.height = 256;
    for (int k = 0; k < glyphs; ++k) {
        layout.glyphs.push_back(k == huge_at ? longest_glyph(type, rng, 256, 256)
                                             : some_glyph(type, rng, 256, 256));
    }
    return build_font(layout);
}

// Empty glyphs with a few of the longest among them.
Bytes mostly_empty(FontType type) {
    std::mt19937 rng(31);
    FontLayout layout;
    layout.magic = tarven::OUTLINE_MAGIC[type];
    for (int k = 0; k < 400; ++k) {
        layout.glyphs.push_back(k % 97 == 5 ? longest_glyph(type, rng, layout.width, layout.height)
                                            : Bytes{});
    }
    return build_font(layout);
}

// New-format glyphs whose packed-stream forms hold byte values 0 to 127, and
// in their midst glyphs of the values 128 to 255, so rare that their codes
// are about 14 bits long: a piece of them packs to far more than its size.
Bytes long_codes_in_the_middle() {
    std::mt19937 rng(37);
    FontLayout layout;
    layout.magic = tarven::OUTLINE_MAGIC[CUBIC_OUTLINE_NEW];
    for (int k = 0; k < 640; ++k) {
        Bytes form(tarven::GLYPH_BUFFER_SIZE);
        const bool rare = k >= 296 && k < 312;
        for (std::uint8_t& byte : form) {
            byte = static_cast<std::uint8_t>(rng() % 128 + (rare ? 128 : 0));
        }
        layout.glyphs.push_back(model::unscramble(form, k));
    }
    return build_font(layout);
}

const Font FONTS[] = {
    {"Futural", [] { return example("futural.tfn"); }},
    {"Scripts", [] { return example("scripts.tfn"); }},
    {"Timesr", [] { return example("timesr.tfn"); }},
    {"ShapesLinear", [] { return example("shapes-linear.tfn"); }},
    {"ShapesCubic", [] { return example("shapes-cubic.tfn"); }},
    {"ShapesNew", [] { return example("shapes-new.tfn"); }},
    {"OneLinearGlyph", [] { return generated(LINEAR_OUTLINE, 1, 1); }},
    {"TwoCubicGlyphs", [] { return generated(CUBIC_OUTLINE, 2, 2); }},
    {"ThreeNewGlyphs", [] { return generated(CUBIC_OUTLINE_NEW, 3, 3); }},
    {"SevenLinearGlyphs", [] { return generated(LINEAR_OUTLINE, 7, 4); }},
    {"ManyLinearGlyphs", [] { return generated(LINEAR_OUTLINE, 3000, 5); }},
    {"ManyCubicGlyphs", [] { return generated(CUBIC_OUTLINE, 3000, 6); }},
    {"ManyNewGlyphs", [] { return generated(CUBIC_OUTLINE_NEW, 3000, 7); }},
    {"HugeLinearGlyphAmongSmall", [] { return huge_among_small(LINEAR_OUTLINE, 900, 450); }},
    {"HugeCubicGlyphFirst", [] { return huge_among_small(CUBIC_OUTLINE, 900, 0); }},
    {"HugeNewGlyphLast", [] { return huge_among_small(CUBIC_OUTLINE_NEW, 900, 899); }},
    {"MostlyEmptyCubic", [] { return mostly_empty(CUBIC_OUTLINE); }},
    {"MostlyEmptyNew", [] { return mostly_empty(CUBIC_OUTLINE_NEW); }},
    {"LongCodesOutgrowTheirBuffer", long_codes_in_the_middle},
    {"NoGlyphs", [] { return build_font(FontLayout{}); }},
};

class PackerThreads : public testing::TestWithParam<Font> {};

TEST_P(PackerThreads, PackAsOneThreadDoes) {
    expect_same_as_one_thread(GetParam().make());
}

INSTANTIATE_TEST_SUITE_P(Fonts, PackerThreads, testing::ValuesIn(FONTS),
                         [](const testing::TestParamInfo<Font>& param_info) {
                             return std::string(param_info.param.name);
                         });

// ---- Fonts that fail ------------------------------------------------------------

constexpr int GLYPHS = 1200;

// Cubic glyphs, some of them spoilt.
Bytes cubic_font(const std::function<void(int, Bytes&)>& spoil) {
    std::mt19937 rng(41);
    FontLayout layout;
    layout.magic = tarven::OUTLINE_MAGIC[CUBIC_OUTLINE];
    for (int k = 0; k < GLYPHS; ++k) {
        Bytes glyph = cubic_glyph(rng, layout.width, layout.height, 20 + rng() % 200);
        spoil(k, glyph);
        layout.glyphs.push_back(glyph);
    }
    return build_font(layout);
}

// A MOVE_TO point off the grid at each of `at`.
Bytes off_grid_at(std::vector<int> at) {
    return cubic_font([&](int k, Bytes& glyph) {
        if (std::find(at.begin(), at.end(), k) != at.end()) {
            glyph[1] = 0x40; // x = 64 on a grid 64 wide
            glyph[2] = 0x00;
        }
    });
}

// A byte that is no drawing code as the glyph's last byte.
Bytes bad_code_at(int at) {
    return cubic_font([&](int k, Bytes& glyph) {
        if (k == at) {
            glyph.back() = 0x77;
        }
    });
}

void set_entry(Bytes& font, int index, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        font[12 + 4 * static_cast<std::size_t>(index) + static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint32_t entry(const Bytes& font, int index) {
    return read_u32_at(font, 12 + 4 * static_cast<std::size_t>(index));
}

// Glyph `at` ends before it begins: "Data too long !" there.
Bytes decreasing_entry_at(Bytes font, int at) {
    set_entry(font, at + 1, entry(font, at) - 1);
    return font;
}

// The file ends one byte into glyph `at`.
Bytes cut_into(Bytes font, int at) {
    font.resize(entry(font, at) + 1);
    return font;
}

const Font FAILING[] = {
    {"OffGridInFirstPiece", [] { return off_grid_at({0}); }},
    {"OffGridInMiddlePiece", [] { return off_grid_at({GLYPHS / 2}); }},
    {"OffGridInLastPiece", [] { return off_grid_at({GLYPHS - 1}); }},
    {"LaterPiecesFailToo",
     [] {
         return off_grid_at({GLYPHS / 3, GLYPHS / 2, GLYPHS - 1});
     }},
    {"BadCodeInMiddlePiece", [] { return bad_code_at(GLYPHS / 2 + 3); }},
    {"DataTooLongInFirstPiece", [] { return decreasing_entry_at(off_grid_at({}), 1); }},
    {"DataTooLongInLastPiece", [] { return decreasing_entry_at(off_grid_at({}), GLYPHS - 2); }},
    {"DataTooLongBeforeOffGrid", [] { return decreasing_entry_at(off_grid_at({900}), 600); }},
    {"OffGridBeforeDataTooLong", [] { return decreasing_entry_at(off_grid_at({300}), 600); }},
    {"CutIntoFirstPiece", [] { return cut_into(off_grid_at({}), 2); }},
    {"CutIntoMiddlePiece", [] { return cut_into(off_grid_at({}), GLYPHS / 2); }},
    {"CutIntoLastGlyph", [] { return cut_into(off_grid_at({}), GLYPHS - 1); }},
};

class PackerThreadsFailing : public testing::TestWithParam<Font> {};

TEST_P(PackerThreadsFailing, ReportAsOneThreadDoes) {
    const Bytes font = GetParam().make();
    ASSERT_EQ(pack_with_threads(font, 1).exit_status, 1);
    expect_same_as_one_thread(font);
}

INSTANTIATE_TEST_SUITE_P(Fonts, PackerThreadsFailing, testing::ValuesIn(FAILING),
                         [](const testing::TestParamInfo<Font>& param_info) {
                             return std::string(param_info.param.name);
                         });

// ---- A font cut short while phase 2 runs -----------------------------------------

// When the packed font's second write comes, the first of packed glyphs, the
// test cuts the font to half its length, while the run's other threads go
// on. The run reports the end of the input, exit 1, and leaves nothing.
class PackerCutShort : public testing::TestWithParam<unsigned> {
  protected:
    void SetUp() override {
        if (!supervision_available()) {
            GTEST_SKIP() << "system calls cannot be supervised here";
        }
    }
};

TEST_P(PackerCutShort, WhilePhaseTwoRuns) {
    TempDir dir;
    std::mt19937 rng(43);
    FontLayout layout;
    layout.magic = tarven::OUTLINE_MAGIC[CUBIC_OUTLINE];
    for (int k = 0; k < 4000; ++k) {
        layout.glyphs.push_back(cubic_glyph(rng, layout.width, layout.height, 1000 + rng() % 2000));
    }
    const Bytes font = build_font(layout);
    write_file(dir.file("in.tfn"), font);
    char resolved[PATH_MAX];
    ASSERT_NE(realpath(dir.path().c_str(), resolved), nullptr);
    const std::string folder = std::string(resolved) + "/";

    int writes = 0;
    const ChildResult result =
        run_supervised(packer_with_threads(GetParam()), "", dir.path(), [&](const Syscall& call) {
            if (call.kind == Syscall::WRITE && call.file.rfind(folder, 0) == 0 &&
                call.file != folder + "in.tfn" && ++writes == 2) {
                EXPECT_EQ(
                    truncate((folder + "in.tfn").c_str(), static_cast<off_t>(font.size() / 2)), 0);
            }
            return run_it();
        });
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 1);
    const std::string report =
        "\b\b\b\b" + model::report("Unexpected end of input file", "TARVEN", 168);
    ASSERT_GE(result.out.size(), report.size());
    EXPECT_EQ(result.out.substr(result.out.size() - report.size()), report);
    EXPECT_NE(result.out.find("   Writing char no. "), std::string::npos);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.tfn"});
}

INSTANTIATE_TEST_SUITE_P(Threads, PackerCutShort, testing::Values(1u, 8u),
                         [](const testing::TestParamInfo<unsigned>& param_info) {
                             return std::to_string(param_info.param) + "Threads";
                         });

} // namespace
