/*
 * Examines a font and gathers its faults and oddities as findings, where a plain read would stop
 * at the first fault. The header decides the route: an outline font has its pointer table and
 * glyphs walked here, while a packed font is unpacked into a sink that discards everything and the
 * notes of that run become warnings. Both routes add to one report through a shared collector,
 * which also joins empty glyphs into single findings. A file that cannot be read ends the check
 * with an error result, whereas a malformed one normally yields a report with errors in it.
 */
#include "lint.h"

#include "glyph_grammar.h"
#include "reader.h"
#include "transform.h"
#include "unpack.h"

#include <algorithm>

namespace kit {

namespace {

using tarven::core::DrawingItem;
using tarven::core::DrawingKind;
using tarven::core::PolylineItem;
using tarven::core::PolylineKind;

// Findings gathered in the order of the file, runs of empty glyphs as one.
class Findings {
  public:
    explicit Findings(LintReport& report) : report_(report) {}
    void error(int glyph, const std::string& message) { add(Finding::ERROR, glyph, message); }
    void warning(int glyph, const std::string& message) { add(Finding::WARNING, glyph, message); }
    // Only counts; the finding is made when another finding arrives or end_empty_run is called. A
    // walk over the glyphs therefore has to finish with end_empty_run, or empty glyphs at the end
    // of the font would go unreported.
    void empty_glyph(int glyph) {
        if (empty_count_ == 0) {
            empty_first_ = glyph;
        }
        ++empty_count_;
    }
    // Ends a run of empty glyphs; called before every other finding.
    void end_empty_run() {
        if (empty_count_ == 0) {
            return;
        }
        const int count = empty_count_;
        // Cleared before the call to add, which ends a pending run itself: with the count still
        // set, the two would call each other without end.
        empty_count_ = 0;
        const int code = report_.header.first_code + empty_first_;
        add(Finding::WARNING, empty_first_,
            count == 1 ? "empty glyph"
                       : std::to_string(count) + " empty glyphs, codes " + std::to_string(code) +
                             " to " + std::to_string(code + count - 1));
    }

  private:
    // The glyph is an index into the font, not a code; callers pass -1 for a finding about the
    // file as a whole.
    void add(Finding::Severity severity, int glyph, const std::string& message) {
        // The pending run lies before the new finding, so it is recorded first to keep the order
        // of the file.
        if (empty_count_ > 0) {
            end_empty_run();
        }
        report_.findings.push_back(Finding{severity, glyph, message});
        // The conditional picks one of the two counters itself, not a copy, and the increment
        // applies to it.
        ++(severity == Finding::ERROR ? report_.errors : report_.warnings);
    }

