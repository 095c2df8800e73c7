// Outline and packed font layouts.
#include "font.h"
#include "layout.h"
#include "reader.h"

#include <string>

namespace kit {
namespace {

Error error(ErrorKind kind, const std::string& message) {
    return Error{kind, message};
}

// A magic's index in the table is the FontType value itself, so each table must list its magics in
// the order of the enum. `type` stays untouched when nothing matches, which lets read_header try
// one table after the other on the same field.
bool magic_type(std::uint32_t magic, const std::uint32_t* magics, tarven::FontType& type) {
    for (int t = 0; t < tarven::FONT_TYPE_COUNT; ++t) {
        if (magic == magics[t]) {
            type = static_cast<tarven::FontType>(t);
            return true;
        }
    }
    return false;
}

// Lowest byte first, the order in which read_u32 took them from the file: 0x04030201 gives "01 02
// 03 04". substr(2) drops the "0x" that hex_byte puts in front.
std::string magic_bytes(std::uint32_t magic) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        text += (i ? " " : "") + hex_byte((magic >> (8 * i)) & 0xFF).substr(2);
    }
    return text;
}

// Reads the pointer table that follows the header; entries never decrease.
Result<std::vector<std::uint32_t>> read_pointers(const Bytes& file, const HeaderFields& header) {
    Reader reader(file);
    // read_header has limited entry_count to 1 to 32767, so the allocation stays small whatever
    // the file holds, and callers can use the first and last entry without testing for an empty
    // table.
    std::vector<std::uint32_t> pointers(static_cast<std::size_t>(header.entry_count));
    if (!reader.seek(tarven::POINTER_TABLE_OFFSET)) {
        return error(ErrorKind::TRUNCATED, "the file ends inside its header");
    }
    for (std::size_t k = 0; k < pointers.size(); ++k) {
        if (!reader.read_u32(pointers[k])) {
            return error(ErrorKind::TRUNCATED, "the file ends inside the pointer table of " +
                                                   std::to_string(header.entry_count) +
                                                   " entries (" + std::to_string(file.size()) +
                                                   " bytes)");
        }
    }
    // The order is checked over the whole table before the bounds, so a table with both faults is
    // reported for its order. Once it holds, the difference of two neighbours cannot wrap below
    // zero.
    for (std::size_t k = 1; k < pointers.size(); ++k) {
        if (pointers[k] < pointers[k - 1]) {
            return error(ErrorKind::BAD_POINTER_TABLE,
                         "pointer table entry " + std::to_string(k) + " (" +
                             std::to_string(pointers[k]) + ") is below entry " +
                             std::to_string(k - 1) + " (" + std::to_string(pointers[k - 1]) + ")");
        }
    }
    // An entry equal to the file size is accepted, because the last glyph may end exactly where
    // the file does.
    for (std::size_t k = 0; k < pointers.size(); ++k) {
        if (pointers[k] > file.size()) {
            return error(ErrorKind::BAD_POINTER_TABLE, "pointer table entry " + std::to_string(k) +
                                                           " (" + std::to_string(pointers[k]) +
                                                           ") points past the end of the file (" +
                                                           std::to_string(file.size()) + " bytes)");
        }
    }
    return pointers;
}

} // namespace

// Low byte first, the order Reader::read_u16 expects: 0x1234 is written as 34 12.
void append_u16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void append_u32(Bytes& out, std::uint32_t value) {
    append_u16(out, static_cast<std::uint16_t>(value));
    append_u16(out, static_cast<std::uint16_t>(value >> 16));
}

// The code range comes from the arguments, and the font supplies only its grid. Negative codes
// keep their 16-bit pattern through the cast, so -1 goes out as FF FF and read_header turns it
// back into -1.
void append_header(Bytes& out, std::uint32_t magic, std::int16_t first_code, std::int16_t last_code,
                   const OutlineFont& font) {
    append_u32(out, magic);
    append_u16(out, static_cast<std::uint16_t>(first_code));
    append_u16(out, static_cast<std::uint16_t>(last_code));
    append_u16(out, static_cast<std::uint16_t>(font.width));
    append_u16(out, static_cast<std::uint16_t>(font.height));
}

std::string hex_byte(unsigned value) {
    static const char digits[] = "0123456789ABCDEF";
    return std::string("0x") + digits[(value >> 4) & 15] + digits[value & 15];
}

std::string glyph_label(int glyph_index, int first_code) {
    return "glyph " + std::to_string(glyph_index) + " (code " +
           std::to_string(first_code + glyph_index) + ")";
}

OutlineFont font_of(const HeaderFields& header) {
    OutlineFont font;
    font.type = header.type;
    font.first_code = header.first_code;
    font.last_code = header.last_code;
    font.width = header.width;
    font.height = header.height;
    return font;
}

