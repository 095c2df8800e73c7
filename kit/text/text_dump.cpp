// dump: a font as the text of docs/text-form.md, read and written a glyph
// at a time.
#include "glyph_grammar.h"
#include "pieces.h"
#include "text_form.h"
#include "text_grammar.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kit {

namespace {

using text::ByteLines;
using text::TextWriter;

// open_item writes the same two blanks as a literal, so the two must change together for items and
// bytes lines to stay aligned.
constexpr int ITEM_INDENT = 2;

// The bytes [from, to) of `file`, a piece at a time, as bytes lines.
std::optional<Error> dump_region(Source& file, std::uint64_t from, std::uint64_t to,
                                 TextWriter& out) {
    constexpr std::size_t PIECE = 1u << 16;
    Bytes piece;
    // One ByteLines serves all pieces, so a run that crosses the end of a piece still becomes one
    // item and the text does not depend on PIECE.
    ByteLines lines(out, ITEM_INDENT);
    for (std::uint64_t at = from; at < to; at += piece.size()) {
        // The last piece may be shorter: 150000 bytes are read as 65536, 65536 and 18928, and the
        // loop steps on by the size just read.
        piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(PIECE, to - at)));
        if (!file.read(at, piece.data(), piece.size())) {
            return read_error(file);
        }
        lines.add(piece.data(), piece.size());
    }
    lines.finish();
    return std::nullopt;
}

// Writes the heading `name` and the bytes [from, to) under it. An empty or reversed range writes
// nothing, not even the heading, and neither does a call after an earlier fault, so callers need
// not test for either. A failed read is left in `fault`.
void section(TextWriter& out, const char* name, Source& file, std::uint64_t from, std::uint64_t to,
             std::optional<Error>& fault) {
    if (from >= to || fault) {
        return;
    }
    out.word(name);
    out.end_line();
    fault = dump_region(file, from, to, out);
}

void open_item(TextWriter& out, const char* name) {
    out.word("  ");
    out.word(name);
}

void point(TextWriter& out, int x, int y) {
    out.character(' ');
    out.number(x);
    out.character(',');
    out.number(y);
}

// The bytes of the glyph from `from` on, which must lie between 0 and the glyph's size. Each call
// has its own ByteLines, so no run joins the bytes of two glyphs; when nothing is left, no line is
// written.
void rest_as_bytes(TextWriter& out, const Bytes& glyph, int from) {
    ByteLines lines(out, ITEM_INDENT);
    lines.add(glyph.data() + from, glyph.size() - static_cast<std::size_t>(from));
    lines.finish();
}

// Polylines up to the terminating count; whatever does not read as one (a
// negative count, a polyline cut short, the bytes behind the terminator)
// as bytes.
void linear_items(TextWriter& out, const Bytes& glyph) {
    const int length = static_cast<int>(glyph.size());
    int at = 0;
    while (at < length) {
        const tarven::core::PolylineItem item =
            tarven::core::read_polyline(glyph.data(), length, at);
        if (item.kind == tarven::core::PolylineKind::POLYLINE) {
            open_item(out, "polyline");
            for (int p = 0; p < item.count; ++p) {
                // Points are byte pairs, x first: with points_at 5 and count 2, bytes 5 and 6 are
                // the first point, 7 and 8 the second.
                point(out, glyph[item.points_at + 2 * p], glyph[item.points_at + 2 * p + 1]);
            }
            out.end_line();
            at = item.next;
            continue;
        }
        // The terminator is stepped over before the loop ends, so only what lies behind it becomes
        // bytes. For any other kind `at` still stands at the start of the item, which is then kept
        // whole as bytes.
        if (item.kind == tarven::core::PolylineKind::TERMINATOR) {
            open_item(out, "end");
            out.end_line();
            at = item.next;
        }
        break;
    }
    if (at < length) {
        rest_as_bytes(out, glyph, at);
    }
}

// cubic_items asks only for items of kind CODE or END_GLYPH, and the default serves the latter. A
// new drawing code needs its own case here, or it would be written as "end".
const char* drawing_word(std::uint8_t code) {
    switch (code) {
    case tarven::MOVE_TO:
        return "move";
    case tarven::LINE_TO:
        return "line";
    case tarven::CURVE_TO:
        return "curve";
    case tarven::MARK:
        return "mark";
    default:
        return "end";
    }
}

