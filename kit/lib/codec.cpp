#include "codec.h"
#include "layout.h"
#include "reader.h"
#include "transform.h"

#include <string>

namespace kit {
namespace {

constexpr std::size_t MAX_FORM = tarven::GLYPH_BUFFER_SIZE;

Error glyph_error(std::size_t k, const PackedFont& font, const std::string& message) {
    return Error{ErrorKind::BAD_GLYPH,
                 glyph_label(static_cast<int>(k), font.header.first_code) + ": " + message};
}

// A reading may end here: fewer than 8 bits left, all of them 0.
bool clean_end(const Reader& bits) {
    return bits.bits_left() < 8 && bits.rest_is_zero();
}

// Follows the polylines of a LINEAR_OUTLINE form one byte at a time.
class PolylineWalk {
  public:
    // False once the walk has ended at a count of 0 or less.
    bool add(std::uint8_t byte) {
        if (ended_) {
            return false;
        }
        if (count_bytes_ < 2) {
            count_ = static_cast<std::uint16_t>(count_ | byte << (8 * count_bytes_));
            if (++count_bytes_ == 2) {
                const auto count = static_cast<std::int16_t>(count_);
                if (count <= 0) {
                    ended_ = true;
                } else {
                    point_bytes_left_ = 2 * static_cast<long>(count);
                }
            }
            return true;
        }
        if (--point_bytes_left_ == 0) {
            count_bytes_ = 0;
            count_ = 0;
        }
        return true;
    }
    bool ended() const { return ended_; }

  private:
    bool ended_ = false;
    int count_bytes_ = 0;
    std::uint16_t count_ = 0;
    long point_bytes_left_ = 0;
};

// Follows the drawing codes of a CUBIC_OUTLINE form; true once END_GLYPH
// stands where a drawing code belongs.
class DrawingWalk {
  public:
    void add(std::uint8_t byte) {
        if (coordinate_bytes_left_ > 0) {
            --coordinate_bytes_left_;
            return;
        }
        if (byte == tarven::END_GLYPH) {
            ended_ = true;
        } else if (byte == tarven::MOVE_TO) {
            coordinate_bytes_left_ = 2;
        } else if (byte == tarven::LINE_TO || byte == tarven::CURVE_TO) {
            coordinate_bytes_left_ = 2 * byte;
        }
        // Anything else is left to the inverse transform to report.
    }
    bool ended() const { return ended_; }

