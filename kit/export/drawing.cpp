/*
 * Turns one glyph's bytes into a GlyphDrawing. draw_glyph() hands a DrawingPen to walk_glyph();
 * the pen's calls append contours and segments, test the points against the grid and pass them on
 * to an InkPen that measures the ink. The counts of what lies outside the contours are added after
 * the walk. An empty or unreadable glyph gives a drawing without contours, and no_bytes or damage
 * tells which it was.
 */
#include "drawing.h"

#include "outline.h"

#include <algorithm>
#include <cmath>

namespace kit {

namespace {

bool on_grid(const GridPoint& p, int width, int height) {
    return p.x >= 0 && p.x < width && p.y >= 0 && p.y < height;
}

// Takes the format library's drawing of a glyph as contours: strokes stay
// open, whatever their ends; cubic contours are closed. Its ink is taken on
// the way.
class DrawingPen final : public Pen {
  public:
    DrawingPen(GlyphDrawing& drawing, bool closed, int width, int height)
        : drawing_(drawing), closed_(closed), width_(width), height_(height) {}
    bool move_to(GridPoint p) override {
        DrawnContour contour;
        contour.closed = closed_;
        contour.start = p;
        note(p);
        drawing_.contours.push_back(contour);
        return ink_.move_to(p);
    }
    bool line_to(GridPoint p) override {
        DrawnSegment segment;
        segment.end = p;
        note(p);
        // back() needs a contour, so a move_to must have come before the first line or curve.
        drawing_.contours.back().segments.push_back(segment);
        return ink_.line_to(p);
    }
    bool cubic_to(GridPoint c0, GridPoint c1, GridPoint end) override {
        DrawnSegment segment;
        segment.curve = true;
        segment.control[0] = c0;
        segment.control[1] = c1;
        segment.end = end;
        // Control points count as well, so a curve can set off_grid though its ends lie on the
        // grid.
        note(c0);
        note(c1);
        note(end);
        drawing_.contours.back().segments.push_back(segment);
        return ink_.cubic_to(c0, c1, end);
    }
    // Nothing is left to do: whether a contour is closed was settled in move_to from the font's
    // type.
    bool end_contour(bool) override { return true; }
    const InkSpan& ink() const { return ink_.span; }

  private:
    void note(const GridPoint& p) {
        drawing_.off_grid = drawing_.off_grid || !on_grid(p, width_, height_);
    }

    GlyphDrawing& drawing_;
    bool closed_;
    int width_;
    int height_;
    InkPen ink_;
};

} // namespace

GlyphDrawing draw_glyph(tarven::FontType type, const Bytes& glyph, int width, int height) {
    GlyphDrawing drawing;
    if (is_empty_glyph(glyph)) {
        drawing.no_bytes = true;
        return drawing;
    }
    DrawingPen pen(drawing, type == tarven::CUBIC_OUTLINE, width, height);
    const GlyphReading reading = walk_glyph(type, glyph, pen);
    // Contours drawn before the fault are dropped with the old drawing. The values returned follow
    // the member order of GlyphDrawing, so a new member there needs its place here.
    if (!reading.whole) {
        // Nothing of a glyph that does not read is drawn.
        return GlyphDrawing{{}, false, 0, false, 0, false, reading.fault, {}};
    }
    // What the drawing leaves out.
    drawing.marks = reading.marks;
    drawing.from_origin = reading.starts_without_move;
    drawing.bytes_behind_end = static_cast<int>(glyph.size()) - reading.end;
    drawing.ink = pen.ink();
    return drawing;
}

} // namespace kit
