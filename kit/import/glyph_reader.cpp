// The glyph grammars read by the format core's readers, item by item, with
// the packer's rules for where a glyph stops meaning anything.
#include "glyph_reader.h"
#include "glyph_grammar.h"
#include "library.h"

namespace kit {

namespace {

using tarven::core::DrawingKind;
using tarven::core::PolylineKind;

std::string at_byte(int at, const std::string& what) {
    return "byte " + std::to_string(at) + ": " + what;
}

} // namespace

// Reads one item per pass from offset `at`; a whole polyline alone keeps the loop going. When the
// stream is faulty, `end` stays 0 and the polylines read so far are returned with the fault.
LinearGlyph read_linear_glyph(const Bytes& glyph) {
    LinearGlyph out;
    const int length = static_cast<int>(glyph.size());
    int at = 0;
    for (;;) {
        const tarven::core::Polyline item = tarven::core::read_polyline(glyph.data(), length, at);
        // The points wholly within the glyph count, of a polyline that its
        // end cuts short too: the packer converts them as well.
        if (item.whole_points > 0) {
            Polyline polyline;
            for (int i = 0; i < item.whole_points; ++i) {
                // A point takes two bytes, x and then y: with points_at 5, point 2 lies in bytes 9
                // and 10.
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
            // The count takes two bytes. With fewer than two left from count_at, the count itself
            // is missing; otherwise it was read and the glyph ends among its points. In a glyph of
            // 7 bytes, a count at byte 6 is the first case.
            out.fault =
                length - item.count_at < 2
                    ? at_byte(item.count_at, "the glyph ends before its terminating zero count")
                    : at_byte(item.points_at, "the glyph ends inside a polyline of " +
                                                  count_of(item.count, "point", "points"));
            return out;
        }
    }
}

// Collects drawing steps until END_GLYPH or damage. `damaged` marks a stream that could not be
// read to its end; a line or curve before the first MOVE_TO sets a fault as well, but reading goes
// on.
CubicGlyph read_cubic_glyph(const Bytes& glyph) {
    CubicGlyph out;
    const int length = static_cast<int>(glyph.size());
    int at = 0;
    bool moved = false;
    for (;;) {
        const tarven::core::DrawingItem item = tarven::core::read_drawing_code(
            glyph.data(), length, at, tarven::core::OUTLINE_COORDINATE_SIZE);
        switch (item.kind) {
        case DrawingKind::END_GLYPH:
            out.end = item.next;
            return out;
        case DrawingKind::BAD_CODE:
            // This fault replaces an earlier one about the missing MOVE_TO; from_origin still
            // records that.
            out.damaged = true;
            out.fault = at_byte(item.at, "unknown drawing code " + std::to_string(item.code));
            return out;
        case DrawingKind::CUT_SHORT:
            out.damaged = true;
            // At or past the end, the stream stopped between two items; before it, a code was
            // found whose points are not all there.
            out.fault = item.at >= length
                            ? at_byte(item.at, "the glyph ends before END_GLYPH")
                            : at_byte(item.at, "the glyph ends inside a drawing code's points");
            return out;
        case DrawingKind::CODE:
            break;
        }
        at = item.next;
        // Handled before the MOVE_TO test, so a MARK at the start is neither a fault nor counts as
        // a first move.
        if (item.code == tarven::MARK) {
            ++out.marks;
            continue;
        }
        // The packer takes a line or curve before any MOVE_TO from (0, 0).
        if (item.code != tarven::MOVE_TO && !moved && out.fault.empty()) {
            out.from_origin = true;
            out.fault = at_byte(item.at, "a line or curve before the first MOVE_TO, from (0, 0)");
        }
        // Set by lines and curves too, so the missing MOVE_TO is reported once, at the first step.
        moved = true;
        DrawingStep step;
        step.code = static_cast<tarven::DrawingCode>(item.code);
        for (int i = 0; i < item.whole_points; ++i) {
            step.points[i] = GridPoint{item.x[i], item.y[i]};
        }
        out.steps.push_back(step);
    }
}

} // namespace kit
