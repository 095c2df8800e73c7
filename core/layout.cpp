// The two file layouts: header, pointer table and coding table, read and
// checked through the one bounds-checked reader, and the fields written.
#include "layout.h"
#include "reader.h"

#include <string>

namespace tarven {
namespace core {
namespace {

Error error(ErrorKind kind, const std::string& message) {
    return Error{kind, message};
}

// `type` is written on a match and otherwise left alone. The position in `magics` is taken as the
// FontType value, so both magic tables must list their entries in the order of that enum.
bool magic_type(std::uint32_t magic, const std::uint32_t* magics, tarven::FontType& type) {
    for (int t = 0; t < tarven::FONT_TYPE_COUNT; ++t) {
        if (magic == magics[t]) {
            type = static_cast<tarven::FontType>(t);
            return true;
        }
    }
    return false;
}

// Lists the bytes in the order they stand in the file, lowest first, so 0x04030201 reads "01 02 03
// 04". hex_byte gives "0x01", and substr(2) drops the "0x".
std::string magic_bytes(std::uint32_t magic) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        text += (i ? " " : "") + hex_byte((magic >> (8 * i)) & 0xFF).substr(2);
    }
    return text;
}

std::optional<Error> file_length(Source& file, std::uint64_t& size) {
    if (!file.length(size)) {
        return read_error(file);
    }
    return std::nullopt;
}

// Reads the pointer table that follows the header; entries never decrease
// and lie inside the file. An outline font whose glyphs are all empty may
// point anywhere, since the packer reads none of their bytes.
Result<std::vector<std::uint32_t>> read_pointers(Source& file, std::uint64_t size,
                                                 const HeaderFields& header) {
    const std::size_t count = static_cast<std::size_t>(header.entry_count);
    const std::size_t table_bytes = static_cast<std::size_t>(tarven::POINTER_SIZE) * count;
    // The size is compared before the table is allocated, so a short file that claims many entries
    // is TRUNCATED without a buffer for them. The entry count has passed check_header_fields by
    // now, so it is at least 1, and front() and back() below have an entry to return.
    if (size < tarven::POINTER_TABLE_OFFSET + table_bytes) {
        return error(ErrorKind::TRUNCATED, "the file ends inside the pointer table of " +
                                               count_of(header.entry_count, "entry", "entries") +
                                               " (" + count_of(size, "byte", "bytes") + ")");
    }
    Bytes table(table_bytes);
    if (!file.read(tarven::POINTER_TABLE_OFFSET, table.data(), table.size())) {
        return read_error(file);
    }
    Reader reader(table);
    std::vector<std::uint32_t> pointers(count);
    for (std::uint32_t& pointer : pointers) {
        reader.read_u32(pointer);
    }
    for (std::size_t k = 1; k < pointers.size(); ++k) {
        // Equal neighbours pass, since they are how an empty glyph is stored. The order matters
        // beyond this loop: it makes the last entry the largest, so one comparison with the file
        // size covers the table, and it keeps the unsigned difference of entry k + 1 and entry k
        // from wrapping when a glyph's length is taken.
        if (pointers[k] < pointers[k - 1]) {
            return error(ErrorKind::BAD_POINTER_TABLE,
                         "pointer table entry " + std::to_string(k) + " (" +
                             std::to_string(pointers[k]) + ") is below entry " +
                             std::to_string(k - 1) + " (" + std::to_string(pointers[k - 1]) + ")");
        }
    }
    // In a table that does not decrease, equal ends mean that every entry is the same and no glyph
    // has a byte. An outline font may then point past the end; a packed font may not, because its
    // entry 0 has to meet the end of its coding table.
    const bool no_glyph_bytes = pointers.front() == pointers.back();
    if (pointers.back() > size && !(no_glyph_bytes && !header.packed)) {
        std::size_t k = 0;
        // This stops without a bounds test because the last entry is known to exceed `size`. With
        // a size of 100 and entries 40, 90, 120, 130 it names entry 2, the first one outside.
        while (pointers[k] <= size) {
            ++k;
        }
        return error(ErrorKind::BAD_POINTER_TABLE, "pointer table entry " + std::to_string(k) +
                                                       " (" + std::to_string(pointers[k]) +
                                                       ") points past the end of the file (" +
                                                       count_of(size, "byte", "bytes") + ")");
    }
    return pointers;
}

} // namespace

