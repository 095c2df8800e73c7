// The glyph grammars read by the readers of glyph_grammar.h, item by item,
// with the packer's rules for where a glyph stops meaning anything; and the
// same grammars written from points.
#include "outline.h"
#include "glyph_grammar.h"
#include "layout.h"

#include <cmath>

namespace tarven {
namespace core {

namespace {

std::string at_byte(int at, const std::string& what) {
    return "byte " + std::to_string(at) + ": " + what;
}

} // namespace

LinearGlyph read_linear_glyph(const Bytes& glyph) {
    LinearGlyph out;
    if (is_empty_glyph(glyph)) {
        return out;
    }
    const int length = static_cast<int>(glyph.size());
    int at = 0;
    for (;;) {
        const PolylineItem item = read_polyline(glyph.data(), length, at);
        // The points wholly within the glyph count, of a polyline that its
        // end cuts short too: the packer converts them as well.
        if (item.whole_points > 0) {
            Polyline polyline;
            for (int i = 0; i < item.whole_points; ++i) {
                const auto point = static_cast<std::size_t>(item.points_at + 2 * i);
                polyline.push_back(GridPoint{glyph[point], glyph[point + 1]});
            }
            out.polylines.push_back(std::move(polyline));
        }
        switch (item.kind) {
        case PolylineKind::POLYLINE:
            at = item.next;
            continue;
        case PolylineKind::TERMINATOR:
            out.end = item.next;
            return out;
        case PolylineKind::NEGATIVE_COUNT:
            out.fault =
                at_byte(item.count_at, "negative point count " + std::to_string(item.count));
            return out;
        case PolylineKind::CUT_SHORT:
            out.fault =
                length - item.count_at < 2
                    ? at_byte(item.count_at, "the glyph ends before its terminating zero count")
                    : at_byte(item.points_at, "the glyph ends inside a polyline of " +
                                                  count_of(item.count, "point", "points"));
            return out;
        }
    }
}

CubicGlyph read_cubic_glyph(const Bytes& glyph) {
    CubicGlyph out;
    if (is_empty_glyph(glyph)) {
        return out;
    }
    const int length = static_cast<int>(glyph.size());
    int at = 0;
    bool moved = false;
    for (;;) {
        const DrawingItem item =
            read_drawing_code(glyph.data(), length, at, OUTLINE_COORDINATE_SIZE);
        switch (item.kind) {
        case DrawingKind::END_GLYPH:
            out.end = item.next;
            return out;
        case DrawingKind::BAD_CODE:
            out.fault = at_byte(item.at, "unknown drawing code " + std::to_string(item.code));
            return out;
        case DrawingKind::CUT_SHORT:
            out.fault = item.at >= length
                            ? at_byte(item.at, "the glyph ends before END_GLYPH")
                            : at_byte(item.at, "the glyph ends inside a drawing code's points");
            return out;
        case DrawingKind::CODE:
            break;
        }
        at = item.next;
        if (item.code == MARK) {
            ++out.marks;
            continue;
        }
        // The packer takes a line or curve before any MOVE_TO from (0, 0).
        if (item.code != MOVE_TO && !moved && out.fault.empty()) {
            out.starts_without_move = true;
            out.fault = at_byte(item.at, "a line or curve before the first MOVE_TO, from (0, 0)");
        }
        moved = true;
        DrawingStep step;
        step.code = static_cast<DrawingCode>(item.code);
        for (int i = 0; i < item.whole_points; ++i) {
            step.points[i] = GridPoint{item.x[i], item.y[i]};
        }
        out.steps.push_back(step);
    }
}

namespace {

Error too_long(std::size_t size) {
    return Error{ErrorKind::BAD_GLYPH, "the glyph would take " + std::to_string(size) +
                                           " bytes, more than " +
                                           std::to_string(GLYPH_BUFFER_SIZE)};
}

void put_point16(Bytes& out, GridPoint p) {
    append_u16(out, static_cast<std::uint16_t>(p.x));
    append_u16(out, static_cast<std::uint16_t>(p.y));
}

} // namespace

Result<Bytes> write_linear_glyph(const std::vector<Polyline>& polylines) {
    std::size_t size = 2;
    for (const Polyline& polyline : polylines) {
        if (!polyline.empty()) {
            size += 2 + 2 * polyline.size();
        }
    }
    if (size > static_cast<std::size_t>(GLYPH_BUFFER_SIZE)) {
        return too_long(size);
    }
    Bytes out;
    out.reserve(size);
    for (const Polyline& polyline : polylines) {
        if (polyline.empty()) {
            continue;
        }
        append_u16(out, static_cast<std::uint16_t>(polyline.size()));
        for (const GridPoint& p : polyline) {
            out.push_back(static_cast<std::uint8_t>(p.x));
            out.push_back(static_cast<std::uint8_t>(p.y));
        }
    }
    append_u16(out, 0);
    return out;
}

Result<Bytes> write_cubic_glyph(const std::vector<DrawingStep>& steps) {
    std::size_t size = 1;
    for (const DrawingStep& step : steps) {
        size += step.code == CURVE_TO ? 13 : 5;
    }
    if (size > static_cast<std::size_t>(GLYPH_BUFFER_SIZE)) {
        return too_long(size);
    }
    Bytes out;
    out.reserve(size);
    for (const DrawingStep& step : steps) {
        out.push_back(step.code);
        for (int i = 0; i < (step.code == CURVE_TO ? 3 : 1); ++i) {
            put_point16(out, step.points[i]);
        }
    }
    out.push_back(END_GLYPH);
    return out;
}

namespace {

Error stopped() {
    return Error{ErrorKind::STOPPED, "the pen stopped the drawing"};
}

// The polylines drawn straight from the bytes, which read to their
// terminator.
std::optional<Error> draw_polylines(const Bytes& glyph, Pen& pen) {
    const int length = static_cast<int>(glyph.size());
    for (int at = 0;;) {
        const PolylineItem item = read_polyline(glyph.data(), length, at);
        if (item.kind != PolylineKind::POLYLINE) {
            return std::nullopt;
        }
        const std::uint8_t* points = glyph.data() + item.points_at;
        const GridPoint first{points[0], points[1]};
        if (!pen.move_to(first)) {
            return stopped();
        }
        for (int i = 1; i < item.count; ++i) {
            if (!pen.line_to(GridPoint{points[2 * i], points[2 * i + 1]})) {
                return stopped();
            }
        }
        const GridPoint last{points[2 * item.count - 2], points[2 * item.count - 1]};
        if (!pen.end_contour(item.count > 1 && last == first)) {
            return stopped();
        }
        at = item.next;
    }
}

// The drawing codes drawn straight from the bytes, which read to END_GLYPH.
std::optional<Error> draw_codes(const Bytes& glyph, Pen& pen) {
    const int length = static_cast<int>(glyph.size());
    bool open = false;
    bool drawn = false; // a line or curve since the contour's start
    GridPoint start;
    GridPoint current;
    const auto end = [&]() { return !open || pen.end_contour(drawn && current == start); };
    for (int at = 0;;) {
        const DrawingItem item =
            read_drawing_code(glyph.data(), length, at, OUTLINE_COORDINATE_SIZE);
        if (item.kind != DrawingKind::CODE) {
            return end() ? std::nullopt : std::optional<Error>(stopped());
        }
        at = item.next;
        if (item.code == MARK) {
            continue;
        }
        if (item.code == MOVE_TO || !open) {
            if (!end()) {
                return stopped();
            }
            // The packer takes a line or curve before any MOVE_TO from (0, 0).
            start = item.code == MOVE_TO ? GridPoint{item.x[0], item.y[0]} : GridPoint{0, 0};
            if (!pen.move_to(start)) {
                return stopped();
            }
            open = true;
            drawn = false;
            current = start;
            if (item.code == MOVE_TO) {
                continue;
            }
        }
        const bool going = item.code == LINE_TO ? pen.line_to(GridPoint{item.x[0], item.y[0]})
                                                : pen.cubic_to(GridPoint{item.x[0], item.y[0]},
                                                               GridPoint{item.x[1], item.y[1]},
                                                               GridPoint{item.x[2], item.y[2]});
        if (!going) {
            return stopped();
        }
        const int last = item.code == LINE_TO ? 0 : 2;
        current = GridPoint{item.x[last], item.y[last]};
        drawn = true;
    }
}

// True when the glyph reads as its grammar to its end.
bool reads_whole(FontType type, const Bytes& glyph) {
    const int length = static_cast<int>(glyph.size());
    for (int at = 0;;) {
        if (type == LINEAR_OUTLINE) {
            const PolylineItem item = read_polyline(glyph.data(), length, at);
            if (item.kind != PolylineKind::POLYLINE) {
                return item.kind == PolylineKind::TERMINATOR;
            }
            at = item.next;
        } else {
            const DrawingItem item =
                read_drawing_code(glyph.data(), length, at, OUTLINE_COORDINATE_SIZE);
            if (item.kind != DrawingKind::CODE) {
                return item.kind == DrawingKind::END_GLYPH;
            }
            at = item.next;
        }
    }
}

} // namespace

std::optional<Error> draw_glyph(FontType type, const Bytes& glyph, Pen& pen) {
    if (type == CUBIC_OUTLINE_NEW) {
        return Error{ErrorKind::NO_DRAWING,
                     "a CUBIC_OUTLINE_NEW glyph is scrambled bytes without a drawing grammar"};
    }
    if (is_empty_glyph(glyph)) {
        // An empty glyph, which the packer takes as one without drawing.
        return std::nullopt;
    }
    // Nothing of a glyph that does not read is drawn: the readers say why.
    if (!reads_whole(type, glyph)) {
        return Error{ErrorKind::BAD_GLYPH, type == LINEAR_OUTLINE ? read_linear_glyph(glyph).fault
                                                                  : read_cubic_glyph(glyph).fault};
    }
    return type == LINEAR_OUTLINE ? draw_polylines(glyph, pen) : draw_codes(glyph, pen);
}

bool GlyphBuilder::fail(const std::string& message) {
    if (!fault_) {
        fault_ = Error{ErrorKind::BAD_DRAWING, message};
    }
    return false;
}

bool GlyphBuilder::on_grid(GridPoint p, const char* call) {
    if (p.x >= 0 && p.x < width_ && p.y >= 0 && p.y < height_) {
        return true;
    }
    return fail(std::string(call) + " (" + std::to_string(p.x) + ", " + std::to_string(p.y) +
                "): off the grid of " + std::to_string(width_) + " x " + std::to_string(height_));
}

bool GlyphBuilder::in_contour(const char* call) {
    if (fault_) {
        return false;
    }
    if (type_ == CUBIC_OUTLINE_NEW) {
        return fail("a CUBIC_OUTLINE_NEW glyph has no drawing grammar");
    }
    if (!open_ && std::string(call) != "move_to") {
        return fail(std::string(call) + " before any move_to");
    }
    return true;
}

bool GlyphBuilder::move_to(GridPoint p) {
    if (!in_contour("move_to") || !on_grid(p, "move_to")) {
        return false;
    }
    if (open_ && !end_contour(false)) {
        return false;
    }
    open_ = true;
    start_ = p;
    current_ = p;
    if (type_ == LINEAR_OUTLINE) {
        polylines_.push_back(Polyline{p});
    } else {
        steps_.push_back(DrawingStep{MOVE_TO, {p}});
    }
    return true;
}

bool GlyphBuilder::line_to(GridPoint p) {
    if (!in_contour("line_to") || !on_grid(p, "line_to")) {
        return false;
    }
    current_ = p;
    if (type_ == LINEAR_OUTLINE) {
        polylines_.back().push_back(p);
    } else {
        steps_.push_back(DrawingStep{LINE_TO, {p}});
    }
    return true;
}

bool GlyphBuilder::cubic_to(GridPoint c0, GridPoint c1, GridPoint end) {
    if (!in_contour("cubic_to")) {
        return false;
    }
    if (type_ == LINEAR_OUTLINE) {
        return fail("cubic_to: a LINEAR_OUTLINE glyph holds no curves");
    }
    if (!on_grid(c0, "cubic_to") || !on_grid(c1, "cubic_to") || !on_grid(end, "cubic_to")) {
        return false;
    }
    current_ = end;
    steps_.push_back(DrawingStep{CURVE_TO, {c0, c1, end}});
    return true;
}

bool GlyphBuilder::end_contour(bool closed) {
    if (!in_contour("end_contour")) {
        return false;
    }
    if (closed && current_ != start_ && !line_to(start_)) {
        return false;
    }
    open_ = false;
    return true;
}

Result<Bytes> GlyphBuilder::finish() {
    if (!fault_ && open_) {
        end_contour(false);
    }
    if (fault_) {
        return *fault_;
    }
    if (type_ == LINEAR_OUTLINE) {
        return write_linear_glyph(polylines_);
    }
    return write_cubic_glyph(steps_);
}

int cubic_extremes(double p0, double p1, double p2, double p3, double (&values)[2]) {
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
    int count = 0;
    for (double t : roots) {
        if (t > 0 && t < 1) {
            const double u = 1 - t;
            values[count++] =
                u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
        }
    }
    return count;
}

} // namespace core
} // namespace tarven
