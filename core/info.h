// What `info` shows of a font: layout, glyph sizes and, from the packed-stream
// forms, the code and its cost against the order-0 entropy.
#pragma once

#include "layout.h"
#include "source.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tarven {
namespace core {

struct FontInfo {
    bool packed = false;
    HeaderFields header;
    std::uint64_t file_size = 0;

    // Glyphs as stored in this file: outline streams, or packed glyphs.
    std::size_t glyph_count = 0;
    std::size_t empty_glyphs = 0;
    std::size_t smallest_glyph = 0;
    std::size_t largest_glyph = 0;
    std::size_t total_glyph_bytes = 0;

    // Pointer table: tables end at table_end (the pointer table of an
    // outline font, the coding table of a packed one); glyph data runs from
    // entry 0 to the closing entry.
    std::size_t table_end = 0;
    // Outline font: only empty glyphs, pointing past the end of the file.
    bool points_past_the_end = false;
    std::uint32_t first_glyph = 0;
    std::uint32_t closing_entry = 0;

    // The packed-stream forms: decoded from a packed font, or as the packer
    // converts an outline font. For an outline font that the packer refuses,
    // forms_known is false and packer_refusal says why.
    bool forms_known = false;
    std::string packer_refusal;
    std::size_t form_bytes = 0;
    double entropy_bits = 0; // order-0 entropy of the form bytes, times their number
    std::uint64_t code_bits = 0;
    std::size_t coding_table_entries = 0;        // N: stored, or what the packer builds
    std::array<std::size_t, 256> code_lengths{}; // number of leaves of each code length
    std::size_t packed_size = 0;                 // outline font: the size of what the packer makes

    // Packed font: checksum_low24. Outline font: the raw checksum, 32 bits.
    std::uint32_t checksum = 0;
    // Packed font: glyphs whose end the packed form cannot tell, so that the
    // shortest reading decided it.
    std::size_t uncertain_ends = 0;
};

// Reads either kind of font, told apart by the magic, glyph by glyph. Errors
// as the readers give them; a packed glyph that does not decode is an error
// too.
// The glyphs are read in pieces on up to `threads` threads (pieces.h), with
// the same result for any number.
Result<FontInfo> describe_font(Source& file, unsigned threads = 1);
Result<FontInfo> describe_font(const Bytes& file);

// Bytes behind the closing entry, and the distance from the end of the
// tables to entry 0 (negative: glyph data inside the tables).
std::uint64_t bytes_behind(const FontInfo& info);
long long tables_gap(const FontInfo& info);
// No gap, no glyph data past the end, and nothing behind a packed font.
bool is_consistent(const FontInfo& info);

// The number of leaves of each code length: "1:2, 3:4", or for JSON
// "\"1\": 2, \"3\": 4".
std::string code_length_list(const FontInfo& info, bool json);
// A JSON string, quoted and escaped.
std::string json_string(const std::string& text);
// The description as one JSON object, `name` as its "file", ending in a
// newline: what `info --json` prints.
std::string info_json(const std::string& name, const FontInfo& info);

} // namespace core
} // namespace tarven