void append_u16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void append_u32(Bytes& out, std::uint32_t value) {
    append_u16(out, static_cast<std::uint16_t>(value));
    append_u16(out, static_cast<std::uint16_t>(value >> 16));
}

void store_u16(Bytes& out, std::size_t at, std::uint16_t value) {
    out.at(at) = static_cast<std::uint8_t>(value);
    out.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
}

void store_u32(Bytes& out, std::size_t at, std::uint32_t value) {
    store_u16(out, at, static_cast<std::uint16_t>(value));
    store_u16(out, at + 2, static_cast<std::uint16_t>(value >> 16));
}

// The code range comes from the two arguments, not from the font's own first_code and last_code;
// the font supplies the grid alone. The casts to unsigned keep the 16 bits, so a first code of -1
// is written as FF FF, and read_header's cast back gives -1 again.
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

Error read_error(const Source& file) {
    return Error{ErrorKind::CANNOT_READ, file.failure()};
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

Result<HeaderFields> read_header(Source& file) {
    // The header is read before the file's length is asked for, so that a
    // stream of any length that is no font is told at once.
    std::uint8_t bytes[tarven::HEADER_SIZE] = {};
    std::size_t present = sizeof bytes;
    std::uint64_t size = present;
    // A file shorter than the header fails this read, and then its length decides: for 7 bytes,
    // `present` becomes 7 and the second read takes what there is, so that the error can say where
    // the file ends. If the file is long enough, the same read is tried again and a second failure
    // is CANNOT_READ. `size` is the real length only after a failed first read, the one case in
    // which the TRUNCATED messages use it.
    if (!file.read(0, bytes, present)) {
        if (std::optional<Error> fault = file_length(file, size)) {
            return *fault;
        }
        present = size < present ? static_cast<std::size_t>(size) : present;
        if (!file.read(0, bytes, present)) {
            return read_error(file);
        }
    }
    Reader reader(bytes, present);
    HeaderFields header;
    std::uint16_t first = 0;
    std::uint16_t last = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    if (!reader.read_u32(header.magic)) {
        return error(ErrorKind::TRUNCATED,
                     "the file ends inside its magic (" + count_of(size, "byte", "bytes") + ")");
    }
    // The magic is judged before the remaining fields are read, so a short file of another kind is
    // told as BAD_MAGIC and not as a font cut short.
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
                                               count_of(size, "byte", "bytes") + ")");
    }
    header.first_code = static_cast<std::int16_t>(first);
    header.last_code = static_cast<std::int16_t>(last);
    header.width = static_cast<std::int16_t>(width);
    header.height = static_cast<std::int16_t>(height);
    if (std::optional<Error> fault = check_header_fields(header)) {
        return *fault;
    }
    return header;
}

std::optional<Error> check_header_fields(HeaderFields& header) {
    if (header.width <= 0 || header.width > tarven::MAX_GRID_SIZE || header.height <= 0 ||
        header.height > tarven::MAX_GRID_SIZE) {
        return error(ErrorKind::BAD_HEADER, "grid " + std::to_string(header.width) + " x " +
                                                std::to_string(header.height) +
                                                " is outside 1 to 256");
    }
    // Worked out in int, where even codes -32768 to 32767 give 65537 without overflow. There is
    // one entry more than there are glyphs, for the closing entry: codes 65 to 67 give 4 entries
    // for 3 glyphs. A last code one below the first gives 1 entry, a font without glyphs, which
    // passes.
    const int entry_count = header.last_code - header.first_code + 2;
    if (entry_count < tarven::MIN_ENTRY_COUNT || entry_count > tarven::MAX_ENTRY_COUNT) {
        return error(ErrorKind::BAD_HEADER, "code range " + std::to_string(header.first_code) +
                                                " to " + std::to_string(header.last_code) +
                                                " gives " + std::to_string(entry_count) +
                                                " pointer table entries, not 1 to 32767");
    }
    header.entry_count = entry_count;
    return std::nullopt;
}

