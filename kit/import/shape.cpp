/*
 * Brings source outlines onto a width x height grid and into glyph streams. Box collects a shape's
 * extent, fit_box derives one scale and a whole-number offset from it, and apply_fit maps the
 * points without rounding. The fitted shape then goes one of two ways: encode_cubic_glyph draws it
 * through GlyphBuilder, or flatten_shape cuts its curves into chords whose polylines
 * encode_linear_glyph writes. Both take grid units, so the fit comes first, and both round last,
 * so that curves are raised or split from exact points.
 */
#include "shape.h"
#include "layout.h"
#include "library.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace kit {

namespace {

Point lerp(Point a, Point b, double t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

// Distance from p to the segment a..b.
double distance_to_chord(Point p, Point a, Point b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    double t = 0;
    // A chord of no length would divide by zero; t stays 0 and the distance is the one to a.
    if (length2 > 0) {
        // The clamp measures to the segment, not to its endless line. For a chord from (0, 0) to
        // (4, 0), a control point at (7, 0) is 3 away and not 0, so a curve that overshoots its
        // end is still split.
        t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0, 1.0);
    }
    const Point q{a.x + dx * t, a.y + dy * t};
    return std::hypot(p.x - q.x, p.y - q.y);
}

// Ends the recursion where the tolerance cannot be met, such as 0 on a bent curve.
constexpr int MAX_SPLIT_DEPTH = 24;

// Appends the chord ends of a quadratic after p0. A quadratic strays from its
// chord by at most half its control point's distance from the chord.
void flatten_quadratic(Point p0, Point q, Point p1, double tolerance, int depth,
                       std::vector<Point>& out) {
    // With p0 (0, 0), q (2, 2), p1 (4, 0) and tolerance 0.5 the bound is 1, so the curve is split
    // at (2, 1). Each half then has a bound of about 0.22, and the points appended are (2, 1) and
    // (4, 0).
    if (depth >= MAX_SPLIT_DEPTH || 0.5 * distance_to_chord(q, p0, p1) <= tolerance) {
        out.push_back(p1);
        return;
    }
    const Point a = lerp(p0, q, 0.5);
    const Point b = lerp(q, p1, 0.5);
    const Point m = lerp(a, b, 0.5);
    // The first half must go first: it appends m, the second appends p1, and the points stay in
    // drawing order.
    flatten_quadratic(p0, a, m, tolerance, depth + 1, out);
    flatten_quadratic(m, b, p1, tolerance, depth + 1, out);
}

// Appends the chord ends of a cubic after p0. A cubic strays from its chord
// by at most three quarters of its farther control point's distance.
void flatten_cubic(Point p0, Point c0, Point c1, Point p1, double tolerance, int depth,
                   std::vector<Point>& out) {
    // The farther control point decides, since an S-shaped curve can have one near the chord and
    // the other well off it.
    const double d = std::max(distance_to_chord(c0, p0, p1), distance_to_chord(c1, p0, p1));
    if (depth >= MAX_SPLIT_DEPTH || 0.75 * d <= tolerance) {
        out.push_back(p1);
        return;
    }
    // Three rounds of midpoints put m on the curve at t = 0.5; p0, a, ab, m and m, bc, c, p1 are
    // the same curve in two halves.
    const Point a = lerp(p0, c0, 0.5);
    const Point b = lerp(c0, c1, 0.5);
    const Point c = lerp(c1, p1, 0.5);
    const Point ab = lerp(a, b, 0.5);
    const Point bc = lerp(b, c, 0.5);
    const Point m = lerp(ab, bc, 0.5);
    flatten_cubic(p0, a, ab, m, tolerance, depth + 1, out);
    flatten_cubic(m, bc, c, p1, tolerance, depth + 1, out);
}

// A glyph of the source that its stream cannot hold, named by its code.
Result<Bytes> named(int code, Result<Bytes> glyph) {
    // Success passes through unchanged; an error of any kind becomes BAD_SOURCE with the code put
    // before its message.
    if (glyph.ok()) {
        return glyph;
    }
    return Error{ErrorKind::BAD_SOURCE,
                 "code " + std::to_string(code) + ": " + glyph.error().message};
}

} // namespace

void Box::add(Point p) {
    // The first point sets both corners; otherwise the default (0, 0) would count as a point of
    // the box.
    if (empty) {
        min = max = p;
        empty = false;
        return;
    }
    min.x = std::min(min.x, p.x);
    min.y = std::min(min.y, p.y);
    max.x = std::max(max.x, p.x);
    max.y = std::max(max.y, p.y);
}

void Box::add(const Shape& shape) {
    for (const Contour& contour : shape) {
        add(contour.start);
        for (const Segment& segment : contour.segments) {
            // Unused control points are skipped: they rest at (0, 0) by default and would stretch
            // the box to the origin.
            if (segment.kind != SegmentKind::LINE) {
                add(segment.control[0]);
            }
            if (segment.kind == SegmentKind::CUBIC) {
                add(segment.control[1]);
            }
            add(segment.end);
        }
    }
}

Point Fit::apply(Point p) const {
    return {(p.x - origin.x) * scale + offset.x, (p.y - origin.y) * scale + offset.y};
}

