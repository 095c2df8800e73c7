// The glyph grammars walked item by item by the readers of glyph_grammar.h,
// with the packer's rules for where a glyph stops meaning anything: one walk
// of each that drives a pen, which the readers, draw_glyph and every other
// consumer of a glyph's drawing go through; and the same grammars written
// from points and from pen calls.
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

namespace {

// Takes nothing: the walk alone, to see whether a glyph reads to its end.
class NoPen {
  public:
    bool move_to(GridPoint) { return true; }
    bool line_to(GridPoint) { return true; }
    bool cubic_to(GridPoint, GridPoint, GridPoint) { return true; }
    bool end_contour(bool) { return true; }
};

// The one walk of the polylines grammar: each polyline that has points
// wholly within the glyph is drawn, of one that the end cuts short too, as
// the packer converts them; a lone point is a move_to and its end.
template <class P> GlyphReading walk_polylines(const Bytes& glyph, P& pen) {
    GlyphReading out;
    const int length = static_cast<int>(glyph.size());
    for (int at = 0;;) {
        const PolylineItem item = read_polyline(glyph.data(), length, at);
        // Points are drawn before the kind is looked at, so a polyline cut short still reaches the
        // pen: with a count of 5 and three whole points the pen gets a move_to, two line_to and an
        // end_contour, and the fault follows.
        if (item.whole_points > 0) {
            const std::uint8_t* points = glyph.data() + item.points_at;
            const GridPoint first{points[0], points[1]};
            if (!pen.move_to(first)) {
                out.stopped = true;
                return out;
            }
            for (int i = 1; i < item.whole_points; ++i) {
                if (!pen.line_to(GridPoint{points[2 * i], points[2 * i + 1]})) {
                    out.stopped = true;
                    return out;
                }
            }
            const int n = item.whole_points;
            const GridPoint last{points[2 * n - 2], points[2 * n - 1]};
            // The line back to the start, where there is one, has been drawn as a point already;
            // the flag just reports it. The test n > 1 keeps a lone point, whose first and last
            // point are the same, from counting as closed.
            if (!pen.end_contour(n > 1 && last == first)) {
                out.stopped = true;
                return out;
            }
        }
        switch (item.kind) {
        case PolylineKind::POLYLINE:
            at = item.next;
            continue;
        case PolylineKind::TERMINATOR:
            out.whole = true;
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

// The one walk of the drawing-code grammar: a contour from each MOVE_TO to
// the next MOVE_TO or the end of what reads, closed where it comes back to
// its start; MARK draws nothing.
template <class P> GlyphReading walk_codes(const Bytes& glyph, P& pen) {
    GlyphReading out;
    const int length = static_cast<int>(glyph.size());
    bool open = false;
    bool drawn = false; // a line or curve since the contour's start
    GridPoint start;
    GridPoint current;
    // True when there is nothing to end, so the first MOVE_TO makes no end_contour call. `drawn`
    // is needed because a MOVE_TO followed by another has current == start without having come
    // back to it.
    const auto end = [&]() { return !open || pen.end_contour(drawn && current == start); };
    for (int at = 0;;) {
        const DrawingItem item =
            read_drawing_code(glyph.data(), length, at, OUTLINE_COORDINATE_SIZE);
        switch (item.kind) {
        case DrawingKind::END_GLYPH:
            out.whole = true;
            out.end = item.next;
            break;
        case DrawingKind::BAD_CODE:
            out.fault = at_byte(item.at, "unknown drawing code " + std::to_string(item.code));
            break;
        case DrawingKind::CUT_SHORT:
            out.fault = item.at >= length
                            ? at_byte(item.at, "the glyph ends before END_GLYPH")
                            : at_byte(item.at, "the glyph ends inside a drawing code's points");
            break;
        case DrawingKind::CODE:
            break;
        }
        // Both END_GLYPH and a fault pass here, so the pen gets the end of the contour it was
        // drawing in either case. `stopped` can therefore be set beside `whole` or `fault`.
        if (item.kind != DrawingKind::CODE) {
            out.stopped = !end();
            return out;
        }
        at = item.next;
        // Handled before the test of `open`, so a MARK neither starts a contour at (0, 0) nor ends
        // the one being drawn.
        if (item.code == MARK) {
            ++out.marks;
            continue;
        }
        if (item.code == MOVE_TO || !open) {
            if (!end()) {
                out.stopped = true;
                return out;
            }
            // The packer takes a line or curve before any MOVE_TO from (0, 0).
            if (item.code != MOVE_TO) {
                out.starts_without_move = true;
                // The fault does not end the walk: the glyph can still read to END_GLYPH with
                // `whole` set, and a later bad or cut code replaces this text. It happens at most
                // once, since `open` stays true from the first contour on.
                out.fault =
                    at_byte(item.at, "a line or curve before the first MOVE_TO, from (0, 0)");
            }
            start = item.code == MOVE_TO ? GridPoint{item.x[0], item.y[0]} : GridPoint{0, 0};
            if (!pen.move_to(start)) {
                out.stopped = true;
                return out;
            }
            open = true;
            drawn = false;
            current = start;
            if (item.code == MOVE_TO) {
                continue;
            }
        }
        // What is left here is a line or a curve, since MOVE_TO and MARK have gone back to the
        // loop. A glyph that starts with LINE_TO (10, 0) gives the pen move_to (0, 0) and then
        // this line_to.
        const bool going = item.code == LINE_TO ? pen.line_to(GridPoint{item.x[0], item.y[0]})
                                                : pen.cubic_to(GridPoint{item.x[0], item.y[0]},
                                                               GridPoint{item.x[1], item.y[1]},
                                                               GridPoint{item.x[2], item.y[2]});
        if (!going) {
            out.stopped = true;
            return out;
        }
        const int last = item.code == LINE_TO ? 0 : 2;
        current = GridPoint{item.x[last], item.y[last]};
        drawn = true;
    }
}

Error no_grammar() {
    return Error{ErrorKind::NO_DRAWING,
                 "a CUBIC_OUTLINE_NEW glyph is scrambled bytes without a drawing grammar"};
}

template <class P> GlyphReading walk(FontType type, const Bytes& glyph, P& pen) {
    // Callers must have sorted out CUBIC_OUTLINE_NEW, which would otherwise be walked as drawing
    // codes. Emptiness is tested before either grammar, so such a glyph counts as whole without a
    // call to the pen.
    if (is_empty_glyph(glyph)) {
        // An empty glyph, which the packer takes as one without drawing.
        GlyphReading out;
        out.whole = true;
        out.empty = true;
        return out;
    }
    return type == LINEAR_OUTLINE ? walk_polylines(glyph, pen) : walk_codes(glyph, pen);
}

// Keeps the polylines drawn.
class PolylinePen final : public Pen {
  public:
    std::vector<Polyline> polylines;
    bool move_to(GridPoint p) override {
        polylines.push_back(Polyline{p});
        return true;
    }
    bool line_to(GridPoint p) override {
        polylines.back().push_back(p);
        return true;
    }
    bool cubic_to(GridPoint, GridPoint, GridPoint) override { return true; }
    bool end_contour(bool) override { return true; }
};

// Keeps the drawing codes drawn.
class StepPen final : public Pen {
  public:
    std::vector<DrawingStep> steps;
    bool move_to(GridPoint p) override {
        steps.push_back(DrawingStep{MOVE_TO, {p}});
        return true;
    }
    bool line_to(GridPoint p) override {
        steps.push_back(DrawingStep{LINE_TO, {p}});
        return true;
    }
    bool cubic_to(GridPoint c0, GridPoint c1, GridPoint end) override {
        steps.push_back(DrawingStep{CURVE_TO, {c0, c1, end}});
        return true;
    }
    bool end_contour(bool) override { return true; }
};

} // namespace

GlyphReading walk_glyph(FontType type, const Bytes& glyph, Pen& pen) {
    if (type == CUBIC_OUTLINE_NEW) {
        GlyphReading out;
        out.fault = no_grammar().message;
        return out;
    }
    // The pen is driven while the glyph is being read, so it may hold part of a drawing when the
    // result carries a fault. draw_glyph is the call that tests first.
    return walk(type, glyph, pen);
}

LinearGlyph read_linear_glyph(const Bytes& glyph) {
    PolylinePen pen;
    const GlyphReading reading = walk(LINEAR_OUTLINE, glyph, pen);
    LinearGlyph out;
    out.polylines = std::move(pen.polylines);
    out.fault = reading.fault;
    out.end = reading.end;
    return out;
}

CubicGlyph read_cubic_glyph(const Bytes& glyph) {
    StepPen pen;
    const GlyphReading reading = walk(CUBIC_OUTLINE, glyph, pen);
    CubicGlyph out;
    out.steps = std::move(pen.steps);
    if (reading.starts_without_move) {
        // The steps are the codes as written: the walk's start at (0, 0)
        // is no MOVE_TO of the glyph's.
        out.steps.erase(out.steps.begin());
    }
    out.fault = reading.fault;
    out.starts_without_move = reading.starts_without_move;
    out.marks = reading.marks;
    out.end = reading.end;
    return out;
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
    // Two bytes for the closing zero count, then two for each count and two for each point: one
    // polyline of 3 points makes 2 + 2 + 6 = 10 bytes. The limit also bounds the 16-bit count, to
    // at most 8190 points in one polyline, so it cannot read back as negative.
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
        // An empty polyline would be written as a zero count, which a reader takes for the end of
        // the glyph.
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
    // One byte for END_GLYPH. A curve takes its code and three points of 4 bytes, 13 in all; other
    // steps take 5. MOVE_TO, LINE_TO and CURVE_TO together make 1 + 5 + 5 + 13 = 24. Steps are
    // expected to have one of these three codes, as anything but CURVE_TO is written with one
    // point.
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

} // namespace

std::optional<Error> draw_glyph(FontType type, const Bytes& glyph, Pen& pen) {
    if (type == CUBIC_OUTLINE_NEW) {
        return no_grammar();
    }
    // Nothing of a glyph that does not read is drawn: the walk says why.
    NoPen none;
    const GlyphReading check = walk(type, glyph, none);
    if (!check.whole) {
        return Error{ErrorKind::BAD_GLYPH, check.fault};
    }
    if (check.empty) {
        return std::nullopt;
    }
    // The same bytes have just read whole, so the pen's refusal is the one failure left. What the
    // pen took before it refused is not undone.
    return walk(type, glyph, pen).stopped ? std::optional<Error>(stopped()) : std::nullopt;
}

bool GlyphBuilder::fail(const std::string& message) {
    // The first fault is kept, and in_contour then refuses each later call, so finish reports the
    // cause and not what followed from it.
    if (!fault_) {
        fault_ = Error{ErrorKind::BAD_DRAWING, message};
    }
    return false;
}

bool GlyphBuilder::on_grid(GridPoint p, const char* call) {
    // The upper bounds are exclusive: a width of 256 allows x from 0 to 255, which fits the one
    // byte that write_linear_glyph gives a coordinate.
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
    // move_to is the one call that may come without an open contour. After end_contour a line_to
    // is refused as well, until a move_to opens a contour again.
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
    // Neither grammar has a code for closing, so it is written as a line back to the start, which
    // the walks recognise. Points (0, 0), (10, 0), (10, 10) get a fourth, (0, 0); a contour
    // already back at its start gets nothing more.
    if (closed && current_ != start_ && !line_to(start_)) {
        return false;
    }
    open_ = false;
    return true;
}

Result<Bytes> GlyphBuilder::finish() {
    if (!fault_ && open_) {
        // The result can be ignored: with no fault and a contour open, ending it without closing
        // cannot fail.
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
    // a, b and c are the coefficients of the derivative divided by 3, a t^2 + b t + c, whose roots
    // are the candidates for turning points. For 0, 10, 10, 0 they are 0, -20 and 10, so t = 0.5
    // and the one value is 7.5.
    const double a = -p0 + 3 * p1 - 3 * p2 + p3;
    const double b = 2 * (p0 - 2 * p1 + p2);
    const double c = p1 - p0;
    double roots[2] = {-1, -1};
    // The quadratic formula divides by `a`, so a value near zero takes the linear case. The roots
    // start at -1, outside the range tested below, so an equation without real roots adds no
    // value.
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
        // The ends are left out, so a caller that wants the full range of the curve has to add p0
        // and p3 itself. A double root is counted twice, with the same value. Entries of `values`
        // past the returned count are not written.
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
