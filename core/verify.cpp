#include "verify.h"
#include "forms.h"
#include "glyph_decoding.h"
#include "layout.h"
#include "packing.h"
#include "pieces.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace tarven {
namespace core {
namespace {

VerifyOutcome failure(Culprit culprit, const Error& error) {
    VerifyOutcome outcome;
    outcome.culprit = culprit;
    outcome.error = error;
    return outcome;
}

VerifyOutcome mismatch(const std::string& message) {
    return failure(Culprit::PAIR, Error{ErrorKind::MISMATCH, message});
}

std::string hex24(std::uint32_t value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text = "0x";
    for (int shift = 20; shift >= 0; shift -= 4) {
        text += digits[(value >> shift) & 15];
    }
    return text;
}

// Where byte `offset` of a packed font lies, in words.
std::string place_of(const PackedFont& font, std::uint64_t offset) {
    const std::size_t table_offset = coding_table_offset(font.header.entry_count);
    if (offset < tarven::HEADER_SIZE) {
        return "header byte " + std::to_string(offset);
    }
    if (offset < table_offset) {
        const std::uint64_t relative = offset - tarven::POINTER_TABLE_OFFSET;
        return "pointer table entry " + std::to_string(relative / tarven::POINTER_SIZE) + " byte " +
               std::to_string(relative % tarven::POINTER_SIZE);
    }
    if (offset < font.pointers[0]) {
        const std::uint64_t relative = offset - table_offset;
        return "coding table entry " + std::to_string(relative / sizeof(tarven::CodingTableEntry)) +
               " byte " + std::to_string(relative % sizeof(tarven::CodingTableEntry));
    }
    const auto after = std::upper_bound(font.pointers.begin(), font.pointers.end(), offset);
    const std::size_t k = static_cast<std::size_t>(after - font.pointers.begin()) - 1;
    if (k < font.glyph_count()) {
        return glyph_label(static_cast<int>(k), font.header.first_code) + " byte " +
               std::to_string(offset - font.pointers[k]);
    }
    return "byte " + std::to_string(offset - font.pointers.back()) + " behind the last glyph";
}

// Decodes packed glyph k against the form it must hold. The text of a fault
// is made only once one is found.
std::optional<std::string> check_glyph(const PackedFont& font, const Decoder& decoder,
                                       std::size_t k, const GlyphBits& glyph,
                                       const std::uint8_t* expected, std::size_t n) {
    Decoder::Cursor bits{glyph.data.data(), 0, glyph.bit_count()};
    // Far from the end, codes are read a run at a time and the runs compared
    // whole; from a run that differs on, code by code.
    const std::uint64_t usable =
        std::min<std::uint64_t>((glyph.data.size() - Decoder::PADDING) * 8, glyph.bit_count());
    bool runs = usable >= 64;
    const std::uint64_t stop = runs ? usable - 64 : 0;
    std::uint8_t run[tarven::GLYPH_BUFFER_SIZE];
    std::size_t j = 0;
    std::uint64_t at = 0;
    Decoder::Status status = Decoder::Status::SYMBOL;
    std::uint8_t symbol = 0;
    while (j < n) {
        if (runs && bits.position <= stop && j + Decoder::RUN_ROOM <= n) {
            const std::uint64_t before = bits.position;
            const std::size_t count = decoder.read_run(bits, stop, run, n - j);
            if (count > 0) {
                if (std::memcmp(run, expected + j, count) == 0) {
                    j += count;
                    continue;
                }
                bits.position = before;
                runs = false;
            }
        }
        at = bits.position;
        status = decoder.read(bits, symbol);
        if (status != Decoder::Status::SYMBOL || symbol != expected[j]) {
            break;
        }
        ++j;
    }
    const std::string label = glyph_label(static_cast<int>(k), font.header.first_code);
    const std::uint64_t start = glyph.offset;
    if (j < n) {
        const std::string where =
            "byte " + std::to_string(j) + " of its packed-stream form (code from file byte " +
            std::to_string(start + at / 8) + ", mask " + hex_byte(0x80u >> (at % 8)) + ")";
        switch (status) {
        case Decoder::Status::SYMBOL:
            return label + ", " + where + ": the packed font holds " + hex_byte(symbol) +
                   ", the outline font gives " + hex_byte(expected[j]);
        case Decoder::Status::END:
            return label + ", " + where + ": the packed glyph ends after " + std::to_string(j) +
                   " of " + count_of(n, "byte", "bytes");
        case Decoder::Status::INSIDE_CODE:
            return label + ", " + where + ": the packed glyph ends inside a code, after " +
                   std::to_string(j) + " of " + count_of(n, "byte", "bytes");
        }
    }
    if (bits.left() >= 8) {
        return label + ": " + std::to_string(bits.left()) +
               " bits follow its last code at file byte " +
               std::to_string(start + bits.position / 8) + ", more than 7 filler bits";
    }
    if (!bits.clean_end()) {
        // Filler bits all lie in the glyph's last byte.
        const std::uint64_t from = bits.position;
        unsigned mask = 0;
        int count = 0;
        for (std::uint64_t b = from; b < bits.bit_count; ++b) {
            if (((glyph.data[b / 8] >> (7 - b % 8)) & 1u) != 0) {
                mask |= 0x80u >> (b % 8);
                ++count;
            }
        }
        return label + ": filler " + (count == 1 ? "bit" : "bits") + " under mask " +
               hex_byte(mask) + " of file byte " + std::to_string(start + from / 8) +
               (count == 1 ? " is" : " are") + " not 0";
    }
    return std::nullopt;
}

// The first byte in which a file differs from the bytes that the packer
// makes of the outline font, compared piece by piece in file order.
class Comparison {
  public:
    Comparison() = default;
    Comparison(Source& file, std::uint64_t file_size) : file_(&file), file_size_(file_size) {}

