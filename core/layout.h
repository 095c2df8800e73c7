// The two file layouts: header, pointer table and, for a packed font, the
// coding table, read and checked through the one bounds-checked reader. The
// glyphs themselves are read one at a time, so that a font of any size takes
// no more memory than its tables and a glyph or two.
#pragma once

#include "coding.h"
#include "font.h"
#include "source.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarven {
namespace core {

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

// Little-endian fields appended to a file being written, or stored over
// bytes [at, at + 2) or [at, at + 4) of it.
void append_u16(Bytes& out, std::uint16_t value);
void append_u32(Bytes& out, std::uint32_t value);
void store_u16(Bytes& out, std::size_t at, std::uint16_t value);
void store_u32(Bytes& out, std::size_t at, std::uint32_t value);

// The 12-byte header: `magic`, then the font's code range and grid.
void append_header(Bytes& out, std::uint32_t magic, std::int16_t first_code, std::int16_t last_code,
                   const OutlineFont& font);

// An outline font of the header's type, code range and grid, with no glyphs
// yet.
OutlineFont font_of(const HeaderFields& header);

// The 12-byte header of either file: a known magic, a grid of 1 to 256 in
// both directions, an entry count of 1 to 32767.
Result<HeaderFields> read_header(Source& file);
Result<HeaderFields> read_header(const Bytes& file);

// The grid and code range of `header` as read_header checks them; sets
// entry_count where they pass.
std::optional<Error> check_header_fields(HeaderFields& header);

// The font type that the file's magic gives, and whether it is a packed
// font's, read without the rest of the header; false where the file does not
// start with a font magic.
bool read_magic(Source& file, tarven::FontType& type, bool& packed);

// True when the file starts with one of the three packed font magics.
bool is_packed_font(Source& file);

// An outline font as the packer reads it: glyph k is bytes [entry k, entry
// k + 1). Entries never decrease and no glyph is longer than 16384 bytes.
// Entry 0 may lie anywhere; the glyph data end inside the file, unless there
// are none: the packer reads no byte of empty glyphs, wherever they point.
struct OutlineFile {
    HeaderFields header;
    std::vector<std::uint32_t> pointers;
    std::uint64_t file_size = 0;
    std::size_t glyph_count() const { return pointers.size() - 1; }
    // Only empty glyphs, pointing past the end of the file.
    bool points_past_the_end() const { return pointers.back() > file_size; }
};
Result<OutlineFile> read_outline_file(Source& file);

// Glyph k's bytes, into `glyph`.
std::optional<Error> read_outline_glyph(Source& file, const OutlineFile& layout, std::size_t k,
                                        Bytes& glyph);

// "the pointer table points past the end of the file (16 bytes), where only
// empty glyphs lie", for a layout that does.
std::string past_the_end_warning(const OutlineFile& layout);

// A packed font whose tables are consistent: the coding table of N entries
// fills the bytes from the end of the pointer table to entry 0 and passed
// check_coding_table; entries never decrease and the closing entry lies
// inside the file. Packed glyph k is bytes [entry k, entry k + 1).
struct PackedFont {
    HeaderFields header;
    std::vector<std::uint32_t> pointers;
    CodingTable coding_table;
    std::uint64_t file_size = 0;
    std::size_t glyph_count() const { return pointers.size() - 1; }
};
Result<PackedFont> read_packed_font(Source& file);
Result<PackedFont> read_packed_font(const Bytes& file);

// Offset of the coding table in a packed font with this many entries.
inline std::size_t coding_table_offset(int entry_count) {
    return tarven::HEADER_SIZE + static_cast<std::size_t>(tarven::POINTER_SIZE) * entry_count;
}

// "glyph 3 (code 68)"
std::string glyph_label(int glyph_index, int first_code);
// "0x4F"
std::string hex_byte(unsigned value);
// The failure of a read from `file`, one line.
Error read_error(const Source& file);

} // namespace core
} // namespace tarven
