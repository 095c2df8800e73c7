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
// open, whatever their ends; cubic contours are closed.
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
        return true;
    }
    bool line_to(GridPoint p) override {
        DrawnSegment segment;
        segment.end = p;
        note(p);
        drawing_.contours.back().segments.push_back(segment);
        return true;
    }
    bool cubic_to(GridPoint c0, GridPoint c1, GridPoint end) override {
        DrawnSegment segment;
        segment.curve = true;
        segment.control[0] = c0;
        segment.control[1] = c1;
        segment.end = end;
        note(c0);
        note(c1);
        note(end);
        drawing_.contours.back().segments.push_back(segment);
        return true;
    }
    bool end_contour(bool) override { return true; }

  private:
    void note(const GridPoint& p) {
        drawing_.off_grid = drawing_.off_grid || !on_grid(p, width_, height_);
    }

    GlyphDrawing& drawing_;
    bool closed_;
    int width_;
    int height_;
};

} // namespace

GlyphDrawing draw_glyph(tarven::FontType type, const Bytes& glyph, int width, int height) {
    GlyphDrawing drawing;
    if (is_empty_glyph(glyph)) {
        drawing.no_bytes = true;
        return drawing;
    }
    DrawingPen pen(drawing, type == tarven::CUBIC_OUTLINE, width, height);
    if (std::optional<Error> fault = tarven::core::draw_glyph(type, glyph, pen)) {
        drawing.contours.clear();
        drawing.damage = fault->message;
        return drawing;
    }
    // What the drawing leaves out, by the same readers.
    if (type == tarven::LINEAR_OUTLINE) {
        drawing.bytes_behind_end = static_cast<int>(glyph.size()) - read_linear_glyph(glyph).end;
    } else {
        const CubicGlyph read = read_cubic_glyph(glyph);
        drawing.marks = read.marks;
        drawing.from_origin = read.starts_without_move;
        drawing.bytes_behind_end = static_cast<int>(glyph.size()) - read.end;
    }
    return drawing;
}

InkSpan ink_span(const GlyphDrawing& drawing) {
    InkSpan span;
    for (const DrawnContour& contour : drawing.contours) {
        double current = contour.start.x;
        span.add(current);
        for (const DrawnSegment& segment : contour.segments) {
            if (segment.curve) {
                add_curve(current, segment.control[0].x, segment.control[1].x, segment.end.x, span);
            } else {
                span.add(segment.end.x);
            }
            current = segment.end.x;
        }
    }
    return span;
}

} // namespace kit