    // Compares `made`, the packer's bytes from `offset` on, with the file's.
    // False on a read error.
    bool compare(std::uint64_t offset, const Bytes& made) {
        if (found_ || offset >= file_size_ || made.empty()) {
            return true;
        }
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(made.size(), file_size_ - offset));
        buffer_.resize(count);
        if (!file_->read(offset, buffer_.data(), count)) {
            return false;
        }
        // Where the bytes agree, as nearly always, one memcmp tells so.
        if (std::memcmp(buffer_.data(), made.data(), count) == 0) {
            return true;
        }
        const auto differ = std::mismatch(buffer_.begin(), buffer_.end(), made.begin());
        if (differ.first != buffer_.end()) {
            found_ = true;
            const auto at = static_cast<std::size_t>(differ.first - buffer_.begin());
            offset_ = offset + at;
            file_byte_ = *differ.first;
            made_byte_ = *differ.second;
        }
        return true;
    }
    bool found() const { return found_; }
    // The difference that `other` found.
    void take_found(const Comparison& other) {
        found_ = other.found_;
        offset_ = other.offset_;
        file_byte_ = other.file_byte_;
        made_byte_ = other.made_byte_;
    }
    std::uint64_t offset() const { return offset_; }
    std::uint8_t file_byte() const { return file_byte_; }
    std::uint8_t made_byte() const { return made_byte_; }

  private:
    Source* file_ = nullptr;
    std::uint64_t file_size_ = 0;
    Bytes buffer_;
    bool found_ = false;
    std::uint64_t offset_ = 0;
    std::uint8_t file_byte_ = 0;
    std::uint8_t made_byte_ = 0;
};

// Glyphs are taken in pieces of at most this much outline font.
constexpr std::uint64_t MOST_OUTLINE_BYTES_IN_A_PIECE = 256 * 1024;

// What pass 2 makes of a piece of glyphs: their packed bytes, compared with
// the file where its pointer table puts the piece.
struct MadePiece {
    bool exact = false;               // compared where the packer puts it
    Bytes bytes;                      // the packed glyphs, back to back, unless exact
    std::vector<std::uint32_t> sizes; // each glyph's
    Comparison compared;
    std::optional<Error> read_failure;  // of the packed font, where comparing stopped
    std::optional<Error> outline_fault; // of the glyph after the last one sized
};

// One thread's readers and sums.
struct VerifyWorker {
    VerifyWorker(Source& outline, Source& packed, const PackedFont& packed_font,
                 const Decoder& packed_decoder, unsigned threads)
        : outline_file(outline), packed_file(packed), font(packed_font), decoder(packed_decoder),
          glyphs(packed, packed_font, packed_decoder), counter(true, threads > 16 ? 1 : 2),
          form(tarven::GLYPH_BUFFER_SIZE) {}

