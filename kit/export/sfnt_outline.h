// A glyph's contours as OpenType and TrueType hold them: closed, in font
// units, each starting on the curve. CFF takes lines and cubic curves,
// TrueType lines and quadratic curves.
#pragma once

#include "drawing.h"
#include "export.h"
#include "own_fields.h"
#include "placement.h"

#include <vector>

namespace kit {

struct SfntGlyphOptions {
    tarven::FontType type = tarven::LINEAR_OUTLINE;
    StrokeForm strokes = StrokeForm::OUTLINE;
    double pen = 1;       // grid units
    double tolerance = 0; // grid units
    bool truetype = false;
};

// The contours of a drawing placed by `place`:
// - strokes, SINGLE: each polyline p0..pn as the contour p0..pn, pn-1..p1,
//   which its closing line ends at p0: every segment once each way;
// - strokes, OPEN: each polyline p0..pn as the contour p0..pn, which stops
//   at pn: every segment once, and the closing line that renderers imply;
// - strokes, OUTLINE: the union of the polylines widened to the pen's width
//   with round caps and joins (Clipper), outer contours counter-clockwise
//   for CFF and clockwise for TrueType;
// - cubic outlines as they are, in TrueType each curve as quadratic pieces
//   within the tolerance, their points rounded to whole units.
// An error names what cannot be held: too many points, or a curve the
// tolerance cannot be kept for.
Result<std::vector<FontContour>> sfnt_contours(const GlyphDrawing& drawing,
                                               const Placement& placement, const GlyphPlace& place,
                                               const SfntGlyphOptions& options);

// True when this build expands strokes (it has Clipper).
bool stroke_outlines_available();

// Quadratic pieces for the cubic p0, c1, c2, p3 in font units, each piece a
// control point and an end, all on whole units, the last end p3; no point of
// the pieces lies farther than `tolerance` font units from the cubic at the
// same parameter. Empty when 64 pieces do not keep it.
struct QuadraticPiece {
    long control_x, control_y, end_x, end_y;
};
std::vector<QuadraticPiece> quadratic_pieces(const double (&x)[4], const double (&y)[4],
                                             double tolerance);

} // namespace kit
