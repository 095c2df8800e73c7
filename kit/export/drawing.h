// One glyph's drawing as contours in grid units, read from its outline
// stream: LINEAR_OUTLINE polylines as open contours, CUBIC_OUTLINE drawing
// codes as closed contours of lines and cubic curves. What a glyph holds
// beyond its contours is counted, so that each format can say what it leaves
// out.
#pragma once

#include "font.h"
#include "library.h"
#include "shape.h"
#include "sheet.h"

#include <string>
#include <vector>

namespace kit {

struct DrawnSegment {
    bool curve = false;
    GridPoint control[2]; // a curve's control points
    GridPoint end;
};

struct DrawnContour {
    bool closed = false; // CUBIC_OUTLINE: closed back to start
    GridPoint start;
    std::vector<DrawnSegment> segments;
};

struct GlyphDrawing {
    std::vector<DrawnContour> contours;
    bool no_bytes = false;    // the glyph is 0 bytes long: an empty code slot
    int marks = 0;            // MARK codes, which draw nothing
    bool from_origin = false; // a line or curve before the first MOVE_TO, drawn from (0, 0)
    int bytes_behind_end = 0; // behind the terminating count or END_GLYPH
    bool off_grid = false;    // a point outside the grid
    std::string damage;       // why the stream cannot be read to its end; empty when it can
    InkSpan ink;              // where the ink lies across, curves' extremes included
};

// The drawing of one glyph of a LINEAR_OUTLINE or CUBIC_OUTLINE font.
GlyphDrawing draw_glyph(tarven::FontType type, const Bytes& glyph, int width, int height);

} // namespace kit
