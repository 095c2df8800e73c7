// Unpacking: every packed glyph decoded and its transform inverted.
#include "unpack.h"
#include "font.h"
#include "forms.h"
#include "glyph_decoding.h"
#include "pieces.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarven {
namespace core {

// Turns a packed font back into an outline font and words what could not be recovered exactly. The
// streaming unpack cuts the glyphs into pieces, decodes and inverts them on worker threads, and
// takes the pieces in glyph order, so that offsets, output and notes do not depend on the thread
// count. A sink without positioning gets a counting pass first, since its pointer table must
// precede the glyphs. The walk over a code range works one glyph at a time without threads,
// accepts either kind of font and serves the range reader. Notes stay small records until a caller
// asks for their text.
std::string note_line(const UnpackNote& note, int first_code) {
    const std::string label = glyph_label(note.glyph, first_code);
    // Empty without further readings; otherwise it brings its own leading "; ", so the cases below
    // can append it in mid-sentence. The two off-grid cases leave it out, as they concern
    // coordinates and not the end of the glyph.
    const std::string further =
        note.further_readings == 0
            ? ""
            : "; its last " + count_of(note.filler_bits, "filler bit", "filler bits") +
                  " also read as " + count_of(note.further_readings, "more byte", "more bytes") +
                  " of value " + hex_byte(note.zero_symbol) + " of the packed-stream form";
    switch (note.kind) {
    case UnpackNote::NO_TERMINATOR:
        return label + ": no terminating zero count; took the shortest reading" + further;
    case UnpackNote::BYTES_BEHIND_END:
        return label + ": " + count_of(note.bytes_behind_end, "byte", "bytes") +
               " behind its terminating zero count; took the shortest reading" + further;
    case UnpackNote::END_UNCERTAIN:
        return label + ": the end is uncertain" + further + "; took the shortest reading";
    case UnpackNote::NOT_REPRODUCIBLE:
        return label + ": off-grid coordinates: no glyph gives this packed-stream form back; the "
                       "unpacked points differ from the original";
    case UnpackNote::OFF_GRID:
        return label + ": off-grid coordinates: the unpacked points pack the same but may differ "
                       "from the original";
    }
    // Reached only with a `kind` outside the enumerators, since each case above returns.
    return label;
}

void for_each_warning_line(const UnpackReport& report,
                           const std::function<void(const std::string&)>& take) {
    for (const UnpackNote& note : report.notes) {
        take(note_line(note, report.header.first_code));
    }
    // Both forms carry their own verb, so that the line agrees with the count: "was" for 1, "were"
    // for 3.
    if (report.bytes_behind_last > 0) {
        take(count_of(report.bytes_behind_last, "byte behind the last glyph was",
                      "bytes behind the last glyph were") +
             " ignored");
    }
}

std::vector<std::string> warning_lines(const UnpackReport& report) {
    std::vector<std::string> lines;
    for_each_warning_line(report, [&](const std::string& line) { lines.push_back(line); });
    return lines;
}

namespace {

// Glyphs are taken in pieces of at most this much packed font, so that the
// pieces in flight, unpacked, stay small.
constexpr std::uint64_t MOST_PACKED_BYTES_IN_A_PIECE = 64 * 1024;

// The glyphs of one piece, unpacked.
struct UnpackPiece {
    Bytes bytes;                      // the outline glyphs, back to back, unless written
    std::optional<Error> written;     // a failure to write them, where they were
    std::vector<std::uint32_t> sizes; // each glyph's
    std::vector<UnpackNote> notes;
    std::optional<Error> fault; // of the glyph after the last one sized
};

// Decodes and inverts glyphs `first` to `end` - 1 into `piece`, up to the
// first fault; each glyph goes straight to `to` where one is given (one
// thread, which takes each piece as soon as it is done), or is kept in the
// piece with `keep`.
void unpack_piece(GlyphDecoding& glyphs, const Grid& grid, int first_code, int first, int end,
                  InverseGlyph& inverse, Sink* to, bool keep, UnpackPiece& piece) {
    // A worker's decoder moves from piece to piece, so it must be set to this piece's first glyph
    // before `next` is called.
    glyphs.start_at(static_cast<std::size_t>(first));
    for (int index = first; index < end; ++index) {
        const DecodedGlyph* decoded = nullptr;
        // On a fault the glyphs already sized stay in the piece, so the taker still counts and
        // writes them before it reports the fault. The message is passed on as `next` gives it,
        // while a fault of the inversion gets its glyph label here.
        if (std::optional<Error> fault = glyphs.next(decoded)) {
            piece.fault = fault;
            return;
        }
        const DecodedGlyph& glyph = *decoded;
        if (std::optional<Error> fault = inverse_transform(grid, glyph.form, index, inverse)) {
            piece.fault =
                Error{ErrorKind::BAD_GLYPH, glyph_label(index, first_code) + ": " + fault->message};
            return;
        }
        UnpackNote note;
        note.glyph = static_cast<std::uint16_t>(index);
        note.zero_symbol = glyph.zero_symbol;
        note.filler_bits = static_cast<std::uint32_t>(glyph.filler_bits);
        note.further_readings = static_cast<std::uint32_t>(glyph.further_readings);
        note.bytes_behind_end = static_cast<std::uint32_t>(glyph.bytes_behind_end);
        if (glyph.end_uncertain) {
            // The first match wins: a glyph without a terminator is reported as that even if bytes
            // or readings follow. END_UNCERTAIN is left for a terminated glyph with nothing behind
            // its end.
            note.kind = !glyph.terminated            ? UnpackNote::NO_TERMINATOR
                        : glyph.bytes_behind_end > 0 ? UnpackNote::BYTES_BEHIND_END
                                                     : UnpackNote::END_UNCERTAIN;
            piece.notes.push_back(note);
        }
        // A second note for the same glyph is possible: the vector already holds a copy of the
        // first, so changing `kind` here does not touch it. Where both flags are set, the stronger
        // NOT_REPRODUCIBLE is kept.
        if (inverse.not_reproducible || inverse.off_grid) {
            note.kind =
                inverse.not_reproducible ? UnpackNote::NOT_REPRODUCIBLE : UnpackNote::OFF_GRID;
            piece.notes.push_back(note);
        }
        // Recorded in the counting pass too, where the glyph is neither kept nor written: sizes
        // are all that the pointer table needs.
        piece.sizes.push_back(static_cast<std::uint32_t>(inverse.glyph.size()));
        if (keep) {
            piece.bytes.insert(piece.bytes.end(), inverse.glyph.begin(), inverse.glyph.end());
        } else if (to != nullptr && !to->write(inverse.glyph.data(), inverse.glyph.size())) {
            piece.written = Error{ErrorKind::CANNOT_WRITE, to->failure()};
            return;
        }
    }
}

} // namespace

Result<UnpackReport> unpack_font(Source& packed, Sink& out, const ProgressCall& progress,
                                 unsigned threads) {
    Result<PackedFont> read = read_packed_font(packed);
    if (!read.ok()) {
        return read.error();
    }
    const PackedFont& font = read.value();
    const HeaderFields& header = font.header;
    UnpackReport report;
    report.header = header;
    report.glyph_count = font.glyph_count();
    const Grid grid{header.type, header.width, header.height};
    const Decoder decoder(font.coding_table);
    // Decides the order of the whole job: the pointer table comes before the glyphs, yet their
    // sizes are known only after decoding.
    const bool streamed = !out.positioned();
    // Progress runs on through both passes: 200 glyphs make 400 steps into a stream, 200 into a
    // sink that can be positioned.
    const std::uint64_t steps = (streamed ? 2 : 1) * static_cast<std::uint64_t>(font.glyph_count());
    std::uint64_t done = 0;

    // Every glyph decoded and inverted, in order, a piece of the glyphs on
    // each thread and the pieces taken in order; the pointer table of what
    // goes to `to` (none: only counted) and the notes are made as it goes.
    Bytes head;
    Bytes pointers;
    // May lower `threads` to the readers it can get, so it must come before the pieces, decodings
    // and buffers that are sized by that number.
    Readers readers(packed, threads);
    const std::vector<int> bounds =
        pieces_for(font.pointers.data(), static_cast<int>(font.glyph_count()), threads,
                   MOST_PACKED_BYTES_IN_A_PIECE);
    std::vector<std::unique_ptr<GlyphDecoding>> decodings;
    // One scratch glyph per thread, reused across pieces; sharing one between workers would mix
    // their glyphs.
    std::vector<InverseGlyph> inverses(threads);
    for (unsigned w = 0; w < threads; ++w) {
        decodings.push_back(std::make_unique<GlyphDecoding>(readers[w], font, decoder));
    }
    const auto each_glyph = [&](Sink* to) -> std::optional<Error> {
        // Both are rebuilt on each pass; without clearing, the second pass into a stream would
        // double the table and the notes.
        pointers.clear();
        report.notes.clear();
        // Glyphs start right behind the header and pointer table, so `head` must have its full
        // size before this is called. With a head of 1000 bytes and sizes 30 and 50, the pointers
        // are 1000, 1030 and 1080.
        std::uint64_t offset = head.size();
        std::vector<UnpackPiece> pieces(bounds.size() - 1);
        std::optional<Error> failure;
        Pieces run(pieces.size(), threads, 2 * static_cast<std::size_t>(threads));
        run.run(
            [&](std::size_t p, unsigned w) {
                // With one thread the worker writes directly and no bytes are kept. With several,
                // pieces may finish out of order, so they are kept for the taker to write. With no
                // sink neither happens.
                unpack_piece(*decodings[w], grid, header.first_code, bounds[p], bounds[p + 1],
                             inverses[w], threads == 1 ? to : nullptr, threads > 1 && to != nullptr,
                             pieces[p]);
            },
            [&](std::size_t p) {
                UnpackPiece& piece = pieces[p];
                for (const std::uint32_t size : piece.sizes) {
                    append_u32(pointers, static_cast<std::uint32_t>(offset));
                    offset += size;
                    if (progress) {
                        progress(++done, steps);
                    }
                }
                report.notes.insert(report.notes.end(), piece.notes.begin(), piece.notes.end());
                // Checked in this order because the bytes belong to glyphs before the faulty one:
                // they are written first, and a failed write is the earlier error.
                if (piece.written) {
                    failure = piece.written;
                } else if (to != nullptr && !piece.bytes.empty() &&
                           !to->write(piece.bytes.data(), piece.bytes.size())) {
                    failure = Error{ErrorKind::CANNOT_WRITE, to->failure()};
                } else if (piece.fault) {
                    failure = piece.fault;
                }
                // Frees the piece's memory before its place is given back, which keeps the
                // unpacked data in flight bounded.
                piece = UnpackPiece{};
                run.release(p);
                return !failure;
            });
        if (failure) {
            return failure;
        }
        // One entry more than there are glyphs: the last one is the end of the last glyph.
        append_u32(pointers, static_cast<std::uint32_t>(offset));
        report.outline_size = offset;
        return std::nullopt;
    };

    // The header and the pointer table: filled in at the end, or in a
    // stream learnt first.
    append_header(head, tarven::OUTLINE_MAGIC[header.type], header.first_code, header.last_code,
                  font_of(header));
    // Zeros hold the place of the pointer table, which takes the same room in both kinds of font.
    head.resize(coding_table_offset(header.entry_count), 0);
    if (streamed) {
        if (std::optional<Error> fault = each_glyph(nullptr)) {
            return *fault;
        }
        std::copy(pointers.begin(), pointers.end(),
                  head.begin() + static_cast<std::ptrdiff_t>(tarven::POINTER_TABLE_OFFSET));
    }
    if (!out.write(head.data(), head.size())) {
        return Error{ErrorKind::CANNOT_WRITE, out.failure()};
    }
    // A copy, because the second pass clears and refills `pointers`.
    const Bytes learnt = streamed ? pointers : Bytes();
    if (std::optional<Error> fault = each_glyph(&out)) {
        return *fault;
    }
    // The table already sent was made from the first pass; if the second gives other offsets, it
    // does not fit the glyphs that followed it.
    if (streamed && pointers != learnt) {
        return Error{ErrorKind::CANNOT_READ, "changed while it was read"};
    }
    if (!streamed &&
        !out.write_at(tarven::POINTER_TABLE_OFFSET, pointers.data(), pointers.size())) {
        return Error{ErrorKind::CANNOT_WRITE, out.failure()};
    }
    report.bytes_behind_last = font.file_size - font.pointers.back();
    return report;
}

std::optional<Error> for_each_glyph(Source& file, int first, int last, const GlyphTaker& take,
                                    std::size_t& warnings) {
    warnings = 0;
    if (!is_packed_font(file)) {
        Result<OutlineFile> layout = read_outline_file(file);
        if (!layout.ok()) {
            return layout.error();
        }
        const OutlineFile& outline = layout.value();
        // Reused for each glyph, so `take` must copy what it wants to keep beyond its call.
        Bytes glyph;
        for (std::size_t k = 0; k < outline.glyph_count(); ++k) {
            const int code = outline.header.first_code + static_cast<int>(k);
            // Codes outside the range are skipped before their glyph is read, so a bad glyph there
            // does not stop the walk.
            if (code < first || code > last) {
                continue;
            }
            if (std::optional<Error> fault = read_outline_glyph(file, outline, k, glyph)) {
                return fault;
            }
            if (std::optional<Error> fault = take(code, glyph)) {
                return fault;
            }
        }
        return std::nullopt;
    }
    Result<PackedFont> read = read_packed_font(file);
    if (!read.ok()) {
        return read.error();
    }
    const PackedFont& font = read.value();
    const HeaderFields& header = font.header;
    const Grid grid{header.type, header.width, header.height};
    const Decoder decoder(font.coding_table);
    GlyphBits bits;
    DecodedGlyph glyph;
    InverseGlyph inverse;
    for (std::size_t k = 0; k < font.glyph_count(); ++k) {
        const auto index = static_cast<int>(k);
        const int code = header.first_code + index;
        if (code < first || code > last) {
            continue;
        }
        std::optional<Error> fault = load_packed_glyph(decoder, file, font, k, bits);
        if (!fault) {
            fault = decode_packed_glyph(decoder, header.type, bits, glyph);
        }
        if (!fault) {
            fault = inverse_transform(grid, glyph.form, index, inverse);
        }
        if (fault) {
            // A read error concerns the file and keeps its own text; other faults are given the
            // glyph's label.
            if (fault->kind != ErrorKind::CANNOT_READ) {
                fault->message = glyph_label(index, header.first_code) + ": " + fault->message;
            }
            return fault;
        }
        // Counts as the notes of a full unpack do: up to two for a glyph, one for its end and one
        // for its coordinates.
        warnings +=
            (glyph.end_uncertain ? 1 : 0) + (inverse.not_reproducible || inverse.off_grid ? 1 : 0);
        if (std::optional<Error> taken = take(code, inverse.glyph)) {
            return taken;
        }
    }
    // Belongs to the font as a whole, so it counts whatever range was asked for.
    warnings += font.file_size > font.pointers.back() ? 1 : 0;
    return std::nullopt;
}

Result<GlyphRange> read_glyph_range(Source& file, int first, int last) {
    Result<HeaderFields> header = read_header(file);
    if (!header.ok()) {
        return header.error();
    }
    GlyphRange range;
    range.font = font_of(header.value());
    // The pointer table has one entry more than there are glyphs. Sizing for all of them lets a
    // code index directly: with first code 32, code 65 goes to slot 33.
    range.font.glyphs.resize(static_cast<std::size_t>(header.value().entry_count - 1));
    const GlyphTaker keep = [&range](int code, const Bytes& glyph) -> std::optional<Error> {
        range.font.glyphs[static_cast<std::size_t>(code - range.font.first_code)] = glyph;
        return std::nullopt;
    };
    if (std::optional<Error> fault = for_each_glyph(file, first, last, keep, range.warnings)) {
        return *fault;
    }
    return range;
}

Result<Unpacked> unpack_font(const Bytes& packed_file) {
    MemorySource source(packed_file);
    MemorySink sink;
    Result<UnpackReport> report = unpack_font(source, sink);
    if (!report.ok()) {
        return report.error();
    }
    // Parses the bytes just written, so the result passes through the same reader as an outline
    // font from elsewhere.
    Result<OutlineFont> font = read_outline_font(sink.bytes());
    if (!font.ok()) {
        return font.error();
    }
    return Unpacked{std::move(font.value()), warning_lines(report.value())};
}

} // namespace core
} // namespace tarven