  private:
    bool ended_ = false;
    int coordinate_bytes_left_ = 0;
};

} // namespace

Result<DecodedGlyph> decode_glyph(const PackedFont& font, const Bytes& file, std::size_t k) {
    DecodedGlyph result;
    Reader bits(nullptr, 0);
    if (k + 1 >= font.pointers.size() ||
        !Reader(file).window(font.pointers[k], font.pointers[k + 1] - font.pointers[k], bits)) {
        return glyph_error(k, font, "outside the file");
    }
    const CodingTable& table = font.coding_table;
    const tarven::FontType type = font.header.type;

    // Reads one more code into the form.
    auto read_one = [&](std::uint8_t& symbol) -> std::optional<Error> {
        switch (decode_symbol(table, bits, symbol)) {
        case DecodeStatus::SYMBOL:
            break;
        case DecodeStatus::END:
            return glyph_error(k, font,
                               "the bits end after " + std::to_string(result.form.size()) +
                                   " bytes, before the glyph does");
        case DecodeStatus::INSIDE_CODE:
            return glyph_error(k, font,
                               "the bits run out inside a code, after " +
                                   std::to_string(result.form.size()) + " bytes");
        }
        if (result.form.size() == MAX_FORM) {
            return glyph_error(k, font, "decodes past 16384 bytes");
        }
        result.form.push_back(symbol);
        return std::nullopt;
    };

    if (type == tarven::CUBIC_OUTLINE) {
        // An empty code slot packs to no bytes at all.
        DrawingWalk walk;
        std::uint8_t symbol = 0;
        while (bits.bits_left() > 0 && !walk.ended()) {
            if (std::optional<Error> fault = read_one(symbol)) {
                return *fault;
            }
            walk.add(symbol);
        }
        if (!result.form.empty() && !walk.ended()) {
            return glyph_error(k, font,
                               "the bits end before END_GLYPH, after " +
                                   std::to_string(result.form.size()) + " bytes");
        }
        if (bits.bits_left() >= 8) {
            return glyph_error(k, font,
                               std::to_string(bits.bits_left()) +
                                   " bits follow END_GLYPH, more than 7 filler bits");
        }
        if (!bits.rest_is_zero()) {
            return glyph_error(k, font, "filler bits behind END_GLYPH are not 0");
        }
    } else {
        std::size_t shortest_end = 0; // for LINEAR_OUTLINE without a terminator
        std::size_t shortest_size = 0;
        bool shortest_found = false;
        bool walk_done = type == tarven::CUBIC_OUTLINE_NEW;
        PolylineWalk walk;
        std::size_t end_size = 0;
        for (;;) {
            if (walk_done && clean_end(bits)) {
                break;
            }
            if (!walk_done && !shortest_found && clean_end(bits)) {
                shortest_found = true;
                shortest_end = bits.bit_position();
                shortest_size = result.form.size();
            }
            std::uint8_t symbol = 0;
            if (!walk_done && bits.bits_left() == 0) {
                // The polylines have no terminator: fall back on the shortest
                // clean reading, which exists since the end itself is one.
                result.terminated = false;
                bits.seek_bit(shortest_end);
                result.form.resize(shortest_size);
                break;
            }
            const std::optional<Error> fault = read_one(symbol);
            if (fault) {
                if (!walk_done && shortest_found) {
                    result.terminated = false;
                    bits.seek_bit(shortest_end);
                    result.form.resize(shortest_size);
                    break;
                }
                return *fault;
            }
            if (!walk_done) {
                walk.add(symbol);
                if (walk.ended()) {
                    walk_done = true;
                    end_size = result.form.size();
                }
            }
        }
        if (type == tarven::LINEAR_OUTLINE && result.terminated) {
            result.bytes_behind_end = result.form.size() - end_size;
        }
        if (result.form.empty()) {
            result.terminated = type != tarven::LINEAR_OUTLINE || bits.size() == 0;
        }
        const std::size_t zero_length = static_cast<std::size_t>(zero_code_length(table));
        result.further_readings = static_cast<int>(bits.bits_left() / zero_length);
        result.zero_symbol = zero_code_symbol(table);
        result.end_uncertain = type == tarven::LINEAR_OUTLINE
                                   ? result.bytes_behind_end > 0 || !result.terminated
                                   : result.further_readings > 0;
    }
    result.filler_bits = bits.bits_left();
    result.code_bits = bits.bit_position();
    return result;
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
    const Grid grid{font.type, font.width, font.height};
    std::vector<Bytes> forms;
    ByteCounts counts{};
    std::uint32_t raw_checksum = 0;
    for (std::size_t k = 0; k < font.glyphs.size(); ++k) {
        const Bytes& glyph = font.glyphs[k];
        const std::string label = glyph_label(static_cast<int>(k), font.first_code);
        if (glyph.size() > static_cast<std::size_t>(tarven::GLYPH_BUFFER_SIZE)) {
            return Error{ErrorKind::BAD_GLYPH,
                         label + ": Data too long !: " + std::to_string(glyph.size()) + " bytes"};
        }
        for (std::uint8_t b : glyph) {
            raw_checksum += b;
        }
        Result<Bytes> form = forward_transform(grid, glyph, static_cast<int>(k));
        if (!form.ok()) {
            return Error{ErrorKind::BAD_GLYPH, label + ": " + form.error().message};
        }
        for (std::uint8_t b : form.value()) {
            ++counts[b];
        }
        forms.push_back(std::move(form.value()));
    }
    const CodingTable table = build_coding_table(counts, raw_checksum);
    const CodeSet codes = assign_codes(table);

    Bytes out;
    append_header(out, tarven::PACKED_MAGIC[font.type], font.first_code, font.last_code, font);
    out.resize(out.size() + static_cast<std::size_t>(tarven::POINTER_SIZE) * entry_count, 0);
    for (const tarven::CodingTableEntry& entry : table) {
        out.push_back(entry.left_symbol);
        out.push_back(entry.right_symbol);
        out.push_back(entry.left_node);
        out.push_back(entry.right_node);
    }
    std::vector<std::uint32_t> pointers;
    for (const Bytes& form : forms) {
        pointers.push_back(static_cast<std::uint32_t>(out.size()));
        BitWriter writer(out);
        for (std::uint8_t b : form) {
            writer.put(codes[b]);
        }
        writer.flush();
    }
    pointers.push_back(static_cast<std::uint32_t>(out.size()));
    if (out.size() > 0xFFFFFFFFu) {
        return Error{ErrorKind::BAD_GLYPH, "the packed font would pass 4 GiB"};
    }
    for (std::size_t k = 0; k < pointers.size(); ++k) {
        const std::uint32_t p = pointers[k];
        for (int i = 0; i < tarven::POINTER_SIZE; ++i) {
            out[tarven::POINTER_TABLE_OFFSET + tarven::POINTER_SIZE * k +
                static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(p >> (8 * i));
        }
    }
    return out;
}

} // namespace kit