// Drawing codes up to END_GLYPH; from a byte that is no drawing code, or a
// code cut short, and behind END_GLYPH, bytes.
void cubic_items(TextWriter& out, const Bytes& glyph) {
    const int length = static_cast<int>(glyph.size());
    int at = 0;
    while (at < length) {
        const tarven::core::DrawingItem item = tarven::core::read_drawing_code(
            glyph.data(), length, at, tarven::core::OUTLINE_COORDINATE_SIZE);
        // `at` has not moved past the item that stops the loop, so its bytes are written below
        // from the code itself on, not from the point where it broke off.
        if (item.kind != tarven::core::DrawingKind::CODE &&
            item.kind != tarven::core::DrawingKind::END_GLYPH) {
            break;
        }
        open_item(out, drawing_word(item.code));
        for (int p = 0; p < item.whole_points; ++p) {
            point(out, item.x[p], item.y[p]);
        }
        out.end_line();
        at = item.next;
        if (item.kind == tarven::core::DrawingKind::END_GLYPH) {
            break;
        }
    }
    if (at < length) {
        rest_as_bytes(out, glyph, at);
    }
}

void glyph_line(TextWriter& out, int code, const DumpOptions& options) {
    out.word("glyph ");
    out.number(code);
    // With several threads this is called from the workers, so a `character` function must bear
    // calls at the same time. An unset function and an empty result both leave the comment out.
    if (options.character) {
        const std::string shown = options.character(code);
        if (!shown.empty()) {
            out.word("  # ");
            out.word(shown);
        }
    }
    out.end_line();
}

void header_lines(TextWriter& out, const HeaderFields& header) {
    out.word(text::VERSION_WORD);
    out.character(' ');
    out.number(text::VERSION);
    out.end_line();
    out.word(header.packed ? "magic packed " : "magic outline ");
    out.word(font_type_name(header.type));
    out.word("  # ");
    out.word(font_type_text(header.type));
    out.end_line();
    const std::pair<const char*, int> fields[] = {{"first_code", header.first_code},
                                                  {"last_code", header.last_code},
                                                  {"width", header.width},
                                                  {"height", header.height}};
    for (const auto& field : fields) {
        out.word(field.first);
        out.character(' ');
        out.number(field.second);
        out.end_line();
    }
}

void coding_table_lines(TextWriter& out, const CodingTable& table) {
    out.word("coding_table checksum_low24 0x");
    const std::uint32_t checksum = checksum_low24(table);
    // Highest byte first, the cast keeping the low eight bits of each shift: 0x0A1B2C goes out as
    // 0A, 1B, 2C, always six digits.
    for (int shift = 16; shift >= 0; shift -= 8) {
        out.hex_byte(static_cast<std::uint8_t>(checksum >> shift));
    }
    out.end_line();
    // Entry 0 is passed over; the nodes of the text are numbered by their place in the table, from
    // 1.
    for (std::size_t k = 1; k < table.size(); ++k) {
        const tarven::CodingTableEntry& entry = table[k];
        out.word("  node ");
        out.number(static_cast<long long>(k));
        const std::uint8_t children[2][2] = {{entry.left_node, entry.left_symbol},
                                             {entry.right_node, entry.right_symbol}};
        for (int side = 0; side < 2; ++side) {
            out.word(side == 0 ? " left " : " right ");
            // A child number of 0 means that there is no further node on this side and the symbol
            // counts. The symbol of a side that leads to a node is not written.
            if (children[side][0] != 0) {
                out.word("node ");
                out.number(children[side][0]);
            } else {
                out.word("leaf ");
                out.hex_byte(children[side][1]);
            }
        }
        out.end_line();
    }
}

// The text of glyphs `first` to `end` - 1 into a writer, up to the first
// fault, which stops before the glyph it concerns; `glyph` is room for one.
using GlyphLines = std::function<std::optional<Error>(Source& file, int first, int end,
                                                      TextWriter& out, Bytes& glyph)>;

// Glyphs are taken in pieces of at most this much font: their text stays
// small while it waits to be written.
constexpr std::uint64_t MOST_BYTES_IN_A_PIECE = 64 * 1024;

// On one thread, the glyphs between two calls of the progress.
constexpr int GLYPHS_BETWEEN_PROGRESS = 256;

