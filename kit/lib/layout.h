// The two file layouts: header, pointer table and, for a packed font, the
// coding table, read and checked through the one bounds-checked reader.
#pragma once

#include "coding.h"
#include "font.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kit {

struct HeaderFields {
    std::uint32_t magic = 0;
    tarven::FontType type = tarven::LINEAR_OUTLINE;
    bool packed = false;
    std::int16_t first_code = 0;
    std::int16_t last_code = -1;
    std::int16_t width = 1;
    std::int16_t height = 1;
    int entry_count = 1; // last_code - first_code + 2, 1 to 32767
};

// Little-endian fields appended to a file being written.
void append_u16(Bytes& out, std::uint16_t value);
void append_u32(Bytes& out, std::uint32_t value);

// The 12-byte header: `magic`, then the font's code range and grid.
void append_header(Bytes& out, std::uint32_t magic, std::int16_t first_code, std::int16_t last_code,
                   const OutlineFont& font);

// An outline font of the header's type, code range and grid, with no glyphs
// yet.
OutlineFont font_of(const HeaderFields& header);

// The 12-byte header of either file: a known magic, a grid of 1 to 256 in
// both directions, an entry count of 1 to 32767.
Result<HeaderFields> read_header(const Bytes& file);

// An outline font as the packer reads it: glyph k is bytes [entry k, entry
// k + 1). Entries never decrease, no glyph is longer than 16384 bytes, the
// closing entry lies inside the file. Entry 0 may lie anywhere before it.
struct OutlineFile {
    HeaderFields header;
    std::vector<std::uint32_t> pointers;
    OutlineFont font;
    std::size_t file_size = 0;
};
Result<OutlineFile> read_outline_file(const Bytes& file);

// A packed font whose tables are consistent: the coding table of N entries
// fills the bytes from the end of the pointer table to entry 0 and passed
// check_coding_table; entries never decrease and the closing entry lies
// inside the file. Packed glyph k is bytes [entry k, entry k + 1).
struct PackedFont {
    HeaderFields header;
    std::vector<std::uint32_t> pointers;
    CodingTable coding_table;
    std::size_t file_size = 0;
    std::size_t glyph_count() const { return pointers.size() - 1; }
};
Result<PackedFont> read_packed_font(const Bytes& file);

// Offset of the coding table in a packed font with this many entries.
inline std::size_t coding_table_offset(int entry_count) {
    return tarven::HEADER_SIZE + static_cast<std::size_t>(tarven::POINTER_SIZE) * entry_count;
}

// "glyph 3 (code 68)"
std::string glyph_label(int glyph_index, int first_code);
// "0x4F"
std::string hex_byte(unsigned value);

} // namespace kit