Fit fit_box(const Box& box, int width, int height) {
    Fit fit;
    fit.width = width;
    fit.height = height;
    if (box.empty) {
        return fit;
    }
    fit.origin = box.min;
    const double span_x = box.max.x - box.min.x;
    const double span_y = box.max.y - box.min.y;
    // A negative scale means no axis has set one yet. Zero cannot serve, as a grid one position
    // wide gives a true scale of 0.
    double scale = -1;
    if (span_x > 0) {
        scale = (width - 1) / span_x;
    }
    if (span_y > 0) {
        const double scale_y = (height - 1) / span_y;
        // The smaller scale fits both axes. A 10 x 20 box on a 21 x 21 grid gets min(2, 1) = 1,
        // and its x offset is floor((20 - 10) / 2) = 5.
        scale = scale < 0 ? scale_y : std::min(scale, scale_y);
    }
    fit.scale = scale < 0 ? 1 : scale;
    // Centre the box; a box of no extent on an axis sits in the middle.
    fit.offset.x = std::floor(std::max(0.0, (width - 1) - span_x * fit.scale) / 2);
    // The floor keeps the offset whole, and the max stops a rounding error just below zero from
    // flooring to -1.
    fit.offset.y = std::floor(std::max(0.0, (height - 1) - span_y * fit.scale) / 2);
    return fit;
}

Shape apply_fit(const Shape& shape, const Fit& fit) {
    Shape out = shape;
    for (Contour& contour : out) {
        contour.start = fit.apply(contour.start);
        for (Segment& segment : contour.segments) {
            // Control points a segment does not use are mapped too, which is harmless because the
            // readers here go by the segment's kind.
            segment.control[0] = fit.apply(segment.control[0]);
            segment.control[1] = fit.apply(segment.control[1]);
            segment.end = fit.apply(segment.end);
        }
    }
    return out;
}

GridPoint round_to_grid(Point p, int width, int height) {
    // Halves round away from zero, so 2.5 gives 3. The clamp needs a width and height of at least
    // 1.
    const long x = std::lround(p.x);
    const long y = std::lround(p.y);
    return {static_cast<int>(std::clamp(x, 0L, static_cast<long>(width - 1))),
            static_cast<int>(std::clamp(y, 0L, static_cast<long>(height - 1)))};
}

Result<Bytes> encode_linear_glyph(int code, const std::vector<Polyline>& polylines) {
    return named(code, write_linear_glyph(polylines));
}

Result<Bytes> encode_cubic_glyph(int code, const Shape& grid_shape, int width, int height) {
    // Every point is rounded onto the grid, so the builder takes them all.
    GlyphBuilder glyph(tarven::CUBIC_OUTLINE, width, height);
    for (const Contour& contour : grid_shape) {
        const GridPoint start = round_to_grid(contour.start, width, height);
        // The contour begins with its first segment that does not round to
        // nothing, and is left out when none does.
        bool begun = false;
        const auto begin = [&]() {
            if (!begun) {
                begun = true;
                glyph.move_to(start);
            }
        };
        GridPoint current = start;
        // Kept beside the rounded point because raising a quadratic from a rounded start would
        // bend the curve.
        Point exact = contour.start; // the unrounded current point
        for (const Segment& segment : contour.segments) {
            if (segment.kind == SegmentKind::LINE) {
                const GridPoint end = round_to_grid(segment.end, width, height);
                if (end != current) {
                    begin();
                    glyph.line_to(end);
                    current = end;
                }
            } else {
                Point c0 = segment.control[0];
                Point c1 = segment.control[1];
                // From (0, 0) through (3, 6) to (6, 0) the cubic's controls are (2, 4) and (4, 4).
                if (segment.kind == SegmentKind::QUADRATIC) {
                    // The same curve as a cubic: controls two thirds of the
                    // way from each end to the quadratic's control point.
                    c0 = lerp(exact, segment.control[0], 2.0 / 3.0);
                    c1 = lerp(segment.end, segment.control[0], 2.0 / 3.0);
                }
                const GridPoint g0 = round_to_grid(c0, width, height);
                const GridPoint g1 = round_to_grid(c1, width, height);
                const GridPoint end = round_to_grid(segment.end, width, height);
                // All three points are compared: a loop that ends where it began still draws
                // something when a control point rounds elsewhere.
                if (g0 != current || g1 != current || end != current) {
                    begin();
                    glyph.cubic_to(g0, g1, end);
                    current = end;
                }
            }
            // Moves on even when the segment was left out, while current needs no change then, as
            // the end rounded to it.
            exact = segment.end;
        }
        if (begun) {
            glyph.end_contour(false);
        }
    }
    return named(code, glyph.finish());
}

std::vector<Polyline> flatten_shape(const Shape& grid_shape, double tolerance, int width,
                                    int height) {
    std::vector<Polyline> polylines;
    for (const Contour& contour : grid_shape) {
        std::vector<Point> points{contour.start};
        for (const Segment& segment : contour.segments) {
            // This is the exact end of the segment before, since the flatteners append the curve's
            // end last.
            const Point from = points.back();
            switch (segment.kind) {
            case SegmentKind::LINE:
                points.push_back(segment.end);
                break;
            case SegmentKind::QUADRATIC:
                flatten_quadratic(from, segment.control[0], segment.end, tolerance, 0, points);
                break;
            case SegmentKind::CUBIC:
                flatten_cubic(from, segment.control[0], segment.control[1], segment.end, tolerance,
                              0, points);
                break;
            }
        }
        Polyline polyline;
        for (const Point& p : points) {
            const GridPoint g = round_to_grid(p, width, height);
            // Only neighbours are compared, so a contour may return to an earlier position. One
            // that rounds to a single position stays as a polyline of one point.
            if (polyline.empty() || polyline.back() != g) {
                polyline.push_back(g);
            }
        }
        polylines.push_back(std::move(polyline));
    }
    return polylines;
}

} // namespace kit
