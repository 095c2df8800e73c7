// The glyph writers of the importers: a glyph may take 16384 bytes, one more
// is an error naming the code, never a shortened glyph.
#include "shape.h"

#include <gtest/gtest.h>

namespace {

using kit::Contour;
using kit::GridPoint;
using kit::Point;
using kit::Polyline;
using kit::Segment;
using kit::SegmentKind;

// `count` one-point polylines take 4 bytes each, and the terminator 2.
std::vector<Polyline> dots(int count) {
    std::vector<Polyline> out;
    for (int k = 0; k < count; ++k) {
        out.push_back(Polyline{GridPoint{k % 200, k / 200}});
    }
    return out;
}

TEST(ImportLimits, LinearGlyphMayFillTheBufferExactly) {
    // 4094 dots, a polyline of two points and the terminator: 16384 bytes.
    std::vector<Polyline> polylines = dots(4094);
    polylines.push_back(Polyline{{1, 1}, {2, 2}});
    const kit::Result<kit::Bytes> one_short = kit::encode_linear_glyph(65, polylines);
    ASSERT_TRUE(one_short.ok());
    EXPECT_EQ(one_short.value().size(), 16384u);
    EXPECT_EQ(one_short.value()[16382], 0);
    EXPECT_EQ(one_short.value()[16383], 0);
}

TEST(ImportLimits, LinearGlyphPastTheBufferIsAnErrorNamingTheCode) {
    std::vector<Polyline> polylines = dots(4094);
    polylines.push_back(Polyline{{1, 1}, {2, 2}, {3, 3}});
    const kit::Result<kit::Bytes> glyph = kit::encode_linear_glyph(300, polylines);
    ASSERT_FALSE(glyph.ok());
    EXPECT_EQ(glyph.error().kind, kit::ErrorKind::BAD_SOURCE);
    EXPECT_NE(glyph.error().message.find("code 300"), std::string::npos) << glyph.error().message;
    EXPECT_NE(glyph.error().message.find("16386"), std::string::npos) << glyph.error().message;
}

// Squares of 4 lines: MOVE_TO and four LINE_TO take 25 bytes, END_GLYPH 1.
kit::Shape squares(int count) {
    kit::Shape shape;
    for (int k = 0; k < count; ++k) {
        const double x = k % 50 * 4;
        const double y = k / 50 % 50 * 4;
        Contour contour;
        contour.start = Point{x, y};
        for (const Point& p :
             {Point{x + 2, y}, Point{x + 2, y + 2}, Point{x, y + 2}, Point{x, y}}) {
            Segment segment;
            segment.kind = SegmentKind::LINE;
            segment.end = p;
            contour.segments.push_back(segment);
        }
        shape.push_back(contour);
    }
    return shape;
}

TEST(ImportLimits, CubicGlyphSizeIsCheckedAgainstTheBuffer) {
    // 655 squares: 16376 bytes.
    const kit::Result<kit::Bytes> fits = kit::encode_cubic_glyph(66, squares(655), 256, 256);
    ASSERT_TRUE(fits.ok());
    EXPECT_EQ(fits.value().size(), 16376u);
    EXPECT_EQ(fits.value().back(), tarven::END_GLYPH);
    // 656 squares: 16401 bytes.
    const kit::Result<kit::Bytes> too_long = kit::encode_cubic_glyph(1234, squares(656), 256, 256);
    ASSERT_FALSE(too_long.ok());
    EXPECT_NE(too_long.error().message.find("code 1234"), std::string::npos)
        << too_long.error().message;
}

// Points beyond the grid's edge are pulled onto it, and segments that round
// to nothing are left out, so a stream never carries an off-grid point.
TEST(ImportLimits, CubicPointsStayOnTheGrid) {
    Contour contour;
    contour.start = Point{-0.4, 9.6};
    Segment far;
    far.kind = SegmentKind::QUADRATIC;
    far.control[0] = Point{12.0, -9.0}; // cubic controls near (7.9, -2.8), (11.1, -2.8)
    far.end = Point{9.4, 9.49};
    Segment none;
    none.kind = SegmentKind::LINE;
    none.end = Point{9.2, 9.3}; // rounds onto the current point
    contour.segments = {far, none};
    const kit::Result<kit::Bytes> glyph = kit::encode_cubic_glyph(1, kit::Shape{contour}, 10, 10);
    ASSERT_TRUE(glyph.ok());
    // MOVE_TO (0, 9); CURVE_TO (8, 0) (9, 0) (9, 9); the line is dropped.
    const kit::Bytes expected = {
        tarven::MOVE_TO,  0, 0, 9, 0, tarven::CURVE_TO, 8, 0, 0, 0, 9, 0, 0, 0, 9, 0, 9, 0,
        tarven::END_GLYPH};
    EXPECT_EQ(glyph.value(), expected);
}

} // namespace
