/*
 * Checks that a packed font is exactly what the packer makes of an outline font, and words the
 * first difference found for a person to read. verify_pair goes from the specific to the general:
 * font type, header fields, each glyph's decoded bytes, the checksum, and last a byte comparison
 * with a freshly packed font. The early steps could not find more than the last one, but they can
 * say what a difference means in terms of glyphs and codes. The outcome blames the outline file,
 * the packed file or the pair, depending on which step stopped.
 */
#include "verify.h"
#include "codec.h"
#include "layout.h"
#include "reader.h"
#include "transform.h"

#include <algorithm>
#include <string>

namespace kit {
namespace {

// A header's type is used directly as the index, so the names must stay in the order of the font
// type's values.
const char* const TYPE_NAME[tarven::FONT_TYPE_COUNT] = {"LINEAR_OUTLINE", "CUBIC_OUTLINE",
                                                        "CUBIC_OUTLINE_NEW"};

VerifyOutcome failure(Culprit culprit, const Error& error) {
    VerifyOutcome outcome;
    outcome.culprit = culprit;
    outcome.error = error;
    return outcome;
}

// Both files could be read but don't belong together, so neither one alone is blamed.
VerifyOutcome mismatch(const std::string& message) {
    return failure(Culprit::PAIR, Error{ErrorKind::MISMATCH, message});
}

std::string hex24(std::uint32_t value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text = "0x";
    // Shifts of 20 down to 0 give six digits, leading zeros included: 0x1234 becomes "0x001234".
    // Bits above the low 24 are not shown.
    for (int shift = 20; shift >= 0; shift -= 4) {
        text += digits[(value >> shift) & 15];
    }
    return text;
}

// Where byte `offset` of a packed font lies, in words.
std::string place_of(const PackedFont& font, std::size_t offset) {
    // The tests below run in file order, each relying on the earlier ones having ruled out smaller
    // offsets; that keeps the unsigned subtractions from wrapping.
    const std::size_t table_offset = coding_table_offset(font.header.entry_count);
    if (offset < tarven::HEADER_SIZE) {
        return "header byte " + std::to_string(offset);
    }
    if (offset < table_offset) {
        const std::size_t relative = offset - tarven::POINTER_TABLE_OFFSET;
        return "pointer table entry " + std::to_string(relative / tarven::POINTER_SIZE) + " byte " +
               std::to_string(relative % tarven::POINTER_SIZE);
    }
    if (offset < font.pointers[0]) {
        const std::size_t relative = offset - table_offset;
        return "coding table entry " + std::to_string(relative / sizeof(tarven::CodingTableEntry)) +
               " byte " + std::to_string(relative % sizeof(tarven::CodingTableEntry));
    }
    // The first glyph whose end lies beyond the offset holds it, which passes over empty glyphs.
    // With pointers 100, 120, 120, 130, offset 120 is byte 0 of glyph 2, not of the empty glyph 1.
    for (std::size_t k = 0; k < font.glyph_count(); ++k) {
        if (offset < font.pointers[k + 1]) {
            return glyph_label(static_cast<int>(k), font.header.first_code) + " byte " +
                   std::to_string(offset - font.pointers[k]);
        }
    }
    return "byte " + std::to_string(offset - font.pointers.back()) + " behind the last glyph";
}

// Decodes packed glyph k against the form it must hold.
std::optional<std::string> check_glyph(const PackedFont& font, const Bytes& packed_file,
                                       std::size_t k, const Bytes& expected) {
    const std::string label = glyph_label(static_cast<int>(k), font.header.first_code);
    const std::size_t start = font.pointers[k];
    // The reader sees only this glyph's bytes, so its bit positions count from the glyph's start;
    // messages add start to turn them into file positions.
    Reader bits(nullptr, 0);
    Reader(packed_file).window(start, font.pointers[k + 1] - start, bits);
    // The expected form decides how many codes are read. Zero bits behind the last one thus count
    // as filler even where they would decode as more symbols. An empty form reads no code and goes
    // straight to the filler checks.
    for (std::size_t j = 0; j < expected.size(); ++j) {
        // Taken before decode_symbol moves the reader, so the message points at the code's first
        // bit. Position 13 is the glyph's second byte, mask 0x04.
        const std::size_t at = bits.bit_position();
        const std::string where =
            "byte " + std::to_string(j) + " of its packed-stream form (code from file byte " +
            std::to_string(start + at / 8) + ", mask " + hex_byte(0x80u >> (at % 8)) + ")";
        std::uint8_t symbol = 0;
        switch (decode_symbol(font.coding_table, bits, symbol)) {
        case DecodeStatus::SYMBOL:
            if (symbol != expected[j]) {
                return label + ", " + where + ": the packed font holds " + hex_byte(symbol) +
                       ", the outline font gives " + hex_byte(expected[j]);
            }
            break;
        case DecodeStatus::END:
            return label + ", " + where + ": the packed glyph ends after " + std::to_string(j) +
                   " of " + std::to_string(expected.size()) + " bytes";
        case DecodeStatus::INSIDE_CODE:
            return label + ", " + where + ": the packed glyph ends inside a code, after " +
                   std::to_string(j) + " of " + std::to_string(expected.size()) + " bytes";
        }
    }
    // Padding to a byte boundary takes at most 7 bits, so 8 or more mean at least one byte too
    // many.
    if (bits.bits_left() >= 8) {
        return label + ": " + std::to_string(bits.bits_left()) +
               " bits follow its last code at file byte " +
               std::to_string(start + bits.bit_position() / 8) + ", more than 7 filler bits";
    }
    if (!bits.rest_is_zero()) {
        // Filler bits all lie in the glyph's last byte.
        const std::size_t from = bits.bit_position();
        unsigned mask = 0;
        int count = 0;
        // Collects the set filler bits in one mask, highest bit first as in the codes: set bits at
        // positions 21 and 23 give 0x04 | 0x01 = 0x05.
        for (std::size_t b = from; b < bits.size() * 8; ++b) {
            if (bits.bit_at(b) != 0) {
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

} // namespace

VerifyOutcome verify_pair(const Bytes& outline_file, const Bytes& packed_file) {
    Result<OutlineFile> outline = read_outline_file(outline_file);
    if (!outline.ok()) {
        return failure(Culprit::OUTLINE, outline.error());
    }
    Result<PackedFont> packed = read_packed_font(packed_file);
    if (!packed.ok()) {
        return failure(Culprit::PACKED, packed.error());
    }
    const OutlineFont& source = outline.value().font;
    const PackedFont& font = packed.value();
    const HeaderFields& a = outline.value().header;
    const HeaderFields& b = font.header;
    // Comes before the glyph loop because one grid, built from the outline's header, serves both
    // fonts, and because index k must mean the same code in both.
    if (a.type != b.type) {
        return mismatch(std::string("font types differ: the outline font is ") + TYPE_NAME[a.type] +
                        ", the packed font " + TYPE_NAME[b.type]);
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

    const Grid grid{a.type, a.width, a.height};
    std::uint32_t raw_checksum = 0;
    for (std::size_t k = 0; k < source.glyphs.size(); ++k) {
        Result<Bytes> form = forward_transform(grid, source.glyphs[k], static_cast<int>(k));
        if (!form.ok()) {
            // A glyph that forward_transform rejects has no packed form to compare with, so the
            // outline font is at fault whatever the packed one holds.
            return failure(Culprit::OUTLINE,
                           Error{ErrorKind::BAD_GLYPH,
                                 glyph_label(static_cast<int>(k), a.first_code) +
                                     ": the packer refuses it: " + form.error().message});
        }
        if (std::optional<std::string> fault = check_glyph(font, packed_file, k, form.value())) {
            return mismatch(*fault);
        }
        // Sums the glyph's original outline bytes, not its packed-stream form. The sum may wrap at
        // 32 bits without harm, since that leaves the low 24 bits compared below unchanged.
        for (std::uint8_t byte : source.glyphs[k]) {
            raw_checksum += byte;
        }
    }
    const std::uint32_t stored = checksum_low24(font.coding_table);
    if ((raw_checksum & 0xFFFFFFu) != stored) {
        return mismatch("checksum_low24 is " + hex24(stored) +
                        " but the outline glyphs' bytes sum to " + hex24(raw_checksum & 0xFFFFFFu) +
                        " (low 24 bits)");
    }

    // Reached only when glyphs and checksum agree. What can still differ is how the file is built,
    // such as its pointer table or the choice of codes.
    Result<Bytes> expected = pack_font(source);
    if (!expected.ok()) {
        return failure(Culprit::OUTLINE, expected.error());
    }
    const Bytes& made = expected.value();
    // Only the shared length is compared, which keeps i inside both files. A file that merely ends
    // early or runs on is reported by its size afterwards.
    const std::size_t common = std::min(made.size(), packed_file.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (made[i] != packed_file[i]) {
            return mismatch("byte " + std::to_string(i) + " (" + place_of(font, i) + ") is " +
                            hex_byte(packed_file[i]) + ", the packer makes " + hex_byte(made[i]));
        }
    }
    if (made.size() != packed_file.size()) {
        return mismatch("the packed font is " + std::to_string(packed_file.size()) +
                        " bytes long, the packer makes " + std::to_string(made.size()));
    }

    VerifyOutcome outcome;
    // Set here alone, after the last check has passed; the earlier returns all go through failure.
    outcome.ok = true;
    outcome.summary.type = a.type;
    outcome.summary.glyph_count = source.glyphs.size();
    outcome.summary.packed_size = packed_file.size();
    outcome.summary.coding_table_entries = font.coding_table.size();
    outcome.summary.checksum_low24 = stored;
    return outcome;
}

} // namespace kit