Result<HeaderFields> read_header(const Bytes& file) {
    MemorySource source(file);
    return read_header(source);
}

Result<OutlineFile> read_outline_file(Source& file) {
    Result<HeaderFields> header = read_header(file);
    if (!header.ok()) {
        return header.error();
    }
    if (header.value().packed) {
        return error(ErrorKind::BAD_MAGIC, "a packed font, not an outline font");
    }
    OutlineFile result;
    result.header = header.value();
    if (std::optional<Error> fault = file_length(file, result.file_size)) {
        return *fault;
    }
    Result<std::vector<std::uint32_t>> pointers =
        read_pointers(file, result.file_size, result.header);
    if (!pointers.ok()) {
        return pointers.error();
    }
    result.pointers = std::move(pointers.value());
    // With the closing entry alone the loop does not run. The limit is checked here for the whole
    // font, so read_outline_glyph can size its buffer from the entries without checking again.
    for (std::size_t k = 0; k + 1 < result.pointers.size(); ++k) {
        const std::uint32_t length = result.pointers[k + 1] - result.pointers[k];
        if (length > static_cast<std::uint32_t>(tarven::GLYPH_BUFFER_SIZE)) {
            return error(ErrorKind::BAD_GLYPH,
                         glyph_label(static_cast<int>(k), result.header.first_code) + " is " +
                             std::to_string(length) + " bytes long, more than 16384");
        }
    }
    return result;
}

std::optional<Error> read_outline_glyph(Source& file, const OutlineFile& layout, std::size_t k,
                                        Bytes& glyph) {
    const std::uint32_t start = layout.pointers[k];
    glyph.resize(layout.pointers[k + 1] - start);
    // An empty glyph must not be read, as its offset may lie past the end of the file. `k` has to
    // be below glyph_count(), because entry k + 1 is used. After a failed read the contents of
    // `glyph` mean nothing, though it has its new size.
    if (!glyph.empty() && !file.read(start, glyph.data(), glyph.size())) {
        return Error{ErrorKind::CANNOT_READ,
                     glyph_label(static_cast<int>(k), layout.header.first_code) + ": " +
                         file.failure()};
    }
    return std::nullopt;
}

std::string past_the_end_warning(const OutlineFile& layout) {
    return "the pointer table points past the end of the file (" +
           count_of(layout.file_size, "byte", "bytes") + "), where only empty glyphs lie";
}

bool read_magic(Source& file, tarven::FontType& type, bool& packed) {
    std::uint8_t bytes[4] = {};
    if (!file.read(0, bytes, sizeof bytes)) {
        return false;
    }
    Reader reader(bytes, sizeof bytes);
    std::uint32_t magic = 0;
    if (!reader.read_u32(magic)) {
        return false;
    }
    packed = false;
    if (magic_type(magic, tarven::OUTLINE_MAGIC, type)) {
        return true;
    }
    // `packed` is already true here when no magic matches, so callers may rely on it and on `type`
    // only after a true result, as is_packed_font does.
    packed = true;
    return magic_type(magic, tarven::PACKED_MAGIC, type);
}

bool is_packed_font(Source& file) {
    tarven::FontType type = tarven::LINEAR_OUTLINE;
    bool packed = false;
    return read_magic(file, type, packed) && packed;
}

