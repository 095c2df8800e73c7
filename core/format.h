// The packed font format's constants and types, shared by the packer, the
// format core and the companion tool: both file layouts, the glyph stream
// vocabulary and the coding table.
#pragma once

#include <cstdint>

namespace tarven {

// ---- File formats ---------------------------------------------------------

enum FontType : std::uint8_t {
    LINEAR_OUTLINE = 0,
    CUBIC_OUTLINE = 1,
    CUBIC_OUTLINE_NEW = 2,
};
constexpr int FONT_TYPE_COUNT = 3;

// Indexed by FontType. The value is the little-endian number at offset 0.
constexpr std::uint32_t OUTLINE_MAGIC[FONT_TYPE_COUNT] = {0xFFFFFFFFu, 0xFDFFFFFFu, 0x0001FDFDu};
constexpr std::uint32_t PACKED_MAGIC[FONT_TYPE_COUNT] = {0xFEFFFFFFu, 0xFCFFFFFFu, 0x0003FDFDu};

// 12 bytes at offset 0 of both files, little-endian; read and written field by
// field, never as a block, so its layout in memory does not matter.
struct FontHeader {
    std::uint32_t magic;
    std::int16_t first_code;
    std::int16_t last_code;
    std::int16_t width;  // grid positions in x, 1..256
    std::int16_t height; // grid positions in y, 1..256
};
constexpr int HEADER_SIZE = 12;
constexpr int POINTER_TABLE_OFFSET = HEADER_SIZE;
constexpr int POINTER_SIZE = 4;

// Entry count = last_code - first_code + 2: one entry per glyph and a closing
// entry, the offset just past the last glyph.
constexpr int MIN_ENTRY_COUNT = 1;
constexpr int MAX_ENTRY_COUNT = 32767;

constexpr int MAX_GRID_SIZE = 256;
constexpr int GLYPH_BUFFER_SIZE = 16384; // a glyph is at most this long
constexpr int OUTPUT_BUFFER_SIZE = 20480;

// ---- Glyph streams --------------------------------------------------------

// One byte of a CUBIC_OUTLINE stream. LINE_TO and CURVE_TO equal their
// number of points.
enum DrawingCode : std::uint8_t {
    MOVE_TO = 0x00,
    LINE_TO = 0x01,
    CURVE_TO = 0x03,
    MARK = 0xFE,
    END_GLYPH = 0xFF,
};

// The CUBIC_OUTLINE_NEW scramble. These bytes are part of what a packed font
// of that type means: changing one makes every such font unreadable.
constexpr int SCRAMBLE_TABLE_A_SIZE = 17;
constexpr int SCRAMBLE_TABLE_B_SIZE = 19;
constexpr std::uint8_t scramble_table_a[SCRAMBLE_TABLE_A_SIZE] = {
    0x5A, 0xC3, 0x17, 0x8E, 0x2D, 0xF1, 0x64, 0xB9, 0x0C,
    0x9F, 0x43, 0xE6, 0x78, 0x25, 0xDA, 0x81, 0x3E,
};
constexpr std::uint8_t scramble_table_b[SCRAMBLE_TABLE_B_SIZE] = {
    0xA7, 0x1B, 0xD4, 0x6F, 0x92, 0x38, 0xEC, 0x05, 0x7D, 0xC8,
    0x51, 0xB2, 0x2A, 0xF9, 0x46, 0x9D, 0x0E, 0x63, 0xBF,
};

// ---- Coding table and codes -----------------------------------------------

// One 4-byte entry of the coding table, stored in the packed font exactly as
// it stands in memory. Entry 0 is the head entry and reuses the four bytes as
// node_count (N - 1) and checksum_low24 (raw checksum bits 0..23, low byte
// first); entries 1..N-1 are internal nodes, entry 1 the root. A node field
// of 0 marks a leaf whose byte value is in the symbol field beside it.
struct CodingTableEntry {
    std::uint8_t left_symbol;  // head entry: node_count
    std::uint8_t right_symbol; // head entry: checksum bits 0..7
    std::uint8_t left_node;    // head entry: checksum bits 8..15
    std::uint8_t right_node;   // head entry: checksum bits 16..23
};
static_assert(sizeof(CodingTableEntry) == 4, "coding table entries are written as they stand");
constexpr int CODING_TABLE_SIZE = 256;
constexpr int SYMBOL_COUNT = 256;

// A code record is a heap block of 1 + (L + 7) / 8 bytes: byte 0 is the code
// length L (1..255), then the code bits, most significant bit first. Bits of
// the last byte behind bit L - 1 are leftovers that no reader looks at.
using CodeRecord = std::uint8_t;

} // namespace tarven
