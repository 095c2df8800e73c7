// Reading glyph streams back for drawing: the packer's rules for where a
// glyph stops meaning anything, and the fault named where it stops early.
#include "core_support.h"
#include "outline.h"

#include <gtest/gtest.h>

namespace {

using tarven::core::Bytes;
using tarven::core::GridPoint;

// A linear glyph is a 16-bit count, low byte first, then that many points of one x and one y byte,
// and so on until a count of 0. In the first case 0x02 0x00 announces (1, 2) and (3, 4), and the
// 0xAB behind the zero count is neither drawn nor a fault. A fault gives the offset where the
// unreadable part starts: byte 2 for the points behind the first count, byte 4 for the count that
// follows a polyline of one point.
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
        // The polylines are compared in the faulty cases too, since what was read before the fault
        // must survive it: 5 of 6 point bytes still give two whole points.
        EXPECT_EQ(glyph.polylines, c.polylines) << c.name;
        EXPECT_EQ(glyph.fault, c.fault) << c.name;
    }
}

// Each point takes 4 bytes, so the code behind a first MOVE_TO sits at byte 1 + 4 = 5. Points cut
// short are reported at their code, not at the end of the glyph. A line before the first MOVE_TO
// is a fault that does not stop the reading, so both steps of that glyph are counted.
TEST(GlyphReader, DrawingCodesAsThePackerReadsThem) {
    using core_test::concat;
    using core_test::cubic_point;
    const struct {
        const char* name;
        Bytes glyph;
        // MARK and END_GLYPH add no step: the contour case holds the codes 0x00, 0xFE, 0x01 and
        // 0xFF but gives 2.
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

// Writes each pen call as text: "M x,y", "L x,y", "C x,y x,y x,y", "E open|closed".
class TextPen final : public tarven::core::Pen {
  public:
    std::string calls;
    bool move_to(GridPoint p) override { return put("M " + text(p)); }
    bool line_to(GridPoint p) override { return put("L " + text(p)); }
    bool cubic_to(GridPoint c0, GridPoint c1, GridPoint end) override {
        return put("C " + text(c0) + " " + text(c1) + " " + text(end));
    }
    bool end_contour(bool closed) override { return put(closed ? "E closed" : "E open"); }

  private:
    static std::string text(GridPoint p) { return std::to_string(p.x) + "," + std::to_string(p.y); }
    // The separator goes only between calls, so a pen that was never called leaves an empty
    // string.
    bool put(const std::string& call) {
        calls += (calls.empty() ? "" : "; ") + call;
        return true;
    }
};

// The one walk draws what reads, a damaged glyph up to its damage, with the
// fault the readers name; draw_glyph draws a glyph only when it reads whole.
TEST(GlyphReader, TheWalkDrawsWhatReadsAndDrawGlyphOnlyAWholeGlyph) {
    using core_test::concat;
    using core_test::cubic_point;
    // A contour is closed when its last point meets its first, as in 1,2 to 3,4 to 1,2, but a lone
    // point stays open. In the third case the line at byte 0 is already a fault, yet the unknown
    // code at byte 1 + 4 + 1 + 12 = 18 takes its place in the result.
    const struct {
        const char* name;
        tarven::FontType type;
        Bytes glyph;
        const char* calls;
        bool whole;
        const char* fault;
    } cases[] = {
        {"a stroke that comes back is closed, a lone point is a contour",
         tarven::LINEAR_OUTLINE,
         {0x03, 0x00, 1, 2, 3, 4, 1, 2, 0x01, 0x00, 5, 6, 0x00, 0x00},
         "M 1,2; L 3,4; L 1,2; E closed; M 5,6; E open",
         true,
         ""},
        {"a polyline cut short is drawn to its last whole point",
         tarven::LINEAR_OUTLINE,
         {0x03, 0x00, 1, 2, 3, 4, 5},
         "M 1,2; L 3,4; E open",
         false,
         "byte 2: the glyph ends inside a polyline of 3 points"},
        {"a line before any MOVE_TO starts at (0, 0); a later fault is the one named",
         tarven::CUBIC_OUTLINE,
         concat({{0x01},
                 cubic_point(3, 4),
                 {0x03},
                 cubic_point(5, 6),
                 cubic_point(7, 8),
                 cubic_point(0, 0),
                 {0x02}}),
         "M 0,0; L 3,4; C 5,6 7,8 0,0; E closed", false, "byte 18: unknown drawing code 2"},
        {"MARK draws nothing and each MOVE_TO ends the contour before", tarven::CUBIC_OUTLINE,
         concat({{0x00},
                 cubic_point(1, 2),
                 {0xFE, 0x01},
                 cubic_point(3, 4),
                 {0x00},
                 cubic_point(9, 9),
                 {0xFF}}),
         "M 1,2; L 3,4; E open; M 9,9; E open", true, ""},
    };
    for (const auto& c : cases) {
        TextPen walked;
        const tarven::core::GlyphReading reading =
            tarven::core::walk_glyph(c.type, c.glyph, walked);
        EXPECT_EQ(walked.calls, c.calls) << c.name;
        EXPECT_EQ(reading.whole, c.whole) << c.name;
        EXPECT_EQ(reading.fault, c.fault) << c.name;
        TextPen drawn;
        const std::optional<tarven::core::Error> fault =
            tarven::core::draw_glyph(c.type, c.glyph, drawn);
        // For a damaged glyph not one call may reach the pen, so draw_glyph has to know that the
        // glyph reads whole before it draws the first point.
        EXPECT_EQ(drawn.calls, c.whole ? c.calls : "") << c.name;
        // An empty optional means the glyph was drawn; otherwise the message is the walk's fault,
        // word for word.
        EXPECT_EQ(fault ? fault->message : "", c.whole ? "" : c.fault) << c.name;
    }
}

} // namespace