    // Pass 1 over glyphs `first` to `end` - 1: each outline glyph's form
    // counted and compared with its packed glyph; the first failure.
    std::optional<VerifyOutcome> check_piece(const OutlineFile& source, const Grid& grid,
                                             int first_code, int first, int end) {
        glyphs.start_at(static_cast<std::size_t>(first));
        for (int index = first; index < end; ++index) {
            const auto k = static_cast<std::size_t>(index);
            if (std::optional<Error> fault = read_outline_glyph(outline_file, source, k, glyph)) {
                return failure(Culprit::OUTLINE, *fault);
            }
            int form_length = 0;
            if (std::optional<Error> fault =
                    transform_and_count(grid, glyph.data(), static_cast<int>(glyph.size()), index,
                                        form.data(), form_length, counter, raw_checksum)) {
                // A glyph past the glyph buffer is refused for its length
                // first, which the transform does not look at.
                if (glyph.size() > static_cast<std::size_t>(tarven::GLYPH_BUFFER_SIZE)) {
                    Bytes unused;
                    fault = forward_transform(grid, glyph, index, unused);
                }
                return failure(Culprit::OUTLINE,
                               Error{ErrorKind::BAD_GLYPH, glyph_label(index, first_code) +
                                                               ": the packer refuses it: " +
                                                               (fault ? fault->message : "")});
            }
            // The glyphs are decoded a group at a time; where one does not
            // give the transform, it is read again code by code against it,
            // which tells where the two part, or finds a longer reading that
            // does.
            const DecodedGlyph* decoded = nullptr;
            const std::optional<Error> decoding = glyphs.next(decoded);
            if (decoding && decoding->kind == ErrorKind::CANNOT_READ) {
                return failure(Culprit::PACKED, *decoding);
            }
            const auto n = static_cast<std::size_t>(form_length);
            if (!decoding && decoded->form.size() == n &&
                (n == 0 || std::memcmp(decoded->form.data(), form.data(), n) == 0)) {
                continue;
            }
            if (std::optional<Error> fault =
                    load_packed_glyph(decoder, packed_file, font, k, bits)) {
                return failure(Culprit::PACKED, *fault);
            }
            if (std::optional<std::string> fault =
                    check_glyph(font, decoder, k, bits, form.data(), n)) {
                return mismatch(*fault);
            }
        }
        return std::nullopt;
    }

    // Pass 2 over glyphs `first` to `end` - 1: what the packer makes of
    // them, compared with the file from `offset` on, up to the first outline
    // glyph that cannot be read; with `exact`, `offset` is where the packer
    // puts them, and their bytes are not kept.
    void make_piece(const OutlineFile& source, const Grid& grid, const CodeTable& coder, int first,
                    int end, std::uint64_t offset, bool exact, MadePiece& piece) {
        piece.exact = exact;
        piece.compared = Comparison(packed_file, font.file_size);
        Bytes made;
        for (int index = first; index < end; ++index) {
            const auto k = static_cast<std::size_t>(index);
            if (std::optional<Error> fault = read_outline_glyph(outline_file, source, k, glyph)) {
                piece.outline_fault = fault;
                return;
            }
            forward_transform(grid, glyph, index, form_bytes);
            made.clear();
            pack_form(coder, form_bytes, made);
            if (!piece.read_failure && !piece.compared.compare(offset, made)) {
                piece.read_failure = read_error(packed_file);
            }
            if (!exact) {
                piece.bytes.insert(piece.bytes.end(), made.begin(), made.end());
            }
            piece.sizes.push_back(static_cast<std::uint32_t>(made.size()));
            offset += made.size();
        }
    }

    Source& outline_file;
    Source& packed_file;
    const PackedFont& font;
    const Decoder& decoder;
    GlyphDecoding glyphs;
    ByteCounter counter;
    std::uint32_t raw_checksum = 0;
    Bytes glyph;
    Bytes form;
    Bytes form_bytes;
    GlyphBits bits;
};

} // namespace

