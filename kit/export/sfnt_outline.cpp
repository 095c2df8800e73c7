/*
 * Turns a glyph's drawing into contours of whole font units for an sfnt font. sfnt_contours()
 * takes one of three ways: strokes widened by the pen into filled outlines, strokes kept as paths
 * of their own, or outlines whose curves stay cubic or, for TrueType, become quadratic pieces. The
 * widening needs the Clipper library; in a build without it that way yields no contours, which
 * stroke_outlines_available() lets a caller find out beforehand. Failures come back as a BAD_GLYPH
 * error, not as a partial glyph.
 */
#include "sfnt_outline.h"

#include <algorithm>
#include <cmath>

#ifdef TARVEN_KIT_CLIPPER
#include "clipper.hpp"
#endif

namespace kit {

namespace {

// The most pieces one cubic may be split into, and the steps at which each piece is compared with
// it; both bound the work spent on a curve.
constexpr int MAX_PIECES = 64;
constexpr int SAMPLES = 24;
// The least tolerance in font units: points on whole units can meet it.
constexpr double MIN_TOLERANCE_UNITS = 1.0;

// The cubic's point at t.
double at(const double (&p)[4], double t) {
    const double u = 1 - t;
    return u * u * u * p[0] + 3 * u * u * t * p[1] + 3 * u * t * t * p[2] + t * t * t * p[3];
}

// The control points of the part of the cubic between a and b (blossoms).
void part(const double (&p)[4], double a, double b, double (&q)[4]) {
    // With three equal parameters this is the curve's point there; mixing a and b gives the
    // control points between. For p = 0, 0, 0, 8 and the part from 0 to 0.5 the results are 0, 0,
    // 0 and 1, and 1 is the cubic's value at 0.5.
    auto blossom = [&](double t1, double t2, double t3) {
        // de Casteljau with three parameters
        double r[3];
        for (int i = 0; i < 3; ++i) {
            r[i] = p[i] + (p[i + 1] - p[i]) * t1;
        }
        double s[2];
        for (int i = 0; i < 2; ++i) {
            s[i] = r[i] + (r[i + 1] - r[i]) * t2;
        }
        return s[0] + (s[1] - s[0]) * t3;
    };
    q[0] = blossom(a, a, a);
    q[1] = blossom(a, a, b);
    q[2] = blossom(a, b, b);
    q[3] = blossom(b, b, b);
}

Error too_many_points() {
    return Error{ErrorKind::BAD_GLYPH, "more points than TrueType holds in one glyph (65535)"};
}

#ifdef TARVEN_KIT_CLIPPER
std::vector<FontContour> stroke_outline(const GlyphDrawing& drawing, const Placement& placement,
                                        const GlyphPlace& place, const SfntGlyphOptions& options) {
    ClipperLib::ClipperOffset offset;
    // Clipper measures this in the units of its paths, here font units: round joins and caps are
    // made of short lines that stray at most about a quarter unit from the true arc.
    offset.ArcTolerance = 0.25;
    for (const DrawnContour& contour : drawing.contours) {
        ClipperLib::Path path;
        path.emplace_back(placement.x_of(contour.start.x, place.shift),
                          placement.y_of(contour.start.y));
        for (const DrawnSegment& segment : contour.segments) {
            path.emplace_back(placement.x_of(segment.end.x, place.shift),
                              placement.y_of(segment.end.y));
        }
        offset.AddPath(path, ClipperLib::jtRound, ClipperLib::etOpenRound);
    }
    ClipperLib::Paths solution;
    // The offset goes to each side of the path, hence half the pen: a pen of 1 at 44 font units to
    // the grid unit moves the edge out by 22. Overlapping strokes come out merged.
    offset.Execute(solution, options.pen * placement.unit / 2);
    std::vector<FontContour> contours;
    for (ClipperLib::Path& path : solution) {
        // Clipper gives outer contours a positive area: counter-clockwise
        // with y growing upward.
        if (options.truetype) {
            // TrueType wants outer contours clockwise. Holes are reversed along with them, so they
            // still run against their outer contour.
            std::reverse(path.begin(), path.end());
        }
        FontContour contour;
        contour.reserve(path.size());
        for (const ClipperLib::IntPoint& p : path) {
            contour.push_back(FontPoint{static_cast<long>(p.X), static_cast<long>(p.Y)});
        }
        contours.push_back(std::move(contour));
    }
    return contours;
}
#endif

} // namespace

bool stroke_outlines_available() {
#ifdef TARVEN_KIT_CLIPPER
    return true;
#else
    return false;
#endif
}

// Tries 1, 2, 3 and more pieces, equal in the cubic's parameter, until each keeps within the
// tolerance, so the result has the fewest pieces of such a split. The tolerance is in the units of
// x and y. An empty result means that even the largest number failed; a success holds at least one
// piece.
std::vector<QuadraticPiece> quadratic_pieces(const double (&x)[4], const double (&y)[4],
                                             double tolerance) {
    std::vector<QuadraticPiece> pieces;
    for (int n = 1; n <= MAX_PIECES; ++n) {
        pieces.clear();
        double start_x = x[0];
        double start_y = y[0];
        bool kept = true;
        for (int i = 0; i < n && kept; ++i) {
            const double a = static_cast<double>(i) / n;
            const double b = static_cast<double>(i + 1) / n;
            double px[4];
            double py[4];
            part(x, a, b, px);
            part(y, a, b, py);
            QuadraticPiece piece;
            // Exact when the part is a quadratic written as a cubic: 0, 20, 20, 0 gives (3 * 40) /
            // 4 = 30, and both curves reach 15 halfway. Otherwise it is an approximation that the
            // samples below judge, after rounding.
            piece.control_x = std::lround((3 * (px[1] + px[2]) - px[0] - px[3]) / 4);
            piece.control_y = std::lround((3 * (py[1] + py[2]) - py[0] - py[3]) / 4);
            // The last piece ends on the cubic's own end point, so that rounding errors from the
            // split cannot move the joint with the next segment.
            piece.end_x = i + 1 == n ? std::lround(x[3]) : std::lround(px[3]);
            piece.end_y = i + 1 == n ? std::lround(y[3]) : std::lround(py[3]);
            for (int k = 0; k <= SAMPLES && kept; ++k) {
                const double s = static_cast<double>(k) / SAMPLES;
                const double u = 1 - s;
                const double qx =
                    u * u * start_x + 2 * u * s * piece.control_x + s * s * piece.end_x;
                const double qy =
                    u * u * start_y + 2 * u * s * piece.control_y + s * s * piece.end_y;
                const double t = a + s * (b - a);
                // Compares points of equal parameter, not nearest points, so a piece may be
                // refused though its shape is close enough, but the distance at a sample is never
                // understated.
                kept = std::hypot(qx - at(x, t), qy - at(y, t)) <= tolerance;
            }
            // The next piece is tested from the rounded point, where the font's curve really
            // starts, not from the cubic's exact one.
            start_x = static_cast<double>(piece.end_x);
            start_y = static_cast<double>(piece.end_y);
            pieces.push_back(piece);
        }
        if (kept) {
            return pieces;
        }
    }
    return {};
}

Result<std::vector<FontContour>> sfnt_contours(const GlyphDrawing& drawing,
                                               const Placement& placement, const GlyphPlace& place,
                                               const SfntGlyphOptions& options) {
    std::vector<FontContour> contours;
    auto on = [&](const GridPoint& g) {
        return FontPoint{placement.x_of(g.x, place.shift), placement.y_of(g.y), FontPoint::ON};
    };
    if (options.type == tarven::LINEAR_OUTLINE && options.strokes == StrokeForm::OUTLINE) {
#ifdef TARVEN_KIT_CLIPPER
        contours = stroke_outline(drawing, placement, place, options);
#endif
    } else if (options.type == tarven::LINEAR_OUTLINE) {
        contours.reserve(drawing.contours.size());
        for (const DrawnContour& stroke : drawing.contours) {
            FontContour contour;
            contour.reserve(2 * stroke.segments.size() + 1);
            contour.push_back(on(stroke.start));
            for (const DrawnSegment& segment : stroke.segments) {
                contour.push_back(on(segment.end));
            }
            // Back along itself, to the second point: the closing line is
            // the last way back. An open path stops at its last point.
            for (std::size_t i = contour.size() - 1;
                 options.strokes == StrokeForm::SINGLE && i-- > 1;) {
                // Points A, B, C become A, B, C, B, and the closing line leads from B to A, so the
                // contour encloses no area. A stroke of two points gets none added, since closing
                // it already goes back.
                const FontPoint back = contour[i];
                contour.push_back(back);
            }
            contours.push_back(std::move(contour));
        }
    } else {
        contours.reserve(drawing.contours.size());
        for (const DrawnContour& outline : drawing.contours) {
            FontContour contour;
            contour.reserve(3 * outline.segments.size() + 1);
            contour.push_back(on(outline.start));
            for (const DrawnSegment& segment : outline.segments) {
                if (!segment.curve) {
                    contour.push_back(on(segment.end));
                    continue;
                }
                const FontPoint c0 = on(segment.control[0]);
                const FontPoint c1 = on(segment.control[1]);
                const FontPoint end = on(segment.end);
                if (!options.truetype) {
                    contour.push_back(FontPoint{c0.x, c0.y, FontPoint::CUBIC_CONTROL});
                    contour.push_back(FontPoint{c1.x, c1.y, FontPoint::CUBIC_CONTROL});
                    contour.push_back(end);
                    continue;
                }
                // The last point is on the curve here, as every segment ends with such a point.
                // The reference holds only until the next push_back, which may reallocate, so its
                // coordinates are copied into x and y first.
                const FontPoint& from = contour.back();
                const double x[4] = {static_cast<double>(from.x), static_cast<double>(c0.x),
                                     static_cast<double>(c1.x), static_cast<double>(end.x)};
                const double y[4] = {static_cast<double>(from.y), static_cast<double>(c0.y),
                                     static_cast<double>(c1.y), static_cast<double>(end.y)};
                // Whole font units stray up to 0.71 of one from the curve: on
                // a tall grid, whose grid unit is few font units, the
                // tolerance is at least one font unit.
                const std::vector<QuadraticPiece> pieces = quadratic_pieces(
                    x, y, std::max(options.tolerance * placement.unit, MIN_TOLERANCE_UNITS));
                if (pieces.empty()) {
                    return Error{ErrorKind::BAD_GLYPH,
                                 "a curve that 64 quadratic pieces do not follow within the "
                                 "tolerance"};
                }
                for (const QuadraticPiece& piece : pieces) {
                    contour.push_back(
                        FontPoint{piece.control_x, piece.control_y, FontPoint::QUADRATIC_CONTROL});
                    contour.push_back(FontPoint{piece.end_x, piece.end_y, FontPoint::ON});
                }
            }
            contours.push_back(std::move(contour));
        }
    }
    // The limit is on the glyph as a whole, so the points of all contours are added up, and only
    // now, since widening and splitting decide how many there are.
    std::size_t points = 0;
    for (const FontContour& contour : contours) {
        points += contour.size();
    }
    if (points > 65535) {
        return too_many_points();
    }
    return contours;
}

} // namespace kit