Result<HeaderFields> read_header(const Bytes& file) {
    Reader reader(file);
    HeaderFields header;
    std::uint16_t first = 0;
    std::uint16_t last = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    if (!reader.read_u32(header.magic)) {
        return error(ErrorKind::TRUNCATED,
                     "the file ends inside its magic (" + std::to_string(file.size()) + " bytes)");
    }
    if (magic_type(header.magic, tarven::OUTLINE_MAGIC, header.type)) {
        header.packed = false;
    } else if (magic_type(header.magic, tarven::PACKED_MAGIC, header.type)) {
        header.packed = true;
    } else {
        return error(ErrorKind::BAD_MAGIC,
                     "magic " + magic_bytes(header.magic) + " is no outline or packed font magic");
    }
    if (!reader.read_u16(first) || !reader.read_u16(last) || !reader.read_u16(width) ||
        !reader.read_u16(height)) {
        return error(ErrorKind::TRUNCATED, "the file ends inside its 12-byte header (" +
                                               std::to_string(file.size()) + " bytes)");
    }
    // The fields are signed 16-bit values in the file: FF FF is code -1. A width or height from
    // 0x8000 up turns negative here and is then refused by the test for <= 0.
    header.first_code = static_cast<std::int16_t>(first);
    header.last_code = static_cast<std::int16_t>(last);
    header.width = static_cast<std::int16_t>(width);
    header.height = static_cast<std::int16_t>(height);
    if (header.width <= 0 || header.width > tarven::MAX_GRID_SIZE || header.height <= 0 ||
        header.height > tarven::MAX_GRID_SIZE) {
        return error(ErrorKind::BAD_HEADER, "grid " + std::to_string(header.width) + " x " +
                                                std::to_string(header.height) +
                                                " is outside 1 to 256");
    }
    // Computed in int, so even -32768 to 32767 gives 65537 without overflow and is refused below.
    // There is one entry more than there are glyphs: codes 65 to 67 give 4 entries. A last_code
    // one below first_code gives 1 entry, a font with no glyphs.
    const int entry_count = header.last_code - header.first_code + 2;
    if (entry_count < tarven::MIN_ENTRY_COUNT || entry_count > tarven::MAX_ENTRY_COUNT) {
        return error(ErrorKind::BAD_HEADER, "code range " + std::to_string(header.first_code) +
                                                " to " + std::to_string(header.last_code) +
                                                " gives " + std::to_string(entry_count) +
                                                " pointer table entries, not 1 to 32767");
    }
    header.entry_count = entry_count;
    return header;
}

Result<OutlineFile> read_outline_file(const Bytes& file) {
    Result<HeaderFields> header = read_header(file);
    if (!header.ok()) {
        return header.error();
    }
    if (header.value().packed) {
        return error(ErrorKind::BAD_MAGIC, "a packed font, not an outline font");
    }
    Result<std::vector<std::uint32_t>> pointers = read_pointers(file, header.value());
    if (!pointers.ok()) {
        return pointers.error();
    }
    OutlineFile result;
    result.header = header.value();
    result.pointers = std::move(pointers.value());
    result.file_size = file.size();
    result.font = font_of(result.header);
    Reader reader(file);
    // Each glyph is bounded by two neighbouring entries, so the last entry starts none. Entries
    // 24, 29, 29 give a glyph of 5 bytes and an empty one, which is kept so that index k still
    // matches its code.
    for (std::size_t k = 0; k + 1 < result.pointers.size(); ++k) {
        const std::uint32_t length = result.pointers[k + 1] - result.pointers[k];
        if (length > static_cast<std::uint32_t>(tarven::GLYPH_BUFFER_SIZE)) {
            return error(ErrorKind::BAD_GLYPH,
                         glyph_label(static_cast<int>(k), result.header.first_code) + " is " +
                             std::to_string(length) + " bytes long, more than 16384");
        }
        Reader glyph(nullptr, 0);
        if (!reader.window(result.pointers[k], length, glyph)) {
            return error(ErrorKind::BAD_POINTER_TABLE, "glyph outside the file");
        }
        Bytes bytes(length);
        // The window holds exactly `length` bytes, so these reads cannot fail and their results
        // are ignored.
        for (std::uint8_t& b : bytes) {
            glyph.read_u8(b);
        }
        result.font.glyphs.push_back(std::move(bytes));
    }
    return result;
}

Result<OutlineFont> read_outline_font(const Bytes& file) {
    Result<OutlineFile> outline = read_outline_file(file);
    if (!outline.ok()) {
        return outline.error();
    }
    return std::move(outline.value().font);
}

