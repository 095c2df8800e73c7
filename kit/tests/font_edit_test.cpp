// subset and merge: the halves of a font merged give it back, glyph for
// glyph, and byte for byte from the plain layout; conflicts and mismatched
// fonts are refused.
#include "core_support.h"
#include "font_edit.h"
#include "library.h"
#include "random_fonts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kit::Bytes;

// Most tests run in memory: the subset and merge helpers below wrap the library calls and hand
// back the resulting font as bytes, so a result can be compared whole or decoded by read. Fonts
// are generated from seeds or built by hand, cut by code ranges, joined again and compared with
// their source. Refusals are checked by exact message and by the index of the input at fault. The
// last test repeats the round trip through the command-line program at KIT, with files in a
// scratch folder.
const std::string KIT = TARVEN_KIT_BINARY;

// A failed subset is recorded without stopping the test, and the caller then gets whatever the
// sink holds.
Bytes subset(const Bytes& font, const std::vector<kit::CodeRange>& codes) {
    kit::MemorySource source(font);
    kit::MemorySink out;
    const kit::Result<kit::EditSummary> done = kit::subset_font(source, codes, out);
    EXPECT_TRUE(done.ok()) << (done.ok() ? "" : done.error().message);
    return out.bytes();
}

// A refusal comes back as the error of the result, so tests can inspect it. The culprit is written
// on success too, and is then 0 unless merge_fonts changed it.
kit::Result<Bytes> merge(const std::vector<Bytes>& fonts, kit::Winner winner,
                         std::size_t* culprit = nullptr) {
    std::vector<kit::MemorySource> sources;
    for (const Bytes& font : fonts) {
        sources.emplace_back(font);
    }
    // The inputs point into sources, so this loop starts only once that vector has stopped
    // growing; a later emplace_back could move the elements and leave the pointers dangling.
    std::vector<kit::MergeInput> inputs;
    for (std::size_t f = 0; f < fonts.size(); ++f) {
        inputs.push_back(kit::MergeInput{"font" + std::to_string(f), &sources[f]});
    }
    kit::MemorySink out;
    std::size_t blamed = 0;
    const kit::Result<kit::EditSummary> done = kit::merge_fonts(inputs, winner, out, blamed);
    if (culprit != nullptr) {
        *culprit = blamed;
    }
    if (!done.ok()) {
        return done.error();
    }
    return out.bytes();
}

kit::OutlineFont read(const Bytes& font) {
    return kit::read_outline_font(font).value();
}

TEST(FontEdit, HalvesMergedGiveBackTheFont) {
    for (int t = 0; t < tarven::FONT_TYPE_COUNT; ++t) {
        for (unsigned seed = 1; seed <= 40; ++seed) {
            const Generated shape{
                static_cast<tarven::FontType>(t), 64,  48, static_cast<int>(seed * 7),
                1 + static_cast<int>(seed % 30),  seed};
            const Bytes font = generated_font(shape);
            const int first = shape.first_code;
            const int last = first + shape.glyphs - 1;
            // The remainder keeps the split inside the font. Seed 33 gives 4 glyphs at codes 231
            // to 234 and 33 % 4 = 1, so the split is 232: the low part holds one glyph, the high
            // part three.
            const int split = first + static_cast<int>(seed % static_cast<unsigned>(shape.glyphs));
            // The range runs 100 codes past the last glyph, so the subset has to clip it to the
            // font.
            const Bytes high = subset(font, {{split, last + 100}});
            // Nothing lies below the split here, as with seed 30, whose font has a single glyph.
            // The high part must then equal the whole font, and there is no low part to merge.
            if (split == first) {
                EXPECT_EQ(high, font) << seed;
                continue;
            }
            // The second range lies wholly below the font and out of order; it must add nothing.
            const Bytes low = subset(font, {{first, split - 1}, {-5, first - 1}});
            const kit::Result<Bytes> merged = merge({low, high}, kit::Winner::NONE);
            ASSERT_TRUE(merged.ok()) << merged.error().message;
            EXPECT_EQ(merged.value(), font) << t << " " << seed;
            // Either order: the halves hold no code twice.
            EXPECT_EQ(merge({high, low}, kit::Winner::NONE).value(), font);
        }
    }
}

// A font laid out oddly comes back glyph for glyph, in the plain layout.
TEST(FontEdit, AnOddLayoutComesBackGlyphForGlyph) {
    const Bytes square{1, 0, 3, 4, 0, 0};
    // The offsets 40, 46, 46, 52 bound three glyphs: 6 bytes for code 65, none for 66 and 6 for
    // 67. That uses 12 of the 30 data bytes, so 18 belong to no glyph.
    const Bytes odd =
        build_font_raw(tarven::OUTLINE_MAGIC[tarven::LINEAR_OUTLINE], 65, 67, 8, 8,
                       {40, 46, 46, 52}, core_test::concat({Bytes(16, 7), square, square, {9, 9}}));
    const Bytes merged =
        merge({subset(odd, {{65, 65}}), subset(odd, {{66, 67}})}, kit::Winner::NONE).value();
    EXPECT_EQ(read(merged).glyphs, read(odd).glyphs);
    // The expected bytes come from rewriting the decoded font, since the unused bytes of the odd
    // one do not survive.
    EXPECT_EQ(merged, kit::write_outline_font(read(odd)));
}

