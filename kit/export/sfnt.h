// The sfnt container of OpenType and TrueType: a table directory, then the
// tables, each starting on four bytes, with their checksums and the whole
// file's in the head table. Tables are written front to back through a Sink,
// so that a font of any size needs no more memory than its small tables;
// bytes left zero may be filled in later within the table being written.
#pragma once

#include "font.h"
#include "library.h"
#include "own_fields.h"
#include "source.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kit {

// Big-endian fields, as every sfnt table has them; inline, since a glyph
// program is written a byte or two at a time.
inline void put_u8(Bytes& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value));
}
inline void put_u16(Bytes& out, unsigned value) {
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value)};
    out.insert(out.end(), bytes, bytes + 2);
}
inline void put_i16(Bytes& out, long value) {
    put_u16(out, static_cast<unsigned>(value) & 0xFFFF);
}
inline void put_u32(Bytes& out, std::uint32_t value) {
    const std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
        static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    out.insert(out.end(), bytes, bytes + 4);
}

// The fields that speed a binary search of `count` items of `size` bytes,
// as the table directory and cmap's format 4 have them: the largest power
// of two not above the count, times the size; its log2; and the rest.
struct SearchFields {
    unsigned range = 0;
    unsigned selector = 0;
    unsigned shift = 0;
};
SearchFields search_fields(unsigned count, unsigned size);

class SfntFile {
  public:
    // `version`: 0x00010000 for TrueType outlines, 'OTTO' for CFF; `tags`:
    // every table the file will hold.
    SfntFile(Sink& out, std::uint32_t version, std::vector<std::uint32_t> tags);

    // Writes the directory, its entries zero until finish().
    bool begin();
    bool start_table(std::uint32_t tag);
    bool append(const Bytes& bytes);
    // Writes over bytes [at, at + size) of the table being written, which
    // were appended as zeros.
    bool fill(std::uint64_t at, const Bytes& bytes);
    std::uint64_t table_size() const { return table_length_; }
    bool end_table();
    // Writes the directory's entries and the head table's checksum
    // adjustment; every table of the directory must have been written.
    bool finish();

    std::uint64_t size() const { return size_; }
    std::string failure() const { return failure_; }

  private:
    struct Entry {
        std::uint32_t tag = 0;
        std::uint32_t checksum = 0;
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
        bool written = false;
    };
    void add_to_checksum(std::uint64_t at, const Bytes& bytes);

    Sink& out_;
    std::uint32_t version_;
    std::vector<Entry> entries_; // sorted by tag
    std::size_t current_ = 0;
    std::uint64_t table_length_ = 0;
    std::uint32_t checksum_ = 0;
    std::uint64_t size_ = 0;
    std::string failure_;
};

} // namespace kit