Bytes write_outline_font(const OutlineFont& font) {
    Bytes out;
    const std::size_t glyph_count = font.glyphs.size();
    // last_code follows from the glyph count, so the file is always readable.
    const auto last_code = static_cast<std::int16_t>(font.first_code + glyph_count - 1);
    append_header(out, tarven::OUTLINE_MAGIC[font.type], font.first_code, last_code, font);
    // An outline font has no coding table, so the offset where one would start is where glyph 0
    // begins. With two glyphs of 5 and 7 bytes there are 3 entries after the 12-byte header, and
    // the table reads 24, 29, 36.
    std::uint32_t offset =
        static_cast<std::uint32_t>(coding_table_offset(static_cast<int>(glyph_count + 1)));
    append_u32(out, offset);
    for (const Bytes& glyph : font.glyphs) {
        offset += static_cast<std::uint32_t>(glyph.size());
        append_u32(out, offset);
    }
    // The glyphs must follow in the same order and without gaps, since the offsets above were
    // summed that way.
    for (const Bytes& glyph : font.glyphs) {
        out.insert(out.end(), glyph.begin(), glyph.end());
    }
    return out;
}

// Looks at the first four bytes alone, so true does not mean that the file can be read. A file too
// short for a magic gives false.
bool is_packed_font(const Bytes& file) {
    Reader reader(file);
    std::uint32_t magic = 0;
    tarven::FontType type = tarven::LINEAR_OUTLINE;
    return reader.read_u32(magic) && magic_type(magic, tarven::PACKED_MAGIC, type);
}

Result<PackedFont> read_packed_font(const Bytes& file) {
    Result<HeaderFields> header = read_header(file);
    if (!header.ok()) {
        return header.error();
    }
    if (!header.value().packed) {
        return error(ErrorKind::BAD_MAGIC, "an outline font, not a packed font");
    }
    PackedFont font;
    font.header = header.value();
    font.file_size = file.size();
    const std::size_t table_offset = coding_table_offset(font.header.entry_count);

    // The pointer table is read before the coding table is sized, so that a
    // file cut inside it is reported as such.
    Result<std::vector<std::uint32_t>> pointers = read_pointers(file, font.header);
    // Only truncation is reported at once. A bad order or range of the pointers is held back until
    // the coding table's size has been checked against the file, so the size fault wins when both
    // are present.
    if (!pointers.ok() && pointers.error().kind == ErrorKind::TRUNCATED) {
        return pointers.error();
    }
    Reader reader(file);
    std::uint8_t node_count = 0;
    if (!reader.seek(table_offset) || !reader.read_u8(node_count)) {
        return error(ErrorKind::TRUNCATED, "the file ends before its coding table, at " +
                                               std::to_string(file.size()) + " bytes");
    }
    // The head entry plus one entry for each internal node. The sum is wider than a byte, so
    // node_count 255 gives 256 rather than wrapping to 0.
    const std::size_t n = node_count + 1u;
    if (n < 2) {
        return error(ErrorKind::BAD_CODING_TABLE,
                     "coding table: node_count 0, but a code needs two leaves");
    }
    // With 3 pointer entries the table starts at 24; node_count 4 makes 5 entries of four bytes,
    // so it ends at 44.
    const std::size_t table_end = table_offset + sizeof(tarven::CodingTableEntry) * n;
    if (table_end > file.size()) {
        return error(ErrorKind::BAD_CODING_TABLE,
                     "coding table: N = " + std::to_string(n) + " entries end at " +
                         std::to_string(table_end) + ", past the end of the file (" +
                         std::to_string(file.size()) + " bytes)");
    }
    if (!pointers.ok()) {
        return pointers.error();
    }
    font.pointers = std::move(pointers.value());
    // No gap or overlap is allowed between the coding table and glyph 0: in the example above
    // entry 0 must be exactly 44.
    if (font.pointers[0] != table_end) {
        return error(ErrorKind::BAD_CODING_TABLE,
                     "coding table: N = " + std::to_string(n) + " entries end at " +
                         std::to_string(table_end) + ", but glyph 0 starts at " +
                         std::to_string(font.pointers[0]));
    }
    // Reading node_count moved the reader one byte on, and that byte belongs to the head entry.
    // The whole table lies inside the file by now, so neither the seek nor the reads below can
    // fail.
    reader.seek(table_offset);
    font.coding_table.resize(n);
    for (tarven::CodingTableEntry& entry : font.coding_table) {
        reader.read_u8(entry.left_symbol);
        reader.read_u8(entry.right_symbol);
        reader.read_u8(entry.left_node);
        reader.read_u8(entry.right_node);
    }
    if (std::optional<Error> fault = check_coding_table(font.coding_table)) {
        return *fault;
    }
    return font;
}

} // namespace kit
