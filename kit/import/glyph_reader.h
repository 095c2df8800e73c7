// Reading the drawing data of one glyph stream back: LINEAR_OUTLINE
// polylines and CUBIC_OUTLINE drawing codes, with absolute coordinates, by
// the format core's readers of the two grammars and the packer's rules.
#pragma once

#include "font.h"
#include "library.h"
#include "shape.h"

#include <string>
#include <vector>

namespace kit {

struct LinearGlyph {
    std::vector<Polyline> polylines;
    std::string fault; // empty when the stream is well formed
    int end = 0;       // offset behind the terminating count, when there is one
};

// The polylines up to the terminating zero count. A stream that ends early
// or holds a negative count keeps what came before and says so in `fault`;
// of a polyline that the end cuts short, the points wholly within the glyph
// are kept, as the packer converts them.
LinearGlyph read_linear_glyph(const Bytes& glyph);

struct DrawingStep {
    tarven::DrawingCode code = tarven::MOVE_TO;
    GridPoint points[3]; // MOVE_TO, LINE_TO: points[0]; CURVE_TO: all three
};

struct CubicGlyph {
    std::vector<DrawingStep> steps; // MARK and END_GLYPH left out
    std::string fault;              // empty when the stream is well formed
    bool damaged = false;           // an unknown code, or the stream ends early
    bool from_origin = false;       // a line or curve comes before the first MOVE_TO
    int marks = 0;                  // MARK codes passed over
    int end = 0;                    // offset behind END_GLYPH, when there is one
};

// The drawing codes up to END_GLYPH. An unknown code or a stream that ends
// early keeps what came before and says so in `fault`. A line or curve
// before any MOVE_TO starts from (0, 0), as the packer takes it, and is
// named in `fault` too.
CubicGlyph read_cubic_glyph(const Bytes& glyph);

} // namespace kit
