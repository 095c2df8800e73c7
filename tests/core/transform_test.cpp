// Glyph stream transforms: the packer's packed-stream forms, and the way back.
#include "core_support.h"
#include "forms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

namespace {

using core_test::concat;
using core_test::cubic_point;
using tarven::CUBIC_OUTLINE;
using tarven::CUBIC_OUTLINE_NEW;
using tarven::LINEAR_OUTLINE;
using tarven::core::Bytes;
using tarven::core::Grid;

// One row of the forward tables. The grid's type selects which transform runs and its width and
// height set the wrap of each axis. A row checks either `form` or `fault`, so the rows that expect
// a fault leave `form` as an empty list, which is not compared.
struct ForwardCase {
    const char* name;
    Grid grid;
    Bytes glyph;
    Bytes form;        // expected, when `fault` is empty
    const char* fault; // expected start of the error message
};

// Runs one row with glyph index 0. The ASSERT macros leave this helper and not the calling test,
// so one bad row does not hide the rows behind it. They also guard the accesses: error() is read
// after ok() was seen to be false, value() after it was seen to be true.
void check_forward(const ForwardCase& c) {
    const tarven::core::Result<Bytes> form = tarven::core::forward_transform(c.grid, c.glyph, 0);
    if (*c.fault != '\0') {
        ASSERT_FALSE(form.ok()) << c.name;
        EXPECT_EQ(form.error().kind, tarven::core::ErrorKind::BAD_GLYPH) << c.name;
        // rfind with position 0 can match at the start alone, so this is a prefix test: the
        // message may go on with details behind `fault` without breaking the row.
        EXPECT_EQ(form.error().message.rfind(c.fault, 0), 0u)
            << c.name << ": " << form.error().message;
        return;
    }
    ASSERT_TRUE(form.ok()) << c.name << ": " << form.error().message;
    EXPECT_EQ(form.value(), c.form) << c.name;
}

// Linear streams are polylines, each a 16-bit little-endian count and that many points of two
// bytes, up to a count of 0. The first point of a polyline stays absolute; each later one becomes
// its difference from the point before, plus the axis size when negative.
TEST(ForwardTransform, LinearPolylines) {
    const Grid g{LINEAR_OUTLINE, 64, 48};
    // In the worked example (10,20), (30,5), (4,40) becomes 10 20, then 20 and 5 - 20 + 48 = 33
    // (0x21), then 4 - 30 + 64 = 38 (0x26) and 35 (0x23). On width 256, 10 - 200 + 256 = 66
    // (0x42). Off the grid, 100 - 10 = 90 (0x5A) is kept although it exceeds the width 64; a true
    // modulus would give 26.
    const ForwardCase cases[] = {
        {"worked example",
         g,
         {0x03, 0x00, 0x0A, 0x14, 0x1E, 0x05, 0x04, 0x28, 0x02, 0x00, 0x32, 0x2F, 0x00, 0x00, 0x00,
          0x00},
         {0x03, 0x00, 0x0A, 0x14, 0x14, 0x21, 0x26, 0x23, 0x02, 0x00, 0x32, 0x2F, 0x0E, 0x01, 0x00,
          0x00},
         ""},
        {"terminator alone", g, {0x00, 0x00}, {0x00, 0x00}, ""},
        {"one point stays absolute, a repeated point gives 0 0",
         g,
         {0x01, 0x00, 0x3F, 0x2F, 0x02, 0x00, 0x05, 0x06, 0x05, 0x06, 0x00, 0x00},
         {0x01, 0x00, 0x3F, 0x2F, 0x02, 0x00, 0x05, 0x06, 0x00, 0x00, 0x00, 0x00},
         ""},
        {"width 256 is the plain difference mod 256",
         {LINEAR_OUTLINE, 256, 1},
         {0x02, 0x00, 0xC8, 0x00, 0x0A, 0x00, 0x00, 0x00},
         {0x02, 0x00, 0xC8, 0x00, 0x42, 0x00, 0x00, 0x00},
         ""},
        {"bytes behind the terminator are kept",
         g,
         {0x00, 0x00, 0xAB, 0xCD, 0xEF},
         {0x00, 0x00, 0xAB, 0xCD, 0xEF},
         ""},
        {"off the grid the rule's low byte, not (c - p) mod S",
         g,
         {0x02, 0x00, 0x0A, 0x00, 0x64, 0x00, 0x00, 0x00},
         {0x02, 0x00, 0x0A, 0x00, 0x5A, 0x00, 0x00, 0x00},
         ""},
        {"a point cut short by the end stays as it is",
         g,
         {0x03, 0x00, 0x0A, 0x0A, 0x0B, 0x0C, 0x0D},
         {0x03, 0x00, 0x0A, 0x0A, 0x01, 0x02, 0x0D},
         ""},
        {"a negative count ends the walk",
         g,
         {0xFF, 0xFF, 0x01, 0x02, 0x03, 0x04},
         {0xFF, 0xFF, 0x01, 0x02, 0x03, 0x04},
         ""},
        {"empty", g, {}, {}, ""},
    };
    for (const ForwardCase& c : cases) {
        check_forward(c);
    }
}

// Cubic outline points take four bytes, two for each coordinate, and shrink to two in the form.
// Unlike linear glyphs, a point off the grid is an error here, and so is a stream that does not
// end properly, except for the empty one.
TEST(ForwardTransform, CubicDrawingCodes) {
    const Grid g{CUBIC_OUTLINE, 64, 48};
    // In the worked example the current point moves along with each point of a curve: from (30,5)
    // the three points give 10 5, then 20 20, then 5 - 60 + 64 = 9 and 47 - 30 = 17 (0x11). After
    // the second MOVE_TO to (2,3), the line to (1,3) gives 1 - 2 + 64 = 63 (0x3F) and 0, which
    // shows that the differences start again from the new point.
    const ForwardCase cases[] = {
        {"worked example",
         g,
         concat({{0x00},
                 cubic_point(10, 20),
                 {0x01},
                 cubic_point(30, 5),
                 {0x03},
                 cubic_point(40, 10),
                 cubic_point(60, 30),
                 cubic_point(5, 47),
                 {0xFE, 0xFF}}),
         {0x00, 0x0A, 0x14, 0x01, 0x14, 0x21, 0x03, 0x0A, 0x05, 0x14, 0x14, 0x09, 0x11, 0xFE, 0xFF},
         ""},
        {"MOVE_TO (0,0) and END_GLYPH",
         g,
         concat({{0x00}, cubic_point(0, 0), {0xFF}}),
         {0x00, 0x00, 0x00, 0xFF},
         ""},
        {"bytes behind END_GLYPH are dropped", g, {0xFF, 0x01, 0x02}, {0xFF}, ""},
        {"MARK leaves the current point alone",
         g,
         concat({{0x00},
                 cubic_point(1, 1),
                 {0x01},
                 cubic_point(5, 5),
                 {0xFE, 0x01},
                 cubic_point(6, 7),
                 {0xFF}}),
         {0x00, 0x01, 0x01, 0x01, 0x04, 0x04, 0xFE, 0x01, 0x01, 0x02, 0xFF},
         ""},
        {"a second MOVE_TO is absolute again",
         g,
         concat({{0x00},
                 cubic_point(9, 9),
                 {0x00},
                 cubic_point(2, 3),
                 {0x01},
                 cubic_point(1, 3),
                 {0xFF}}),
         {0x00, 0x09, 0x09, 0x00, 0x02, 0x03, 0x01, 0x3F, 0x00, 0xFF},
         ""},
        {"LINE_TO before any MOVE_TO starts at (0,0)",
         g,
         concat({{0x01}, cubic_point(3, 4), {0xFF}}),
         {0x01, 0x03, 0x04, 0xFF},
         ""},
        {"the last grid position passes",
         g,
         concat({{0x00}, cubic_point(63, 47), {0xFF}}),
         {0x00, 0x3F, 0x2F, 0xFF},
         ""},
        {"an empty code slot", g, {}, {}, ""},
        {"x = width on MOVE_TO",
         g,
         concat({{0x00}, cubic_point(64, 0), {0xFF}}),
         {},
         "Coordinates out of bounds"},
        {"x = -1 on LINE_TO",
         g,
         concat({{0x00}, cubic_point(0, 0), {0x01}, cubic_point(-1, 0), {0xFF}}),
         {},
         "Coordinates out of bounds"},
        {"y = height on the third point of CURVE_TO",
         g,
         concat({{0x03}, cubic_point(0, 0), cubic_point(0, 0), cubic_point(0, 48), {0xFF}}),
         {},
         "Coordinates out of bounds"},
        {"0x02 is no drawing code", g, {0x02, 0xFF}, {}, "Error in the input data"},
        {"no END_GLYPH", g, concat({{0x00}, cubic_point(1, 1)}), {}, "Error in the input data"},
        {"a point cut short", g, {0x00, 0x01, 0x00, 0x01}, {}, "Error in the input data"},
    };
    for (const ForwardCase& c : cases) {
        check_forward(c);
    }
}

// The new format changes each byte by two counters, one of period 17 that counts down and one of
// period 19 that counts up, both started from the glyph index. The same glyph therefore packs
// differently under another index, and the way back needs the index it was packed with.
TEST(ForwardTransform, NewFormatCountersRunFromTheGlyphIndex) {
    // The 1x1 grid shows that this type takes no notice of the grid: random bytes pass, whatever
    // coordinates they would make.
    const Grid g{CUBIC_OUTLINE_NEW, 1, 1};
    core_test::Random random(3);
    const Bytes glyph = core_test::random_bytes(random, 400);
    auto form = [&](int index) { return tarven::core::forward_transform(g, glyph, index).value(); };
    // The expected byte worked out apart from the library, for counter values a and c: subtract c
    // modulo 256, xor with both table entries, add a. The last sum can exceed 255, and the cast
    // keeps its low byte.
    const auto at = [](std::uint8_t b, int a, int c) {
        return static_cast<std::uint8_t>(
            (((b - c) & 0xFF) ^ tarven::scramble_table_a[a] ^ tarven::scramble_table_b[c]) + a);
    };
    EXPECT_EQ(form(0).size(), glyph.size());
    EXPECT_EQ(form(0)[0], at(glyph[0], 0, 0));
    EXPECT_EQ(form(0)[1], at(glyph[1], 16, 1)); // counter_a passes from 0 to 16
    // Index 17 is a whole period of the first counter, which starts at 0 again, while the second
    // starts at 17. Two bytes on, the first has gone 0, 16, 15 and the second 17, 18, 0.
    EXPECT_EQ(form(17)[0], at(glyph[0], 0, 17));
    EXPECT_EQ(form(17)[2], at(glyph[2], 15, 0)); // counter_b passes from 18 to 0
    // 323 = 17 * 19 is the first index above 0 at which both counters are back at their start, so
    // the whole form repeats.
    EXPECT_EQ(form(323), form(0));
    EXPECT_NE(form(1), form(0));
    EXPECT_TRUE(tarven::core::forward_transform(g, {}, 5).value().empty());
}

// Forward and back with the same grid and index must be the identity. The one loss is in cubic
// glyphs, where the forward way drops what stands behind END_GLYPH, so the original is cut there
// before it is compared. Forms made by the forward way from these glyphs must not be reported as
// off the grid either.
TEST(InverseTransform, GivesRandomGlyphsOfEveryTypeBack) {
    for (tarven::FontType type : {LINEAR_OUTLINE, CUBIC_OUTLINE, CUBIC_OUTLINE_NEW}) {
        for (std::uint32_t seed = 1; seed <= 20; ++seed) {
            const tarven::core::OutlineFont font = core_test::random_font(type, seed, 30, true);
            const Grid grid{type, font.width, font.height};
            for (std::size_t k = 0; k < font.glyphs.size(); ++k) {
                const int index = static_cast<int>(k);
                const Bytes form =
                    tarven::core::forward_transform(grid, font.glyphs[k], index).value();
                const tarven::core::Result<tarven::core::InverseGlyph> back =
                    tarven::core::inverse_transform(grid, form, index);
                ASSERT_TRUE(back.ok()) << back.error().message;
                const Bytes original = type == CUBIC_OUTLINE
                                           ? core_test::cut_after_end_glyph(font.glyphs[k])
                                           : font.glyphs[k];
                EXPECT_EQ(back.value().glyph, original) << type << " " << seed << " " << k;
                EXPECT_FALSE(back.value().off_grid);
            }
        }
    }
}

// The quick ways back give what the general walk gives, for forms the packer
// makes and for any other: glyphs of 0 to 16384 bytes of every type on
// grids of 1 to 256, with bytes changed, cut off, appended or random.
TEST(InverseTransform, QuickWaysGiveWhatTheGeneralWalkGives) {
    core_test::Random random(91);
    for (tarven::FontType type : {LINEAR_OUTLINE, CUBIC_OUTLINE, CUBIC_OUTLINE_NEW}) {
        for (std::uint32_t seed = 1; seed <= 12; ++seed) {
            // Seeds 41 to 52, apart from the seeds 1 to 20 of the test above.
            const tarven::core::OutlineFont font =
                core_test::random_font(type, seed + 40, 40, true);
            const Grid grid{type, font.width, font.height};
            for (std::size_t k = 0; k < font.glyphs.size(); ++k) {
                // An offset of up to 999 starts the counters of the new format at many different
                // places. The forward way and both ways back must share this one index.
                const int index = static_cast<int>(k) + random.below(1000);
                Bytes form = tarven::core::forward_transform(grid, font.glyphs[k], index).value();
                // Values 4 to 6 fall to the default, so about three forms in seven stay as the
                // packer makes them and the rest are damaged in one of four ways.
                switch (random.below(7)) {
                case 0: // a byte changed
                    // An empty form has no byte to change, and the random position below needs a
                    // size above 0.
                    if (!form.empty()) {
                        form[random.below(static_cast<int>(form.size()))] =
                            static_cast<std::uint8_t>(random.next());
                    }
                    break;
                case 1: // cut off
                    // The + 1 lets the new length be anything from 0 up to the whole form, so both
                    // the empty form and the uncut one can come up.
                    form.resize(
                        static_cast<std::size_t>(random.below(static_cast<int>(form.size()) + 1)));
                    break;
                case 2: // bytes behind
                    for (int extra = 1 + random.below(9); extra > 0; --extra) {
                        form.push_back(static_cast<std::uint8_t>(random.next()));
                    }
                    break;
                case 3: // random bytes up to the longest glyph
                    // Half of these are shorter than 64 bytes, the other half within 15 bytes of
                    // the longest glyph, so that both ways meet the limit of the buffer and the
                    // short ends.
                    form = core_test::random_bytes(random, random.below(2) == 0
                                                               ? random.below(64)
                                                               : tarven::GLYPH_BUFFER_SIZE -
                                                                     random.below(16));
                    break;
                default:
                    break;
                }
                tarven::core::InverseGlyph quick;
                tarven::core::InverseGlyph general;
                const std::optional<tarven::core::Error> quick_fault =
                    tarven::core::inverse_transform(grid, form, index, quick);
                const std::optional<tarven::core::Error> general_fault =
                    tarven::core::inverse_transform_by_items(grid, form, index, general);
                // Has to be an ASSERT: the branch below looks at general_fault alone and then
                // reads quick_fault, which must hold an error as well.
                ASSERT_EQ(quick_fault.has_value(), general_fault.has_value())
                    << type << " " << seed << " " << k;
                if (general_fault) {
                    EXPECT_EQ(quick_fault->message, general_fault->message);
                    // After a fault the messages alone are compared; what the two ways left in
                    // their outputs is not looked at here.
                    continue;
                }
                EXPECT_EQ(quick.glyph, general.glyph) << type << " " << seed << " " << k;
                EXPECT_EQ(quick.off_grid, general.off_grid);
                EXPECT_EQ(quick.not_reproducible, general.not_reproducible);
            }
        }
    }
}

// Long glyphs, whose walks back run many points and codes at a time: linear
// polylines of every count from 1 to 12 side by side, cubic glyphs up to the
// longest outline stream, on grids whose sums wrap around often and seldom;
// each given back whole, as the general walk gives it. Then one difference
// or point off the grid at every place of the walk, which the quick ways
// must see as the general walk does.
TEST(InverseTransform, LongGlyphsComeBackAsTheGeneralWalkGivesThem) {
    core_test::Random random(17);
    // Runs both ways back on one form and compares faults, glyphs and flags. The glyphs are
    // compared even after a fault, so both ways must also leave the same partial result. The quick
    // result is returned for callers that know the original glyph; for damaged forms the agreement
    // of the two is the whole check.
    const auto both_ways = [](const Grid& grid, const Bytes& form, const std::string& label) {
        tarven::core::InverseGlyph quick;
        tarven::core::InverseGlyph general;
        const std::optional<tarven::core::Error> quick_fault =
            tarven::core::inverse_transform(grid, form, 3, quick);
        const std::optional<tarven::core::Error> general_fault =
            tarven::core::inverse_transform_by_items(grid, form, 3, general);
        EXPECT_EQ(quick_fault.has_value(), general_fault.has_value()) << label;
        if (quick_fault && general_fault) {
            EXPECT_EQ(quick_fault->message, general_fault->message) << label;
        }
        EXPECT_EQ(quick.glyph, general.glyph) << label;
        EXPECT_EQ(quick.off_grid, general.off_grid) << label;
        EXPECT_EQ(quick.not_reproducible, general.not_reproducible) << label;
        return quick;
    };
    for (const auto& [width, height] :
         {std::pair{1, 1}, {3, 5}, {200, 17}, {255, 256}, {256, 256}}) {
        const std::string on = " on " + std::to_string(width) + "x" + std::to_string(height);
        const Grid linear{LINEAR_OUTLINE, width, height};
        Bytes polylines;
        for (int count = 1; count <= 12; ++count) {
            tarven::core::append_u16(polylines, static_cast<std::uint16_t>(count));
            for (int i = 0; i < count; ++i) {
                polylines.push_back(static_cast<std::uint8_t>(random.below(width)));
                polylines.push_back(static_cast<std::uint8_t>(random.below(height)));
            }
        }
        tarven::core::append_u16(polylines, 0);
        const Bytes linear_form = tarven::core::forward_transform(linear, polylines, 3).value();
        EXPECT_EQ(both_ways(linear, linear_form, "polylines" + on).glyph, polylines) << on;
        for (std::size_t at = 0; at < linear_form.size(); ++at) {
            Bytes off = linear_form;
            // 255, 254 and 253 are off both axes of the smaller grids. With a side of 256 the
            // value is 255, off the grid only on the x axis of 255x256. On the low byte of a count
            // it asks for at least 253 points, more than the 182 bytes of the form can hold; on
            // the high byte it makes the count negative.
            off[at] =
                static_cast<std::uint8_t>(std::max(width, height) == 256 ? 255 : 255 - at % 3);
            both_ways(linear, off, "polylines, byte " + std::to_string(at) + " changed" + on);
        }

        const Grid cubic{CUBIC_OUTLINE, width, height};
        for (int length : {40, 300, tarven::GLYPH_BUFFER_SIZE - 13, tarven::GLYPH_BUFFER_SIZE - 1,
                           tarven::GLYPH_BUFFER_SIZE}) {
            // Starting on the last row makes any y difference other than 0 in a line or curve that
            // follows wrap at once.
            Bytes glyph = concat({{tarven::MOVE_TO}, cubic_point(0, height - 1)});
            static const std::uint8_t choice[] = {tarven::MOVE_TO,  tarven::LINE_TO,
                                                  tarven::LINE_TO,  tarven::CURVE_TO,
                                                  tarven::CURVE_TO, tarven::MARK};
            for (;;) {
                const std::uint8_t code = choice[random.below(6)];
                // LINE_TO is 1 and CURVE_TO is 3, so the code is also its number of points;
                // MOVE_TO is 0 but carries one point, and MARK carries none.
                const int points = code == tarven::MARK ? 0 : code == tarven::MOVE_TO ? 1 : code;
                // Room is needed for the code, four bytes a point and the END_GLYPH. The first
                // code that does not fit ends the loop, and MARKs fill the rest, so the glyph has
                // exactly `length` bytes. For 40, a glyph of 31 bytes that draws a curve stops,
                // since 31 + 13 + 1 = 45, and gets 8 MARKs and the END_GLYPH.
                if (glyph.size() + 1 + 4 * static_cast<std::size_t>(points) + 1 >
                    static_cast<std::size_t>(length)) {
                    break;
                }
                glyph.push_back(code);
                for (int i = 0; i < points; ++i) {
                    const Bytes point = cubic_point(random.below(width), random.below(height));
                    glyph.insert(glyph.end(), point.begin(), point.end());
                }
            }
            while (glyph.size() + 1 < static_cast<std::size_t>(length)) {
                glyph.push_back(tarven::MARK);
            }
            glyph.push_back(tarven::END_GLYPH);
            const std::string label = std::to_string(glyph.size()) + " cubic bytes" + on;
            const Bytes cubic_form = tarven::core::forward_transform(cubic, glyph, 3).value();
            EXPECT_EQ(both_ways(cubic, cubic_form, label).glyph, glyph) << label;
            // Changing each byte in turn walks the whole form twice per byte, a cost that grows
            // with the square of the length, so it is left to the glyphs of 40 and 300 bytes.
            if (length > 300) {
                continue;
            }
            for (std::size_t at = 0; at < cubic_form.size(); ++at) {
                Bytes off = cubic_form;
                // In the place of a code, 255 is an END_GLYPH that comes too early, while 0xFD is
                // none of the codes used here. In the place of a coordinate, 255 is off the
                // smaller grids; 0xFD lies on both grids with a side of 256, so there it only
                // shifts the points that follow.
                off[at] = static_cast<std::uint8_t>(std::max(width, height) == 256 ? 0xFD : 255);
                both_ways(cubic, off, label + ", byte " + std::to_string(at) + " changed");
            }
        }
    }
}

// Linear forms are not refused for coordinates off the grid; the way back reports them by flags
// instead. Packing the result again shows whether not_reproducible tells the truth: the form must
// come back exactly when the flag is clear.
TEST(InverseTransform, SaysWhenLinearCoordinatesWereOffTheGrid) {
    struct Case {
        const char* name;
        Grid grid;
        Bytes form;
        bool off_grid;
        bool reproducible;
    };
    // In the second case 70 + 4 - 64 = 10, and 10 - 70 + 64 gives 4 again. In the third the rule
    // gives 10 + 70 - 64 = 16, whose difference is 6, so 80 is taken, off the grid but exact. In
    // the last, bytes from 128 up give differences 0 to 127 and those below give 129 to 255 or 0,
    // so none gives 128.
    const Case cases[] = {
        {"on the grid",
         {LINEAR_OUTLINE, 64, 48},
         {0x02, 0x00, 0x3F, 0x00, 0x01, 0x2F, 0, 0},
         false,
         true},
        {"first point off the grid",
         {LINEAR_OUTLINE, 64, 48},
         {0x02, 0x00, 0x46, 0x05, 0x04, 0x00, 0, 0},
         true,
         true},
        {"a difference of S or more",
         {LINEAR_OUTLINE, 64, 48},
         {0x02, 0x00, 0x0A, 0x05, 0x46, 0x00, 0, 0},
         true,
         true},
        {"a difference that no byte gives",
         {LINEAR_OUTLINE, 1, 1},
         {0x02, 0x00, 0x80, 0x00, 0x80, 0x00, 0, 0},
         true,
         false},
    };
    for (const Case& c : cases) {
        const tarven::core::InverseGlyph back =
            tarven::core::inverse_transform(c.grid, c.form, 0).value();
        EXPECT_EQ(back.off_grid, c.off_grid) << c.name;
        EXPECT_EQ(back.not_reproducible, !c.reproducible) << c.name;
        const Bytes again = tarven::core::forward_transform(c.grid, back.glyph, 0).value();
        EXPECT_EQ(again == c.form, c.reproducible) << c.name;
    }
    // On the grid, c = p + d less S: (63, 0) then (63 + 1 - 64, 0 + 47).
    EXPECT_EQ(tarven::core::inverse_transform(cases[0].grid, cases[0].form, 0).value().glyph,
              (Bytes{0x02, 0x00, 0x3F, 0x00, 0x00, 0x2F, 0, 0}));
}

// The byte after p that gives back difference d on an axis of s positions,
// found by trying every byte: the rule's c = p + d less s where it works,
// else the smallest byte that gives d.
std::uint8_t undelta_by_trial(int p, int d, int s, bool& exact) {
    // The difference as the forward way forms it: the size is added once, and the result can still
    // be negative before its low byte is taken. With p = 128 and s = 1, c = 0 gives -127, stored
    // as 129.
    const auto delta = [s, p](int c) {
        auto difference = static_cast<std::int16_t>(c - p);
        if (difference < 0) {
            difference = static_cast<std::int16_t>(difference + s);
        }
        return difference & 0xFF;
    };
    // The mask matters off the grid: p = 255, d = 255, s = 1 gives 509, cut to 253, and 253 - 255
    // + 1 = -1 is stored as 255, which is d again.
    const int rule = (p + d >= s ? p + d - s : p + d) & 0xFF;
    if (delta(rule) == d) {
        return static_cast<std::uint8_t>(rule);
    }
    for (int c = 0; c < 256; ++c) {
        if (delta(c) == d) {
            return static_cast<std::uint8_t>(c);
        }
    }
    // `exact` is cleared here and set nowhere in this function, so the caller has to pass it in as
    // true.
    exact = false;
    return static_cast<std::uint8_t>(rule);
}

// Covers all 256 * 256 * 256 inputs, p and d off the grid included. ASSERT stops at the first
// mismatch, where EXPECT could print millions of them.
TEST(InverseTransform, UndeltaGivesWhatTryingEveryByteGives) {
    for (int s = 1; s <= 256; ++s) {
        for (int p = 0; p < 256; ++p) {
            for (int d = 0; d < 256; ++d) {
                bool exact = true;
                bool exact_by_trial = true;
                const std::uint8_t c = tarven::core::undelta(p, d, s, exact);
                ASSERT_EQ(c, undelta_by_trial(p, d, s, exact_by_trial))
                    << "p " << p << " d " << d << " s " << s;
                ASSERT_EQ(exact, exact_by_trial) << "p " << p << " d " << d << " s " << s;
            }
        }
    }
}

// A cubic form must be one the forward way could have made: points and differences below the axis
// size, known codes, whole items, and one END_GLYPH as the last byte. Each message has to name the
// fault, not merely report one.
TEST(InverseTransform, RefusesCubicFormsThePackerCannotMake) {
    const Grid g{CUBIC_OUTLINE, 64, 48};
    Bytes too_long;
    // 1300 curves take only 9101 bytes as a form but 13 bytes each as an outline. After 1260 of
    // them the glyph has 16380 bytes, and the next one passes the limit of 16384, so the fault
    // lies in the length of the output and not of the input.
    for (int i = 0; i < 1300; ++i) {
        too_long.insert(too_long.end(), {0x03, 1, 1, 1, 1, 1, 1});
    }
    too_long.push_back(0xFF);
    const struct {
        Bytes form;
        const char* fault;
    } cases[] = {
        {{0x00, 0x40, 0x00, 0xFF}, "point (64, 0) at byte 0"},
        {{0x01, 0x00, 0x30, 0xFF}, "difference (0, 48) at byte 0"},
        {{0x02, 0xFF}, "holds 0x02 where a drawing code belongs"},
        {{0x00, 0x01}, "ends inside the drawing code at byte 0"},
        {{0x00, 0x01, 0x01}, "has no END_GLYPH"},
        {{0xFF, 0xFF}, "goes on after its END_GLYPH"},
        {too_long, "grows past 16384 bytes"},
    };
    for (const auto& c : cases) {
        const tarven::core::Result<tarven::core::InverseGlyph> back =
            tarven::core::inverse_transform(g, c.form, 0);
        ASSERT_FALSE(back.ok()) << c.fault;
        EXPECT_NE(back.error().message.find(c.fault), std::string::npos) << back.error().message;
    }
}

} // namespace
