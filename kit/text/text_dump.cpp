// dump: a font as the text of docs/text-form.md, read and written a glyph
// at a time.
#include "glyph_grammar.h"
#include "text_form.h"
#include "text_grammar.h"

#include <algorithm>

namespace kit {

namespace {

using text::ByteLines;
using text::TextWriter;

constexpr int ITEM_INDENT = 2;

// The bytes [from, to) of `file`, a piece at a time, as bytes lines.
std::optional<Error> dump_region(Source& file, std::uint64_t from, std::uint64_t to,
                                 TextWriter& out) {
    constexpr std::size_t PIECE = 1u << 16;
    Bytes piece;
    ByteLines lines(out, ITEM_INDENT);
    for (std::uint64_t at = from; at < to; at += piece.size()) {
        piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(PIECE, to - at)));
        if (!file.read(at, piece.data(), piece.size())) {
            return read_error(file);
        }
        lines.add(piece.data(), piece.size());
    }
    lines.finish();
    return std::nullopt;
}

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
                point(out, glyph[item.points_at + 2 * p], glyph[item.points_at + 2 * p + 1]);
            }
            out.end_line();
            at = item.next;
            continue;
        }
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
    for (int shift = 16; shift >= 0; shift -= 8) {
        out.hex_byte(static_cast<std::uint8_t>(checksum >> shift));
    }
    out.end_line();
    for (std::size_t k = 1; k < table.size(); ++k) {
        const tarven::CodingTableEntry& entry = table[k];
        out.word("  node ");
        out.number(static_cast<long long>(k));
        const std::uint8_t children[2][2] = {{entry.left_node, entry.left_symbol},
                                             {entry.right_node, entry.right_symbol}};
        for (int side = 0; side < 2; ++side) {
            out.word(side == 0 ? " left " : " right ");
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
    const std::uint64_t gap_end = std::min(std::max(first, tables_end), size);
    if (first != gap_end) {
        out.word("glyph_data_at ");
        out.number(static_cast<long long>(first));
        out.end_line();
    }
    std::optional<Error> fault;
    section(out, "gap", file, tables_end, gap_end, fault);
    Bytes glyph;
    for (std::size_t k = 0; k < layout.glyph_count() && !fault && out.ok(); ++k) {
        fault = read_outline_glyph(file, layout, k, glyph);
        glyph_line(out, header.first_code + static_cast<int>(k), options);
        switch (header.type) {
        case tarven::LINEAR_OUTLINE:
            linear_items(out, glyph);
            break;
        case tarven::CUBIC_OUTLINE:
            cubic_items(out, glyph);
            break;
        case tarven::CUBIC_OUTLINE_NEW:
            rest_as_bytes(out, glyph, 0);
            break;
        }
    }
    if (closing <= size) {
        section(out, "trailer", file, std::max(closing, tables_end), size, fault);
    }
    DumpSummary summary;
    summary.header = header;
    summary.glyph_count = layout.glyph_count();
    summary.font_size = size;
    return finish(out, summary, fault, sink);
}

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
    std::optional<Error> fault;
    Bytes glyph;
    for (std::size_t k = 0; k < font.glyph_count() && !fault && out.ok(); ++k) {
        glyph_line(out, header.first_code + static_cast<int>(k), options);
        glyph.resize(font.pointers[k + 1] - font.pointers[k]);
        if (!glyph.empty() && !file.read(font.pointers[k], glyph.data(), glyph.size())) {
            fault = read_error(file);
        }
        rest_as_bytes(out, glyph, 0);
    }
    section(out, "trailer", file, font.pointers.back(), font.file_size, fault);
    DumpSummary summary;
    summary.header = header;
    summary.glyph_count = font.glyph_count();
    summary.font_size = font.file_size;
    return finish(out, summary, fault, sink);
}

} // namespace

Result<DumpSummary> dump_font(Source& font, Sink& out, const DumpOptions& options) {
    Result<HeaderFields> header = read_header(font);
    if (!header.ok()) {
        return header.error();
    }
    return header.value().packed ? dump_packed(font, out, options)
                                 : dump_outline(font, out, options);
}

} // namespace kit