TEST(FontEdit, SubsetKeepsTheListedCodesOnly) {
    kit::OutlineFont font = core_test::random_font(tarven::CUBIC_OUTLINE, 3, 40);
    // Codes 50 to 89 are 40 in number, one for each glyph asked for above.
    font.first_code = 50;
    font.last_code = 89;
    const kit::OutlineFont cut = read(subset(kit::write_outline_font(font), {{60, 62}, {70, 70}}));
    // The result spans from the lowest to the highest code kept, so 63 to 69 stay in range as
    // empty glyphs.
    EXPECT_EQ(cut.first_code, 60);
    EXPECT_EQ(cut.last_code, 70);
    for (int code = 60; code <= 70; ++code) {
        const bool wanted = code <= 62 || code == 70;
        // Each font is indexed from its own first code: code 70 is glyph 10 of the cut and glyph
        // 20 of the source.
        EXPECT_EQ(cut.glyphs[code - 60], wanted ? font.glyphs[code - 50] : Bytes()) << code;
    }
    const Bytes file = kit::write_outline_font(font);
    kit::MemorySource source(file);
    kit::MemorySink out;
    EXPECT_EQ(kit::subset_font(source, {{1, 20}}, out).error().message,
              "none of the codes lies in the font's range, 50 to 89");
}

TEST(FontEdit, MergeRefusesWhatDoesNotFit) {
    const auto font = [](tarven::FontType type, int width, int first, Bytes glyph) {
        FontLayout layout;
        layout.magic = tarven::OUTLINE_MAGIC[type];
        layout.width = static_cast<std::int16_t>(width);
        layout.first_code = static_cast<std::int16_t>(first);
        layout.glyphs = {glyph};
        return build_font(layout);
    };
    const Bytes a = font(tarven::CUBIC_OUTLINE_NEW, 64, 65, {1, 2});
    const Bytes b = font(tarven::CUBIC_OUTLINE_NEW, 64, 65, {3});
    // No input has index 9, so reading 1 below shows that merge has set it.
    std::size_t culprit = 9;
    // Preferring the first font settles differing glyphs only; fonts of different types are
    // refused all the same.
    EXPECT_EQ(merge({a, font(tarven::LINEAR_OUTLINE, 64, 66, {0, 0})}, kit::Winner::FIRST, &culprit)
                  .error()
                  .message,
              "a LINEAR_OUTLINE font, but font0 is CUBIC_OUTLINE_NEW");
    EXPECT_EQ(culprit, 1u);
    EXPECT_EQ(
        merge({a, font(tarven::CUBIC_OUTLINE_NEW, 32, 66, {1})}, kit::Winner::NONE).error().message,
        "grid 32 x 48, but font0 has 64 x 48");
    EXPECT_EQ(merge({a, b}, kit::Winner::NONE, &culprit).error().message,
              "code 65: its glyph differs from font0's (--prefer first or last chooses)");
    EXPECT_EQ(culprit, 1u);
    EXPECT_EQ(merge({a, b}, kit::Winner::FIRST).value(), a);
    EXPECT_EQ(merge({a, b}, kit::Winner::LAST).value(), b);
    // Two fonts may share a code without a preference as long as its glyph is the same in both.
    EXPECT_EQ(merge({a, a}, kit::Winner::NONE).value(), a);
    // Only two glyphs are given, but a font covers one unbroken run of codes: -10 to 32767 would
    // need 32778 entries.
    EXPECT_EQ(merge({font(tarven::CUBIC_OUTLINE_NEW, 64, -10, {1}),
                     font(tarven::CUBIC_OUTLINE_NEW, 64, 32767, {1})},
                    kit::Winner::NONE)
                  .error()
                  .message,
              "together the fonts cover codes -10 to 32767, more than a font's 32766 glyphs");
}

TEST(FontEdit, ThroughThePrograms) {
    TempDir dir;
    const std::string font = std::string(TARVEN_SOURCE_DIR) + "/examples/shapes-linear.tfn";
    const std::string low = dir.file("low.tfn");
    const std::string high = dir.file("high.tfn");
    const std::string both = dir.file("both.tfn");
    const ChildResult cut = run_program({KIT, "subset", font, low, "--codes", "A-0x44"});
    ASSERT_EQ(cut.exit_status, 0) << cut.err;
    EXPECT_EQ(cut.out, low + ": 4 glyphs of " + font + " (0 of them empty), 126 bytes\n");
    // Characters as themselves and as U+ forms name the same codes.
    const std::string low_again = dir.file("low-again.tfn");
    ASSERT_EQ(
        run_program({KIT, "subset", font, low_again, "--codes", "U+0041-B,C,u+44"}).exit_status, 0);
    EXPECT_EQ(read_file(low_again), read_file(low));
    // 69 is the code right after 0x44, which is 68, so the two files share no code.
    ASSERT_EQ(run_program({KIT, "subset", font, high, "--codes", "69-200"}).exit_status, 0);
    const ChildResult joined = run_program({KIT, "merge", high, low, both});
    ASSERT_EQ(joined.exit_status, 0) << joined.err;
    EXPECT_EQ(read_file(both), read_file(font));
    // A range that runs backwards is a usage error. It names low.tfn as its output, which the
    // merge below still reads, so the refusal must leave that file intact.
    const ChildResult usage = run_program({KIT, "subset", font, low, "--codes", "9-1"});
    EXPECT_EQ(usage.exit_status, 2);
    EXPECT_NE(usage.err.find("--codes is a list of codes and ranges"), std::string::npos);
    const ChildResult conflict = run_program({KIT, "merge", font, low, dir.file("c.tfn")});
    EXPECT_EQ(conflict.exit_status, 0) << conflict.err; // the same glyphs: no conflict
}

} // namespace