// The text of every glyph of a font whose glyph k lies from pointers[k] to
// pointers[k + 1], into `out`, in pieces on up to `threads` threads that are
// written in order, `progress` told as they go. The first fault, with the
// text before it written.
std::optional<Error> glyph_text(Source& file, const std::vector<std::uint32_t>& pointers,
                                unsigned threads, const ProgressCall& progress, TextWriter& out,
                                const GlyphLines& lines) {
    // There is one pointer more than glyphs, the last one closing the last glyph; `pointers` must
    // therefore not be empty.
    const int glyphs = static_cast<int>(pointers.size()) - 1;
    Readers readers(file, threads);
    if (threads == 1) {
        Bytes glyph;
        // With nobody to tell, the whole font is one call, and `lines` itself stops when the
        // writer fails.
        if (!progress) {
            return lines(file, 0, glyphs, out, glyph);
        }
        for (int first = 0; first < glyphs && out.ok();) {
            // For 600 glyphs the calls end at 256, 512 and 600, and progress is told these
            // numbers.
            const int end = std::min(glyphs, first + GLYPHS_BETWEEN_PROGRESS);
            if (std::optional<Error> fault = lines(file, first, end, out, glyph)) {
                return fault;
            }
            progress(static_cast<std::uint64_t>(end), static_cast<std::uint64_t>(glyphs));
            first = end;
        }
        return std::nullopt;
    }
    // Piece p holds the glyphs bounds[p] to bounds[p + 1] - 1, so there is one bound more than
    // pieces.
    const std::vector<int> bounds =
        piece_bounds(pointers.data(), glyphs, piece_target(pointers.data(), glyphs, threads),
                     MOST_BYTES_IN_A_PIECE);
    // What one thread reuses from piece to piece. `text` must be declared before `writer`, which
    // is built on a reference to it; for the same reason a Worker must not be copied or moved, and
    // the unique_ptr keeps it in place.
    struct Worker {
        MemorySink text;
        TextWriter writer{text};
        Bytes glyph;
    };
    std::vector<std::unique_ptr<Worker>> workers;
    for (unsigned w = 0; w < threads; ++w) {
        workers.push_back(std::make_unique<Worker>());
    }
    struct Piece {
        Bytes text;
        std::optional<Error> fault;
    };
    // Each slot carries one piece from the worker that makes it to the step that writes it, with
    // the fault that cut it short, if there was one.
    std::vector<Piece> pieces(bounds.size() - 1);
    std::optional<Error> fault;
    Pieces run(pieces.size(), threads, 2 * static_cast<std::size_t>(threads));
    run.run(
        [&](std::size_t p, unsigned w) {
            Worker& worker = *workers[w];
            pieces[p].fault =
                lines(readers[w], bounds[p], bounds[p + 1], worker.writer, worker.glyph);
            // Brings the buffered end of the text into the memory sink. Without it that end would
            // be missing here and turn up in the next piece this worker makes.
            worker.writer.finish();
            // The swap hands the text over without copying it, and the clear makes sure that the
            // worker's next piece starts from an empty sink.
            pieces[p].text.swap(worker.text.bytes());
            worker.text.bytes().clear();
        },
        [&](std::size_t p) {
            Piece& piece = pieces[p];
            // The text goes out before the fault is looked at, since a piece with a fault still
            // holds the good glyphs in front of it.
            out.put(reinterpret_cast<const char*>(piece.text.data()), piece.text.size());
            fault = std::move(piece.fault);
            // The text is dropped before the piece is released, so written pieces do not pile up
            // in memory.
            piece = Piece{};
            run.release(p);
            if (progress && !fault) {
                progress(static_cast<std::uint64_t>(bounds[p + 1]),
                         static_cast<std::uint64_t>(glyphs));
            }
            // False at the first fault or failed write, as no later piece may follow in the
            // output.
            return !fault && out.ok();
        });
    return fault;
}

// Closes every dump. The writer is finished first, so the text before a fault still reaches the
// sink; when both went wrong, the write error is the one reported. The text size is filled in only
// on success.
Result<DumpSummary> finish(TextWriter& out, DumpSummary summary, std::optional<Error> fault,
                           Sink& sink) {
    if (!out.finish()) {
        return Error{ErrorKind::CANNOT_WRITE, sink.failure()};
    }
    if (fault) {
        return *fault;
    }
    summary.text_size = out.written();
    return summary;
}

