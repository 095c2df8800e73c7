// Glyph shapes on their way from a source font to a glyph stream: contours
// of line, quadratic and cubic segments in a design space whose y grows
// downward, fitted onto the font's grid, then written as LINEAR_OUTLINE
// polylines or CUBIC_OUTLINE drawing codes.
#pragma once

#include "library.h"
#include "outline.h"

#include <vector>

namespace kit {

struct Point {
    double x = 0;
    double y = 0;
};

enum class SegmentKind { LINE, QUADRATIC, CUBIC };

// A segment from the end of the one before it (or the contour's start) to
// `end`; a QUADRATIC uses control[0], a CUBIC control[0] and control[1].
struct Segment {
    SegmentKind kind = SegmentKind::LINE;
    Point control[2];
    Point end;
};

// A contour of a filled outline, or an open stroke.
struct Contour {
    Point start;
    std::vector<Segment> segments;
};

using Shape = std::vector<Contour>;

// An axis-aligned box of the design space; empty until a point is added.
struct Box {
    bool empty = true;
    Point min;
    Point max;
    void add(Point p);
    void add(const Shape& shape); // every point, control points included
};

// The map from design space onto a grid: grid = (p - origin) * scale + offset.
struct Fit {
    int width = 1;
    int height = 1;
    double scale = 1;
    Point origin;
    Point offset;
    Point apply(Point p) const;
};

// The largest uniform scale that puts `box` on a width x height grid, the box
// centred on whole grid positions. An empty box, or one of no extent, keeps
// scale 1 on the axes it has no extent on.
Fit fit_box(const Box& box, int width, int height);

// `shape` with every point mapped by `fit` (not rounded).
Shape apply_fit(const Shape& shape, const Fit& fit);

// The nearest grid position, kept inside the grid.
GridPoint round_to_grid(Point p, int width, int height);

// The LINEAR_OUTLINE stream of `polylines` (write_linear_glyph). A
// BAD_SOURCE error naming `code` when it would pass 16384 bytes.
Result<Bytes> encode_linear_glyph(int code, const std::vector<Polyline>& polylines);

// The CUBIC_OUTLINE stream of a shape given in grid units: MOVE_TO for each
// contour, LINE_TO for lines, CURVE_TO for cubics, quadratics raised to the
// cubic of the same curve before rounding, END_GLYPH, drawn through the
// format library's glyph builder.
// Segments that round to nothing are left out, and contours left with no
// segment. A BAD_SOURCE error naming `code` when the stream would pass 16384
// bytes.
Result<Bytes> encode_cubic_glyph(int code, const Shape& grid_shape, int width, int height);

// Polylines of a shape given in grid units: curves are cut into chords that
// stay within `tolerance` grid units of the curve, then every point is
// rounded; repeated points are dropped.
std::vector<Polyline> flatten_shape(const Shape& grid_shape, double tolerance, int width,
                                    int height);

} // namespace kit