VerifyOutcome verify_pair(Source& outline_file, Source& packed_file, const ProgressCall& progress,
                          unsigned threads) {
    Result<OutlineFile> outline = read_outline_file(outline_file);
    if (!outline.ok()) {
        return failure(Culprit::OUTLINE, outline.error());
    }
    Result<PackedFont> packed = read_packed_font(packed_file);
    if (!packed.ok()) {
        return failure(Culprit::PACKED, packed.error());
    }
    const OutlineFile& source = outline.value();
    const PackedFont& font = packed.value();
    const HeaderFields& a = source.header;
    const HeaderFields& b = font.header;
    std::vector<std::string> warnings;
    if (source.points_past_the_end()) {
        warnings.push_back(past_the_end_warning(source));
    }
    if (a.type != b.type) {
        return mismatch(std::string("font types differ: the outline font is ") +
                        font_type_name(a.type) + ", the packed font " + font_type_name(b.type));
    }
    const struct {
        const char* name;
        int outline_value;
        int packed_value;
    } fields[] = {{"first_code", a.first_code, b.first_code},
                  {"last_code", a.last_code, b.last_code},
                  {"width", a.width, b.width},
                  {"height", a.height, b.height}};
    for (const auto& field : fields) {
        if (field.outline_value != field.packed_value) {
            return mismatch(std::string("header field ") + field.name + " differs: outline " +
                            std::to_string(field.outline_value) + ", packed " +
                            std::to_string(field.packed_value));
        }
    }

    // Every packed glyph decodes to its outline glyph's form: pieces of the
    // glyphs on threads, each with readers of its own, taken in order.
    const Grid grid{a.type, a.width, a.height};
    const Decoder decoder(font.coding_table);
    const std::size_t glyph_count = source.glyph_count();
    const std::uint64_t steps = 2 * static_cast<std::uint64_t>(glyph_count);
    unsigned packed_threads = threads;
    Readers packed_readers(packed_file, packed_threads);
    Readers outline_readers(outline_file, threads);
    threads = std::min(threads, packed_threads);
    const std::vector<int> bounds =
        pieces_for(source.pointers.data(), static_cast<int>(glyph_count), threads,
                   MOST_OUTLINE_BYTES_IN_A_PIECE);
    const std::size_t piece_count = bounds.size() - 1;
    std::vector<VerifyWorker> workers;
    for (unsigned w = 0; w < threads; ++w) {
        workers.emplace_back(outline_readers[w], packed_readers[w], font, decoder, threads);
    }
    std::vector<std::optional<VerifyOutcome>> faults(piece_count);
    std::optional<VerifyOutcome> first_fault;
    {
        Pieces run(piece_count, threads, piece_count);
        run.run(
            [&](std::size_t p, unsigned w) {
                faults[p] =
                    workers[w].check_piece(source, grid, a.first_code, bounds[p], bounds[p + 1]);
            },
            [&](std::size_t p) {
                if (progress) {
                    for (int k = bounds[p]; k < bounds[p + 1]; ++k) {
                        progress(static_cast<std::uint64_t>(k), steps);
                    }
                }
                first_fault = std::move(faults[p]);
                return !first_fault;
            });
    }
    if (first_fault) {
        return *first_fault;
    }
    std::uint32_t raw_checksum = 0;
    ByteCounts counts{};
    for (const VerifyWorker& worker : workers) {
        raw_checksum += worker.raw_checksum;
        ByteCounts some{};
        worker.counter.total(some.data());
        for (std::size_t value = 0; value < counts.size(); ++value) {
            counts[value] += some[value];
        }
    }
    const std::uint32_t stored = checksum_low24(font.coding_table);
    if ((raw_checksum & 0xFFFFFFu) != stored) {
        return mismatch("checksum_low24 is " + hex24(stored) +
                        " but the outline glyphs' bytes sum to " + hex24(raw_checksum & 0xFFFFFFu) +
                        " (low 24 bits)");
    }

    // The file is byte for byte what the packer makes: the header and the
    // coding table first, the glyphs in order, and the pointer table once
    // their offsets are known.
    const CodingTable table = build_coding_table(counts, raw_checksum);
    CodeTable coder;
    coder.set_codes(assign_codes(table).data());
    Bytes head;
    append_header(head, tarven::PACKED_MAGIC[a.type], a.first_code, a.last_code, font_of(a));
    Bytes coding;
    for (const tarven::CodingTableEntry& entry : table) {
        coding.insert(coding.end(),
                      {entry.left_symbol, entry.right_symbol, entry.left_node, entry.right_node});
    }
    const std::uint64_t table_offset = coding_table_offset(a.entry_count);
    // Each part of the file in file order, compared as soon as the packer's
    // bytes of it are known.
    Comparison header_part(packed_file, font.file_size);
    Comparison pointer_part(packed_file, font.file_size);
    Comparison table_part(packed_file, font.file_size);
    Comparison glyph_part(packed_file, font.file_size);
    if (!header_part.compare(0, head) || !table_part.compare(table_offset, coding)) {
        return failure(Culprit::PACKED, read_error(packed_file));
    }
    Bytes pointers;
    std::uint64_t offset = table_offset + coding.size();
    std::vector<MadePiece> made(piece_count);
    std::optional<VerifyOutcome> fault;
    Pieces run(piece_count, threads, 2 * static_cast<std::size_t>(threads));
    run.run(
        [&](std::size_t p, unsigned w) {
            // On one thread each piece is taken before the next one is made,
            // so where it goes is known.
            const bool alone = threads == 1;
            workers[w].make_piece(source, grid, coder, bounds[p], bounds[p + 1],
                                  alone ? offset
                                        : font.pointers[static_cast<std::size_t>(bounds[p])],
                                  alone, made[p]);
        },
        [&](std::size_t p) {
            MadePiece& piece = made[p];
            const auto first = static_cast<std::size_t>(bounds[p]);
            if (progress) {
                for (int k = bounds[p]; k < bounds[p + 1]; ++k) {
                    progress(glyph_count + static_cast<std::uint64_t>(k), steps);
                }
            }
            // The piece was compared where the file's pointer table puts
            // it; where the packer puts it elsewhere, it is compared again.
            const bool in_place = piece.exact || offset == font.pointers[first];
            if (!glyph_part.found() && in_place && piece.read_failure) {
                fault = failure(Culprit::PACKED, *piece.read_failure);
                return false;
            }
            if (!glyph_part.found() && in_place && piece.compared.found()) {
                glyph_part.take_found(piece.compared);
            }
            std::size_t at = 0;
            for (const std::uint32_t size : piece.sizes) {
                append_u32(pointers, static_cast<std::uint32_t>(offset));
                // A piece compared in place keeps no bytes: its bytes are
                // only walked where it must be compared again.
                if (!in_place) {
                    const auto begin = piece.bytes.begin() + static_cast<std::ptrdiff_t>(at);
                    if (!glyph_part.compare(offset, Bytes(begin, begin + size))) {
                        fault = failure(Culprit::PACKED, read_error(packed_file));
                        return false;
                    }
                }
                offset += size;
                at += size;
            }
            if (piece.outline_fault) {
                append_u32(pointers, static_cast<std::uint32_t>(offset));
                fault = failure(Culprit::OUTLINE, *piece.outline_fault);
                return false;
            }
            piece = MadePiece{};
            run.release(p);
            return true;
        });
    if (fault) {
        return *fault;
    }
    append_u32(pointers, static_cast<std::uint32_t>(offset));
    if (!pointer_part.compare(tarven::POINTER_TABLE_OFFSET, pointers)) {
        return failure(Culprit::PACKED, read_error(packed_file));
    }
    for (const Comparison* part : {&header_part, &pointer_part, &table_part, &glyph_part}) {
        if (part->found()) {
            return mismatch("byte " + std::to_string(part->offset()) + " (" +
                            place_of(font, part->offset()) + ") is " + hex_byte(part->file_byte()) +
                            ", the packer makes " + hex_byte(part->made_byte()));
        }
    }
    if (offset != font.file_size) {
        return mismatch("the packed font is " + std::to_string(font.file_size) +
                        " bytes long, the packer makes " + std::to_string(offset));
    }

    VerifyOutcome outcome;
    outcome.ok = true;
    outcome.warnings = std::move(warnings);
    outcome.summary.type = a.type;
    outcome.summary.glyph_count = glyph_count;
    outcome.summary.packed_size = static_cast<std::size_t>(font.file_size);
    outcome.summary.coding_table_entries = font.coding_table.size();
    outcome.summary.checksum_low24 = stored;
    return outcome;
}

VerifyOutcome verify_pair(const Bytes& outline_file, const Bytes& packed_file) {
    MemorySource outline(outline_file);
    MemorySource packed(packed_file);
    return verify_pair(outline, packed);
}

} // namespace core
} // namespace tarven
