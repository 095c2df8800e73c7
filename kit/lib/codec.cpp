#include "codec.h"
#include "layout.h"
#include "reader.h"
#include "transform.h"

#include <string>

namespace kit {
namespace {

constexpr std::size_t MAX_FORM = tarven::GLYPH_BUFFER_SIZE;

Error glyph_error(const std::string& message) {
    return Error{ErrorKind::BAD_GLYPH, message};
}

// The error of a code that could not be read after `read` form bytes.
Error read_failure(Decoder::Status status, std::size_t read) {
    if (status == Decoder::Status::END) {
        return glyph_error("the bits end after " + std::to_string(read) +
                           " bytes, before the glyph does");
    }
    return glyph_error("the bits run out inside a code, after " + std::to_string(read) + " bytes");
}

Error too_long() {
    return glyph_error("decodes past 16384 bytes");
}

// Decodes codes into a form of at most 16384 bytes.
class FormReader {
  public:
    FormReader(const Decoder& decoder, const GlyphBits& bits, Bytes& form)
        : decoder_(decoder), bits_{bits.data.data(), 0, bits.bit_count()}, form_(form) {
        form_.resize(MAX_FORM);
    }
    // One more code into the form.
    std::optional<Error> next(std::uint8_t& symbol) {
        const Decoder::Status status = decoder_.read(bits_, symbol);
        if (status != Decoder::Status::SYMBOL) {
            return read_failure(status, size_);
        }
        if (size_ == MAX_FORM) {
            return too_long();
        }
        form_[size_++] = symbol;
        return std::nullopt;
    }
    // Reads codes up to the first clean end.
    std::optional<Error> to_clean_end() {
        std::uint8_t symbol = 0;
        while (!bits_.clean_end()) {
            if (std::optional<Error> fault = next(symbol)) {
                return fault;
            }
        }
        return std::nullopt;
    }
    Decoder::Cursor& bits() { return bits_; }
    std::size_t size() const { return size_; }
    void rewind(std::uint64_t position, std::size_t size) {
        bits_.position = position;
        size_ = size;
    }
    void finish(DecodedGlyph& out) {
        form_.resize(size_);
        out.filler_bits = static_cast<std::size_t>(bits_.left());
        out.code_bits = static_cast<std::size_t>(bits_.position);
    }