Result<PackedFont> read_packed_font(Source& file) {
    Result<HeaderFields> header = read_header(file);
    if (!header.ok()) {
        return header.error();
    }
    if (!header.value().packed) {
        return error(ErrorKind::BAD_MAGIC, "an outline font, not a packed font");
    }
    PackedFont font;
    font.header = header.value();
    if (std::optional<Error> fault = file_length(file, font.file_size)) {
        return *fault;
    }
    const std::uint64_t size = font.file_size;
    const std::size_t table_offset = coding_table_offset(font.header.entry_count);

    // The pointer table is read before the coding table is sized, so that a
    // file cut inside it is reported as such.
    Result<std::vector<std::uint32_t>> pointers = read_pointers(file, size, font.header);
    // A BAD_POINTER_TABLE fault is held back, because the size of the coding table decides below
    // whether the cause is a file cut short. Other faults, such as an end inside the pointer
    // table, are returned at once. The value of `pointers` must not be used until ok() has been
    // tested again.
    if (!pointers.ok() && pointers.error().kind != ErrorKind::BAD_POINTER_TABLE) {
        return pointers.error();
    }
    std::uint8_t node_count = 0;
    if (table_offset >= size) {
        return error(ErrorKind::TRUNCATED, "the file ends before its coding table, at " +
                                               count_of(size, "byte", "bytes"));
    }
    if (!file.read(table_offset, &node_count, 1)) {
        return read_error(file);
    }
    // The stored byte is one less than N. Adding an unsigned 1 widens it first, so 255 gives 256
    // entries and does not wrap to 0.
    const std::size_t n = node_count + 1u;
    if (n < 2) {
        return error(ErrorKind::BAD_CODING_TABLE,
                     "coding table: node_count 0, but a code needs two leaves");
    }
    // With 4 pointer entries the coding table starts at 12 + 4 * 4 = 28, and N = 3 puts its end at
    // 28 + 3 * 4 = 40, which is where glyph 0 has to start.
    const std::size_t table_end = table_offset + sizeof(tarven::CodingTableEntry) * n;
    // A file that ends inside the table and has lost its glyphs with it (the
    // pointer table reaches past its end) is cut short; a file whole by its
    // pointer table has a wrong N.
    if (table_end > size && !pointers.ok()) {
        return error(ErrorKind::TRUNCATED,
                     "the file ends inside its coding table of N = " + std::to_string(n) +
                         " entries, at " + count_of(size, "byte", "bytes"));
    }
    if (table_end > size) {
        return error(ErrorKind::BAD_CODING_TABLE,
                     "coding table: N = " + std::to_string(n) + " entries end at " +
                         std::to_string(table_end) + ", past the end of the file (" +
                         count_of(size, "byte", "bytes") + ")");
    }
    if (!pointers.ok()) {
        return pointers.error();
    }
    font.pointers = std::move(pointers.value());
    // Equality leaves neither a gap nor an overlap between the tables and the glyph data. As
    // entries do not decrease, every glyph then lies behind the tables.
    if (font.pointers[0] != table_end) {
        return error(ErrorKind::BAD_CODING_TABLE,
                     "coding table: N = " + std::to_string(n) + " entries end at " +
                         std::to_string(table_end) + ", but glyph 0 starts at " +
                         std::to_string(font.pointers[0]));
    }
    Bytes table(table_end - table_offset);
    // node_count is also the first byte of entry 0, so the table is read from its start, that byte
    // included.
    if (!file.read(table_offset, table.data(), table.size())) {
        return read_error(file);
    }
    font.coding_table.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        font.coding_table[k] = {table[4 * k], table[4 * k + 1], table[4 * k + 2], table[4 * k + 3]};
    }
    if (std::optional<Error> fault = check_coding_table(font.coding_table)) {
        return *fault;
    }
    return font;
}

Result<PackedFont> read_packed_font(const Bytes& file) {
    MemorySource source(file);
    return read_packed_font(source);
}

} // namespace core
} // namespace tarven
