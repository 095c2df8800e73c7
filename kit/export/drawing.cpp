#include "drawing.h"

#include "glyph_reader.h"

#include <algorithm>
#include <cmath>

namespace kit {

namespace {

bool on_grid(const GridPoint& p, int width, int height) {
    return p.x >= 0 && p.x < width && p.y >= 0 && p.y < height;
}

// Adds the x extremes of the cubic curve p0..p3 between its ends, where its
// derivative is zero, and its end.
void add_curve(double p0, double p1, double p2, double p3, InkSpan& span) {
    const double a = -p0 + 3 * p1 - 3 * p2 + p3;
    const double b = 2 * (p0 - 2 * p1 + p2);
    const double c = p1 - p0;
    double roots[2] = {-1, -1};
    if (std::abs(a) < 1e-12) {
        if (std::abs(b) > 1e-12) {
            roots[0] = -c / b;
        }
    } else if (b * b - 4 * a * c >= 0) {
        const double d = std::sqrt(b * b - 4 * a * c);
        roots[0] = (-b + d) / (2 * a);
        roots[1] = (-b - d) / (2 * a);
    }
    for (double t : roots) {
        if (t > 0 && t < 1) {
            const double u = 1 - t;
            span.add(u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3);
        }
    }
    span.add(p3);
}

} // namespace

void InkSpan::add(double x) {
    left = any ? std::min(left, x) : x;
    right = any ? std::max(right, x) : x;
    any = true;
}

GlyphDrawing draw_glyph(tarven::FontType type, const Bytes& glyph, int width, int height) {
    GlyphDrawing drawing;
    if (glyph.empty()) {
        drawing.no_bytes = true;
        return drawing;
    }
    auto note = [&](const GridPoint& p) {
        drawing.off_grid = drawing.off_grid || !on_grid(p, width, height);
    };
    if (type == tarven::LINEAR_OUTLINE) {
        const LinearGlyph read = read_linear_glyph(glyph);
        drawing.damage = read.fault;
        if (read.fault.empty()) {
            drawing.bytes_behind_end = static_cast<int>(glyph.size()) - read.end;
        }
        for (const Polyline& polyline : read.polylines) {
            DrawnContour contour;
            contour.start = polyline.front();
            note(contour.start);
            for (std::size_t i = 1; i < polyline.size(); ++i) {
                DrawnSegment segment;
                segment.end = polyline[i];
                note(segment.end);
                contour.segments.push_back(segment);
            }
            drawing.contours.push_back(std::move(contour));
        }
        return drawing;
    }
    const CubicGlyph read = read_cubic_glyph(glyph);
    if (read.damaged) {
        drawing.damage = read.fault;
    } else {
        drawing.bytes_behind_end = static_cast<int>(glyph.size()) - read.end;
    }
    drawing.marks = read.marks;
    drawing.from_origin = read.from_origin;
    for (const DrawingStep& step : read.steps) {
        if (step.code == tarven::MOVE_TO || drawing.contours.empty()) {
            DrawnContour contour;
            contour.closed = true;
            contour.start = step.code == tarven::MOVE_TO ? step.points[0] : GridPoint{0, 0};
            note(contour.start);
            drawing.contours.push_back(contour);
            if (step.code == tarven::MOVE_TO) {
                continue;
            }
        }
        DrawnSegment segment;
        if (step.code == tarven::CURVE_TO) {
            segment.curve = true;
            segment.control[0] = step.points[0];
            segment.control[1] = step.points[1];
            segment.end = step.points[2];
            note(segment.control[0]);
            note(segment.control[1]);
        } else {
            segment.end = step.points[0];
        }
        note(segment.end);
        drawing.contours.back().segments.push_back(segment);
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

std::size_t point_count(const GlyphDrawing& drawing) {
    std::size_t count = 0;
    for (const DrawnContour& contour : drawing.contours) {
        count += 1;
        for (const DrawnSegment& segment : contour.segments) {
            count += segment.curve ? 3 : 1;
        }
    }
    return count;
}

} // namespace kit