    LintReport& report_;
    int empty_first_ = 0;
    int empty_count_ = 0;
};

std::string point_text(int x, int y) {
    return "(" + std::to_string(x) + "," + std::to_string(y) + ")";
}

std::string grid_text(const HeaderFields& header) {
    return std::to_string(header.width) + " x " + std::to_string(header.height) + " grid";
}

std::string bytes_text(std::uint64_t count) {
    return count_of(count, "byte", "bytes");
}

const char* code_name(std::uint8_t code) {
    switch (code) {
    case tarven::MOVE_TO:
        return "MOVE_TO";
    case tarven::LINE_TO:
        return "LINE_TO";
    case tarven::CURVE_TO:
        return "CURVE_TO";
    case tarven::MARK:
        return "MARK";
    // Meant for known drawing codes only, as any other value would come out as END_GLYPH;
    // lint_cubic deals with bad codes before it asks for a name.
    default:
        return "END_GLYPH";
    }
}

// Walks the polylines of one glyph until a zero count, a negative count, a cut-off polyline or the
// end of the bytes. What it finds are warnings, not errors, because tarven still packs such a
// glyph.
void lint_linear(const HeaderFields& header, const Bytes& glyph, int k, Findings& out) {
    const int length = static_cast<int>(glyph.size());
    int at = 0;
    int polyline = 0;
    int off_grid = 0;
    std::string first_off_grid;
    bool ended = false;
    while (at < length && !ended) {
        const PolylineItem item = tarven::core::read_polyline(glyph.data(), length, at);
        ++polyline;
        // Runs before the kind is looked at, so the complete points of a cut-off polyline are
        // checked as well.
        for (int p = 0; p < item.whole_points; ++p) {
            // Points are pairs of single bytes, so the coordinates cannot be negative and only the
            // upper bounds need a test.
            const int x = glyph[item.points_at + 2 * p];
            const int y = glyph[item.points_at + 2 * p + 1];
            if (x >= header.width || y >= header.height) {
                // The increment comes after the comparison, so only the first point is described;
                // the rest just raise the count for the one warning at the end.
                if (off_grid++ == 0) {
                    first_off_grid = point_text(x, y) + " in polyline " + std::to_string(polyline);
                }
            }
        }
        switch (item.kind) {
        case PolylineKind::POLYLINE:
            at = item.next;
            // Goes on with the while loop and so skips the line that sets ended; the break of the
            // other cases leaves only the switch and reaches it.
            continue;
        case PolylineKind::TERMINATOR:
            if (item.next < length) {
                const int behind = length - item.next;
                out.warning(k, bytes_text(behind) + " behind the terminating zero count: tarven " +
                                   "packs " + (behind == 1 ? "it" : "them") + " unread");
            }
            break;
        case PolylineKind::NEGATIVE_COUNT:
            out.warning(k, "a negative count (" + std::to_string(item.count) + ") at byte " +
                               std::to_string(at) + " ends the polylines; tarven packs the " +
                               bytes_text(length - at) + " from there as they stand");
            break;
        case PolylineKind::CUT_SHORT:
            out.warning(k, "the polyline at byte " + std::to_string(at) +
                               (length - at < 2 ? " is cut off inside its count"
                                                : " counts " + std::to_string(item.count) +
                                                      " points, but the glyph ends after " +
                                                      std::to_string(item.whole_points)));
            break;
        }
        ended = true;
    }
    // Reached with ended still false only when the last polyline stops exactly at the end of the
    // glyph.
    if (!ended) {
        out.warning(k, "no terminating zero count: the polylines run to the glyph's end");
    }
    if (off_grid > 0) {
        out.warning(k, count_of(static_cast<std::uint64_t>(off_grid), "point", "points") +
                           " off the " + grid_text(header) + ", the first " + first_off_grid +
                           ": their differences wrap around the grid");
    }
}

// Takes signed coordinates, so zero is tested too. The width and height lie outside: on a grid 64
// wide, x runs from 0 to 63.
bool on_grid(const HeaderFields& header, int x, int y) {
    return x >= 0 && x < header.width && y >= 0 && y < header.height;
}

// The first thing tarven refuses in a drawing-code glyph, where it lies, and
// the odd things before it.
void lint_cubic(const HeaderFields& header, const Bytes& glyph, int k, Findings& out) {
    const int length = static_cast<int>(glyph.size());
    int at = 0;
    bool moved = false;
    bool refused = false;
    // There is no test of the length here: the loop counts on the reader to report CUT_SHORT once
    // at reaches the end of the glyph.
    while (!refused) {
        const DrawingItem item = tarven::core::read_drawing_code(
            glyph.data(), length, at, tarven::core::OUTLINE_COORDINATE_SIZE);
        const std::string where = " at byte " + std::to_string(at);
        if (item.kind == DrawingKind::BAD_CODE) {
            out.error(k, "\"Error in the input data\": " + hex_byte(item.code) + where +
                             " is no drawing code");
            refused = true;
            break;
        }
        // Checked before CUT_SHORT, since the points come earlier in the glyph: a code cut off
        // behind a complete point that is off the grid is reported for that point.
        for (int p = 0; p < item.whole_points && !refused; ++p) {
            if (!on_grid(header, item.x[p], item.y[p])) {
                out.error(k, std::string("\"Coordinates out of bounds\": the ") +
                                 code_name(item.code) + where + " goes to " +
                                 point_text(item.x[p], item.y[p]) + ", off the " +
                                 grid_text(header));
                refused = true;
            }
        }
        if (refused) {
            break;
        }
        if (item.kind == DrawingKind::CUT_SHORT) {
            out.error(k, at >= length ? "\"Error in the input data\": the glyph ends before its "
                                        "END_GLYPH"
                                      : std::string("\"Error in the input data\": the glyph ends "
                                                    "inside the ") +
                                            code_name(item.code) + where);
            refused = true;
            break;
        }
        if ((item.code == tarven::LINE_TO || item.code == tarven::CURVE_TO) && !moved) {
            out.warning(k, std::string("the ") + code_name(item.code) + where +
                               " comes before any MOVE_TO: tarven takes its difference from "
                               "(0,0)");
            // Set although no MOVE_TO has come, so that the warning appears once per glyph and not
            // for each following line or curve.
            moved = true;
        }
        moved = moved || item.code == tarven::MOVE_TO;
        if (item.kind == DrawingKind::END_GLYPH) {
            if (item.next < length) {
                out.warning(k, bytes_text(length - item.next) +
                                   " behind END_GLYPH, which tarven drops");
            }
            break;
        }
        at = item.next;
    }
    // The packer's own verdict, should the walk above ever miss one.
    if (!refused) {
        // The transformed bytes are thrown away and only the failure counts. The buffer has the
        // size of the source glyph, so the result is expected to be no longer than that.
        Bytes form(glyph.size());
        int form_length = 0;
        const std::optional<tarven::core::Error> failure = tarven::core::transform_glyph(
            tarven::core::Grid{header.type, header.width, header.height}, glyph.data(), length, k,
            form.data(), form_length);
        if (failure) {
            out.error(k, std::string("\"") + failure->report.message + "\"");
        }
    }
}

// Faults of the pointer table, each entry on its own, where the kit's
// reader stops at the first.
void lint_pointer_table(Source& file, const HeaderFields& header, const Error& first_fault,
                        Findings& out) {
    const std::size_t count = static_cast<std::size_t>(header.entry_count);
    Bytes table(count * tarven::POINTER_SIZE);
    std::uint64_t size = 0;
    if (!file.length(size) ||
        !file.read(tarven::POINTER_TABLE_OFFSET, table.data(), table.size())) {
        // Without the table there is nothing to check entry by entry, so the fault the reader gave
        // stands alone.
        out.error(-1, first_fault.message);
        return;
    }
    Reader reader(table);
    std::vector<std::uint32_t> pointers(count);
    for (std::uint32_t& pointer : pointers) {
        reader.read_u32(pointer);
    }
    bool past_the_end = false;
    // A glyph lies between two neighbouring entries, so count entries make count - 1 glyphs and
    // the last entry is only an end.
    for (std::size_t k = 0; k + 1 < count; ++k) {
        const int glyph = static_cast<int>(k);
        // Has to come before the length test, because the subtraction is unsigned: entries 100 and
        // 90 would give 4294967286 and pass for an overlong glyph.
        if (pointers[k + 1] < pointers[k]) {
            out.error(glyph, "entry " + std::to_string(k + 1) + " (" +
                                 std::to_string(pointers[k + 1]) + ") lies below entry " +
                                 std::to_string(k) + " (" + std::to_string(pointers[k]) +
                                 "): tarven stops with \"Data too long !\"");
        } else if (pointers[k + 1] - pointers[k] >
                   static_cast<std::uint32_t>(tarven::GLYPH_BUFFER_SIZE)) {
            out.error(glyph, std::to_string(pointers[k + 1] - pointers[k]) +
                                 " bytes long, more than 16384: tarven stops with \"Data too "
                                 "long !\"");
        } else if (pointers[k + 1] > size && pointers[k + 1] > pointers[k] && !past_the_end) {
            out.error(glyph, "reaches past the end of the file (" + bytes_text(size) + ")");
            past_the_end = true;
        }
    }
}

// Returns an error only when the check itself cannot go on; with findings in the report the result
// is still nullopt.
std::optional<Error> lint_outline(Source& file, LintReport& report, Findings& out) {
    const Result<OutlineFile> read = read_outline_file(file);
    if (!read.ok()) {
        const ErrorKind kind = read.error().kind;
        if (kind == ErrorKind::CANNOT_READ) {
            return read.error();
        }
        if (kind == ErrorKind::BAD_POINTER_TABLE || kind == ErrorKind::BAD_GLYPH) {
            // The failed read leaves no layout to use, so the header comes from the report, where
            // lint_font put it beforehand.
            lint_pointer_table(file, report.header, read.error(), out);
        } else {
            out.error(-1, read.error().message);
        }
        return std::nullopt;
    }
    const OutlineFile& layout = read.value();
    const HeaderFields& header = layout.header;
    const std::uint64_t tables_end = coding_table_offset(header.entry_count);
    const std::uint64_t first = layout.pointers.front();
    const std::uint64_t closing = layout.pointers.back();
    // At most one of these three is reported: when the pointers run past the end of the file, the
    // place of the first glyph is not judged.
    if (layout.points_past_the_end()) {
        out.warning(-1, past_the_end_warning(layout));
    } else if (first < tables_end) {
        out.warning(-1, "the glyph data start at " + std::to_string(first) +
                            ", inside the header and pointer table, which end at " +
                            std::to_string(tables_end));
    } else if (first > tables_end) {
        out.warning(-1, bytes_text(first - tables_end) +
                            " between the pointer table and the first glyph, which nothing reads");
    }
    Bytes glyph;
    for (std::size_t k = 0; k < layout.glyph_count(); ++k) {
        const int index = static_cast<int>(k);
        if (std::optional<Error> fault = read_outline_glyph(file, layout, k, glyph)) {
            return fault;
        }
        if (is_empty_glyph(glyph)) {
            out.empty_glyph(index);
            continue;
        }
        switch (header.type) {
        case tarven::LINEAR_OUTLINE:
            lint_linear(header, glyph, index, out);
            break;
        case tarven::CUBIC_OUTLINE:
            lint_cubic(header, glyph, index, out);
            break;
        // Glyphs of this type are not walked; for them only the layout and empty glyphs are
        // checked.
        case tarven::CUBIC_OUTLINE_NEW:
            break;
        }
    }
    out.end_empty_run();
    if (closing < layout.file_size) {
        // The larger offset is taken so that bytes of the tables are not counted as leftovers:
        // with a closing entry of 50, tables ending at 100 and a file of 130 bytes, 30 are
        // reported, not 80.
        out.warning(-1, bytes_text(layout.file_size - std::max(closing, tables_end)) +
                            " behind the last glyph, which nothing reads");
    }
    return std::nullopt;
}

// Accepts every write and keeps nothing, so that unpack_font runs through the whole font just for
// its report.
class NoOutput : public Sink {
  public:
    bool write(const std::uint8_t*, std::size_t) override { return true; }
    bool write_at(std::uint64_t, const std::uint8_t*, std::size_t) override { return true; }
    std::string failure() const override { return ""; }
};

// What unpack finds, glyph by glyph: the first glyph that does not decode,
// and every glyph whose original the packed form cannot tell.
std::optional<Error> lint_packed(Source& file, LintReport& report, Findings& out) {
    const Result<PackedFont> read = read_packed_font(file);
    if (!read.ok()) {
        if (read.error().kind == ErrorKind::CANNOT_READ) {
            return read.error();
        }
        out.error(-1, read.error().message);
        return std::nullopt;
    }
    const PackedFont& font = read.value();
    NoOutput nowhere;
    const Result<UnpackReport> unpacked = unpack_font(file, nowhere);
    // Any other failure to unpack waits until after the glyph loop, so the empty glyphs are still
    // listed ahead of it.
    if (!unpacked.ok() && unpacked.error().kind == ErrorKind::CANNOT_READ) {
        return unpacked.error();
    }
    const int first_code = report.header.first_code;
    std::size_t note = 0;
    const std::vector<UnpackNote> none;
    // After a failed unpacking the empty list takes the place of the notes, and the loop below
    // needs no case of its own.
    const std::vector<UnpackNote>& notes = unpacked.ok() ? unpacked.value().notes : none;
    for (std::size_t k = 0; k < font.glyph_count(); ++k) {
        const int index = static_cast<int>(k);
        if (is_empty_glyph(font.pointers[k], font.pointers[k + 1])) {
            out.empty_glyph(index);
        }
        // The position in notes carries over from glyph to glyph, which needs the notes in
        // ascending order of glyph; one out of order would hold up all that follow. A glyph may
        // have several.
        for (; note < notes.size() && notes[note].glyph == k; ++note) {
            const std::string line = note_line(notes[note], first_code);
            const std::string label = glyph_label(index, first_code) + ": ";
            // The finding already carries the glyph index, so a label at the start of the line is
            // cut off; a line without it is kept whole.
            out.warning(index, line.compare(0, label.size(), label) == 0 ? line.substr(label.size())
                                                                         : line);
        }
    }
    out.end_empty_run();
    if (!unpacked.ok()) {
        out.error(-1, unpacked.error().message);
    } else if (unpacked.value().bytes_behind_last > 0) {
        out.warning(-1, bytes_text(unpacked.value().bytes_behind_last) +
                            " behind the last glyph, which nothing reads");
    }
    return std::nullopt;
}

} // namespace

Result<LintReport> lint_font(Source& file) {
    LintReport report;
    // Works on the report by reference, so the header filled in below is there when end_empty_run
    // needs the first code.
    Findings out(report);
    const Result<HeaderFields> header = read_header(file);
    if (!header.ok()) {
        if (header.error().kind == ErrorKind::CANNOT_READ) {
            return header.error();
        }
        // Without a header neither route can be chosen, so this is the only finding and
        // header_read is not set.
        out.error(-1, header.error().message);
        return report;
    }
    report.header_read = true;
    report.header = header.value();
    const std::optional<Error> fault =
        report.header.packed ? lint_packed(file, report, out) : lint_outline(file, report, out);
    if (fault) {
        return *fault;
    }
    return report;
}

} // namespace kit