  private:
    const Decoder& decoder_;
    Decoder::Cursor bits_;
    Bytes& form_;
    std::size_t size_ = 0;
};

// CUBIC_OUTLINE: drawing codes and their coordinates up to END_GLYPH, which
// stands only where a drawing code belongs. Codes that are no drawing code
// are left to the inverse transform to report.
std::optional<Error> decode_cubic(FormReader& reader) {
    bool ended = false;
    std::uint8_t symbol = 0;
    while (!ended && reader.bits().left() > 0) {
        if (std::optional<Error> fault = reader.next(symbol)) {
            return fault;
        }
        int coordinates = 0;
        if (symbol == tarven::END_GLYPH) {
            ended = true;
        } else if (symbol == tarven::MOVE_TO) {
            coordinates = 2;
        } else if (symbol == tarven::LINE_TO || symbol == tarven::CURVE_TO) {
            coordinates = 2 * symbol;
        }
        for (; coordinates > 0 && reader.bits().left() > 0; --coordinates) {
            std::uint8_t coordinate = 0;
            if (std::optional<Error> fault = reader.next(coordinate)) {
                return fault;
            }
        }
    }
    if (reader.size() > 0 && !ended) {
        return glyph_error("the bits end before END_GLYPH, after " + std::to_string(reader.size()) +
                           " bytes");
    }
    if (reader.bits().left() >= 8) {
        return glyph_error(std::to_string(reader.bits().left()) +
                           " bits follow END_GLYPH, more than 7 filler bits");
    }
    if (!reader.bits().clean_end()) {
        return glyph_error("filler bits behind END_GLYPH are not 0");
    }
    return std::nullopt;
}

// LINEAR_OUTLINE: polylines up to a count of 0 or less, then the shortest
// clean reading. Where the bits end before that count, the shortest clean
// reading met on the way.
std::optional<Error> decode_linear(FormReader& reader, DecodedGlyph& out) {
    bool shortest_found = false;
    std::uint64_t shortest_position = 0;
    std::size_t shortest_size = 0;
    Decoder::Cursor& bits = reader.bits();
    // Reads one code of the polylines; false once they can go no further.
    std::optional<Error> fault;
    auto polyline_byte = [&](std::uint8_t& symbol) {
        if (!shortest_found && bits.clean_end()) {
            shortest_found = true;
            shortest_position = bits.position;
            shortest_size = reader.size();
        }
        if (bits.left() == 0) {
            return false;
        }
        fault = reader.next(symbol);
        return !fault;
    };
    for (;;) {
        std::uint8_t low = 0;
        std::uint8_t high = 0;
        bool going = polyline_byte(low) && polyline_byte(high);
        const auto count = static_cast<std::int16_t>(low | high << 8);
        if (going && count <= 0) {
            break;
        }
        for (long left = 2L * count; going && left > 0; --left) {
            std::uint8_t point = 0;
            going = polyline_byte(point);
        }
        if (!going) {
            // A failed code ends the glyph only where a clean end came before.
            if (fault && !shortest_found) {
                return fault;
            }
            out.terminated = false;
            reader.rewind(shortest_position, shortest_size);
            return std::nullopt;
        }
    }
    const std::size_t end_size = reader.size();
    if (std::optional<Error> behind = reader.to_clean_end()) {
        return behind;
    }
    out.bytes_behind_end = reader.size() - end_size;
    return std::nullopt;
}

} // namespace

bool Decoder::Cursor::clean_end() const {
    const std::uint64_t rest = left();
    if (rest >= 8) {
        return false;
    }
    // The rest lies in the glyph's last byte, whose low `rest` bits it is.
    return rest == 0 || (data[(bit_count >> 3) - 1] & ((1u << rest) - 1)) == 0;
}

Decoder::Decoder(const CodingTable& table) : table_(table) {
    fill(1, 0, 0);
    zero_code_length_ = kit::zero_code_length(table_);
    zero_code_symbol_ = kit::zero_code_symbol(table_);
    reach_ = ((MAX_FORM + 1) * static_cast<std::size_t>(longest_code_) + 7) / 8 + 2 * PADDING;
}

void Decoder::fill(std::uint8_t node, int depth, std::uint32_t prefix) {
    const tarven::CodingTableEntry& entry = table_[node];
    const int length = depth + 1;
    for (std::uint32_t side = 0; side < 2; ++side) {
        const std::uint8_t child = side == 0 ? entry.left_node : entry.right_node;
        const std::uint32_t code = prefix << 1 | side;
        if (child == 0) {
            // A leaf no deeper than LOOKUP_BITS: every look-up index that
            // starts with its code.
            const std::uint8_t symbol = side == 0 ? entry.left_symbol : entry.right_symbol;
            const int free_bits = LOOKUP_BITS - length;
            const auto value = static_cast<std::uint16_t>(length << 8 | symbol);
            for (std::uint32_t i = 0; i < (1u << free_bits); ++i) {
                lookup_[code << free_bits | i] = value;
            }
            longest_code_ = std::max(longest_code_, length);
        } else if (length == LOOKUP_BITS) {
            lookup_[code] = child;
            // The depth of the deepest leaf below, by walking down.
            std::size_t pending[tarven::CODING_TABLE_SIZE];
            int depth_of[tarven::CODING_TABLE_SIZE];
            std::size_t count = 0;
            pending[count] = child;
            depth_of[child] = length;
            ++count;
            while (count > 0) {
                const std::size_t at = pending[--count];
                for (std::uint8_t below : {table_[at].left_node, table_[at].right_node}) {
                    if (below == 0) {
                        longest_code_ = std::max(longest_code_, depth_of[at] + 1);
                    } else {
                        depth_of[below] = depth_of[at] + 1;
                        pending[count++] = below;
                    }
                }
            }
        } else {
            fill(child, length, code);
        }
    }
}

Decoder::Status Decoder::read_long(Cursor& bits, std::uint8_t node, std::uint8_t& symbol) const {
    // Every code that reaches this node is longer than the look-up.
    if (bits.left() <= LOOKUP_BITS) {
        return Status::INSIDE_CODE;
    }
    for (std::uint64_t at = bits.position + LOOKUP_BITS; at < bits.bit_count; ++at) {
        const unsigned bit = (bits.data[at >> 3] >> (7 - (at & 7))) & 1u;
        const tarven::CodingTableEntry& entry = table_[node];
        const std::uint8_t child = bit == 0 ? entry.left_node : entry.right_node;
        if (child == 0) {
            symbol = bit == 0 ? entry.left_symbol : entry.right_symbol;
            bits.position = at + 1;
            return Status::SYMBOL;
        }
        node = child;
    }
    return Status::INSIDE_CODE;
}

std::optional<Error> Decoder::load(Source& file, const PackedFont& font, std::size_t k,
                                   GlyphBits& bits) const {
    bits.offset = font.pointers[k];
    bits.length = font.pointers[k + 1] - font.pointers[k];
    const std::size_t loaded =
        bits.length < reach_ ? static_cast<std::size_t>(bits.length) : reach_;
    bits.data.assign(loaded + PADDING, 0);
    if (loaded > 0 && !file.read(bits.offset, bits.data.data(), loaded)) {
        return Error{ErrorKind::CANNOT_READ,
                     glyph_label(static_cast<int>(k), font.header.first_code) + ": " +
                         file.failure()};
    }
    return std::nullopt;
}

std::optional<Error> Decoder::decode(tarven::FontType type, const GlyphBits& bits,
                                     DecodedGlyph& out) const {
    out = DecodedGlyph{std::move(out.form)};
    FormReader reader(*this, bits, out.form);
    std::optional<Error> fault;
    switch (type) {
    case tarven::CUBIC_OUTLINE:
        fault = decode_cubic(reader);
        break;
    case tarven::LINEAR_OUTLINE:
        fault = decode_linear(reader, out);
        break;
    case tarven::CUBIC_OUTLINE_NEW:
        fault = reader.to_clean_end();
        break;
    }
    if (fault) {
        return fault;
    }
    reader.finish(out);
    if (type == tarven::CUBIC_OUTLINE) {
        return std::nullopt;
    }
    if (out.form.empty()) {
        out.terminated = type != tarven::LINEAR_OUTLINE || bits.length == 0;
    }
    out.further_readings = static_cast<int>(out.filler_bits / zero_code_length_);
    out.zero_symbol = zero_code_symbol_;
    out.end_uncertain = type == tarven::LINEAR_OUTLINE ? out.bytes_behind_end > 0 || !out.terminated
                                                       : out.further_readings > 0;
    return std::nullopt;
}

Result<DecodedGlyph> decode_glyph(const PackedFont& font, const Bytes& file, std::size_t k) {
    const std::string label = glyph_label(static_cast<int>(k), font.header.first_code);
    if (k + 1 >= font.pointers.size() || font.pointers[k + 1] > file.size()) {
        return glyph_error(label + ": outside the file");
    }
    const Decoder decoder(font.coding_table);
    MemorySource source(file);
    GlyphBits bits;
    DecodedGlyph glyph;
    std::optional<Error> fault = decoder.load(source, font, k, bits);
    if (!fault) {
        fault = decoder.decode(font.header.type, bits, glyph);
    }
    if (fault) {
        return Error{fault->kind, label + ": " + fault->message};
    }
    return glyph;
}

Result<PackerCode> build_packer_code(const Grid& grid, std::size_t glyph_count, int first_code,
                                     const GlyphReader& read) {
    PackerCode result;
    Bytes glyph;
    Bytes form;
    for (std::size_t k = 0; k < glyph_count; ++k) {
        if (std::optional<Error> fault = read(k, glyph)) {
            return *fault;
        }
        const std::string label = glyph_label(static_cast<int>(k), first_code);
        if (glyph.size() > static_cast<std::size_t>(tarven::GLYPH_BUFFER_SIZE)) {
            return Error{ErrorKind::BAD_GLYPH,
                         label + ": Data too long !: " + std::to_string(glyph.size()) + " bytes"};
        }
        for (std::uint8_t b : glyph) {
            result.raw_checksum += b;
        }
        if (std::optional<Error> fault =
                forward_transform(grid, glyph, static_cast<int>(k), form)) {
            return Error{ErrorKind::BAD_GLYPH, label + ": " + fault->message};
        }
        for (std::uint8_t b : form) {
            ++result.counts[b];
        }
        result.form_bytes += form.size();
    }
    result.table = build_coding_table(result.counts, result.raw_checksum);
    result.codes = assign_codes(result.table);
    return result;
}

void pack_form(const CodeSet& codes, const Bytes& form, Bytes& out) {
    BitWriter writer(out);
    for (std::uint8_t b : form) {
        writer.put(codes[b]);
    }
    writer.flush();
}

std::optional<Error> pack_font(const HeaderFields& header, std::size_t glyph_count,
                               const GlyphReader& read, Sink& out) {
    const Grid grid{header.type, header.width, header.height};
    Result<PackerCode> code = build_packer_code(grid, glyph_count, header.first_code, read);
    if (!code.ok()) {
        return code.error();
    }
    const PackerCode& packer = code.value();
    const int entry_count = static_cast<int>(glyph_count) + 1;
    OutlineFont grid_fields = font_of(header);
    Bytes head;
    append_header(head, tarven::PACKED_MAGIC[header.type], header.first_code, header.last_code,
                  grid_fields);
    head.resize(head.size() + static_cast<std::size_t>(tarven::POINTER_SIZE) * entry_count, 0);
    for (const tarven::CodingTableEntry& entry : packer.table) {
        head.insert(head.end(),
                    {entry.left_symbol, entry.right_symbol, entry.left_node, entry.right_node});
    }
    if (!out.write(head.data(), head.size())) {
        return Error{ErrorKind::CANNOT_WRITE, out.failure()};
    }
    Bytes pointers;
    std::uint64_t offset = head.size();
    Bytes glyph;
    Bytes form;
    Bytes packed;
    for (std::size_t k = 0; k < glyph_count; ++k) {
        if (offset > 0xFFFFFFFFu) {
            return Error{ErrorKind::BAD_GLYPH, "the packed font would pass 4 GiB"};
        }
        append_u32(pointers, static_cast<std::uint32_t>(offset));
        if (std::optional<Error> fault = read(k, glyph)) {
            return *fault;
        }
        // The first pass took every glyph, so every transform succeeds.
        forward_transform(grid, glyph, static_cast<int>(k), form);
        packed.clear();
        pack_form(packer.codes, form, packed);
        if (!out.write(packed.data(), packed.size())) {
            return Error{ErrorKind::CANNOT_WRITE, out.failure()};
        }
        offset += packed.size();
    }
    if (offset > 0xFFFFFFFFu) {
        return Error{ErrorKind::BAD_GLYPH, "the packed font would pass 4 GiB"};
    }
    append_u32(pointers, static_cast<std::uint32_t>(offset));
    if (!out.write_at(tarven::POINTER_TABLE_OFFSET, pointers.data(), pointers.size())) {
        return Error{ErrorKind::CANNOT_WRITE, out.failure()};
    }
    return std::nullopt;
}

Result<Bytes> pack_font(const OutlineFont& font) {
    const int entry_count = static_cast<int>(font.glyphs.size()) + 1;
    if (font.width <= 0 || font.width > tarven::MAX_GRID_SIZE || font.height <= 0 ||
        font.height > tarven::MAX_GRID_SIZE) {
        return Error{ErrorKind::BAD_HEADER,
                     "Unsupported input font size: " + std::to_string(font.width) + " x " +
                         std::to_string(font.height)};
    }
    if (entry_count > tarven::MAX_ENTRY_COUNT ||
        font.last_code - font.first_code + 2 != entry_count) {
        return Error{ErrorKind::BAD_HEADER, "code range " + std::to_string(font.first_code) +
                                                " to " + std::to_string(font.last_code) +
                                                " does not fit " +
                                                std::to_string(font.glyphs.size()) + " glyphs"};
    }
    HeaderFields header;
    header.type = font.type;
    header.first_code = font.first_code;
    header.last_code = font.last_code;
    header.width = font.width;
    header.height = font.height;
    header.entry_count = entry_count;
    MemorySink out;
    const std::optional<Error> fault = pack_font(
        header, font.glyphs.size(),
        [&font](std::size_t k, Bytes& glyph) -> std::optional<Error> {
            glyph = font.glyphs[k];
            return std::nullopt;
        },
        out);
    if (fault) {
        return *fault;
    }
    return std::move(out.bytes());
}

} // namespace kit