Result<DumpSummary> dump_outline(Source& file, Sink& sink, const DumpOptions& options) {
    Result<OutlineFile> read = read_outline_file(file);
    if (!read.ok()) {
        return read.error();
    }
    const OutlineFile& layout = read.value();
    const HeaderFields& header = layout.header;
    TextWriter out(sink);
    header_lines(out, header);

    // Where the glyph data would start in the plain layout: behind the
    // tables and the gap, which reaches up to entry 0 or the file's end.
    const std::uint64_t tables_end = coding_table_offset(header.entry_count);
    const std::uint64_t first = layout.pointers.front();
    const std::uint64_t closing = layout.pointers.back();
    const std::uint64_t size = layout.file_size;
    // The gap runs from tables_end to here. With tables_end 100 and size 500, first = 120 gives
    // 120 and needs no glyph_data_at line. A first of 80 gives 100, and one of 600 gives 500; both
    // differ from `first`, so the line records it.
    const std::uint64_t gap_end = std::min(std::max(first, tables_end), size);
    if (first != gap_end) {
        out.word("glyph_data_at ");
        out.number(static_cast<long long>(first));
        out.end_line();
    }
    std::optional<Error> fault;
    section(out, "gap", file, tables_end, gap_end, fault);
    if (!fault) {
        fault =
            glyph_text(file, layout.pointers, options.threads, options.progress, out,
                       [&](Source& from, int from_glyph, int end, TextWriter& to, Bytes& glyph) {
                           // A failed write only ends the loop and is no fault here; finish()
                           // reports it from the writer.
                           for (int k = from_glyph; k < end && to.ok(); ++k) {
                               // The glyph is read before its line is written, so a glyph that
                               // cannot be read leaves no trace in the text.
                               if (std::optional<Error> failed = read_outline_glyph(
                                       from, layout, static_cast<std::size_t>(k), glyph)) {
                                   return failed;
                               }
                               glyph_line(to, header.first_code + k, options);
                               switch (header.type) {
                               case tarven::LINEAR_OUTLINE:
                                   linear_items(to, glyph);
                                   break;
                               case tarven::CUBIC_OUTLINE:
                                   cubic_items(to, glyph);
                                   break;
                               case tarven::CUBIC_OUTLINE_NEW:
                                   // Glyphs of this type are not split into items; all their bytes
                                   // are written as they are.
                                   rest_as_bytes(to, glyph, 0);
                                   break;
                               }
                           }
                           return std::optional<Error>{};
                       });
    }
    // Glyph data that closes behind the file's end leaves no trailer. Otherwise it starts no
    // earlier than tables_end, so that table bytes are not repeated: with closing 80, tables_end
    // 100 and size 130 it is bytes 100 to 129.
    if (closing <= size) {
        section(out, "trailer", file, std::max(closing, tables_end), size, fault);
    }
    DumpSummary summary;
    summary.header = header;
    summary.glyph_count = layout.glyph_count();
    summary.font_size = size;
    return finish(out, summary, fault, sink);
}

// Works like dump_outline, but writes the coding table after the header and keeps each glyph in
// its packed form, as bytes. Nothing is unpacked, so the text holds the very bytes of the file.
Result<DumpSummary> dump_packed(Source& file, Sink& sink, const DumpOptions& options) {
    Result<PackedFont> read = read_packed_font(file);
    if (!read.ok()) {
        return read.error();
    }
    const PackedFont& font = read.value();
    const HeaderFields& header = font.header;
    TextWriter out(sink);
    header_lines(out, header);
    coding_table_lines(out, font.coding_table);
    std::optional<Error> fault =
        glyph_text(file, font.pointers, options.threads, options.progress, out,
                   [&](Source& from, int first, int end, TextWriter& to, Bytes& glyph) {
                       for (int k = first; k < end && to.ok(); ++k) {
                           const auto index = static_cast<std::size_t>(k);
                           glyph.resize(font.pointers[index + 1] - font.pointers[index]);
                           // An empty glyph is not read, but it still gets its glyph line, which
                           // keeps the count and the codes of those after it right.
                           if (!glyph.empty() &&
                               !from.read(font.pointers[index], glyph.data(), glyph.size())) {
                               // Wrapped because both returns of the lambda must have the same
                               // type for it to be deduced.
                               return std::optional<Error>(read_error(from));
                           }
                           glyph_line(to, header.first_code + k, options);
                           rest_as_bytes(to, glyph, 0);
                       }
                       return std::optional<Error>{};
                   });
    section(out, "trailer", file, font.pointers.back(), font.file_size, fault);
    DumpSummary summary;
    summary.header = header;
    summary.glyph_count = font.glyph_count();
    summary.font_size = font.file_size;
    return finish(out, summary, fault, sink);
}

} // namespace

// The header is read here only to choose the path; each path reads the font again with its own
// reader and uses the header from there. A font refused by either read leaves `out` untouched.
Result<DumpSummary> dump_font(Source& font, Sink& out, const DumpOptions& options) {
    Result<HeaderFields> header = read_header(font);
    if (!header.ok()) {
        return header.error();
    }
    return header.value().packed ? dump_packed(font, out, options)
                                 : dump_outline(font, out, options);
}

} // namespace kit
