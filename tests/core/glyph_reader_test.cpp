// Reading glyph streams back for drawing: the packer's rules for where a
// glyph stops meaning anything, and the fault named where it stops early.
#include "core_support.h"
#include "outline.h"

#include <gtest/gtest.h>

namespace {

using tarven::core::Bytes;
using tarven::core::GridPoint;

TEST(GlyphReader, PolylinesAsThePackerWalksThem) {
    const struct {
        const char* name;
        Bytes glyph;
        std::vector<std::vector<GridPoint>> polylines;
        const char* fault;
    } cases[] = {
        {"two polylines and the terminator",
         {0x02, 0x00, 1, 2, 3, 4, 0x01, 0x00, 5, 6, 0x00, 0x00, 0xAB},
         {{{1, 2}, {3, 4}}, {{5, 6}}},
         ""},
        // The packer converts the whole points of a cut-off polyline: they
        // are drawn, and the glyph is named.
        {"a polyline cut short keeps its whole points",
         {0x03, 0x00, 1, 2, 3, 4, 5},
         {{{1, 2}, {3, 4}}},
         "byte 2: the glyph ends inside a polyline of 3 points"},
        {"a negative count ends the polylines",
         {0x01, 0x00, 7, 8, 0xFF, 0xFF, 1, 2},
         {{{7, 8}}},
         "byte 4: negative point count -1"},
        {"no terminator",
         {0x01, 0x00, 7, 8, 0x00},
         {{{7, 8}}},
         "byte 4: the glyph ends before its terminating zero count"},
    };
    for (const auto& c : cases) {
        const tarven::core::LinearGlyph glyph = tarven::core::read_linear_glyph(c.glyph);
        EXPECT_EQ(glyph.polylines, c.polylines) << c.name;
        EXPECT_EQ(glyph.fault, c.fault) << c.name;
    }
}

TEST(GlyphReader, DrawingCodesAsThePackerReadsThem) {
    using core_test::concat;
    using core_test::cubic_point;
    const struct {
        const char* name;
        Bytes glyph;
        std::size_t steps;
        const char* fault;
    } cases[] = {
        {"a contour", concat({{0x00}, cubic_point(1, 2), {0xFE, 0x01}, cubic_point(3, 4), {0xFF}}),
         2, ""},
        {"a line before any MOVE_TO starts from (0, 0)",
         concat({{0x01}, cubic_point(3, 4), {0x00}, cubic_point(1, 1), {0xFF}}), 2,
         "byte 0: a line or curve before the first MOVE_TO, from (0, 0)"},
        {"an unknown code", concat({{0x00}, cubic_point(1, 2), {0x02, 0xFF}}), 1,
         "byte 5: unknown drawing code 2"},
        {"points cut short", concat({{0x00}, cubic_point(1, 2), {0x03}, cubic_point(1, 1)}), 1,
         "byte 5: the glyph ends inside a drawing code's points"},
        {"no END_GLYPH", concat({{0x00}, cubic_point(1, 2)}), 1,
         "byte 5: the glyph ends before END_GLYPH"},
    };
    for (const auto& c : cases) {
        const tarven::core::CubicGlyph glyph = tarven::core::read_cubic_glyph(c.glyph);
        EXPECT_EQ(glyph.steps.size(), c.steps) << c.name;
        EXPECT_EQ(glyph.fault, c.fault) << c.name;
    }
}

} // namespace
