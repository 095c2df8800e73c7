// The forward glyph transforms: one glyph's bytes as they stand in the
// outline font into its packed-stream form, the bytes that get codes.
#pragma once

#include "font.h"
#include "format.h"
#include "raw_digest.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace tarven {
namespace core {

// What the transforms need of the font's header; width and height 1..256.
struct Grid {
    FontType type;
    int width;
    int height;
};

// The coordinate difference of c after p on an axis of `grid_size` positions:
// the signed 16-bit difference, grid_size added when it is negative, low 8
// bits kept. On the grid this is (c - p) mod grid_size.
constexpr std::uint8_t delta(int c, int p, int grid_size) {
    const auto d = static_cast<std::int16_t>(c - p);
    return static_cast<std::uint8_t>((d < 0 ? d + grid_size : d) & 0xFF);
}

// Converts the glyph of `length` bytes (0..16384) at `raw` into its
// packed-stream form at `out` and sets `form_length` to the form's length,
// which is at most `length`. Reads nothing at or past raw + length and
// writes nothing at or past out + length; what it leaves behind the form is
// of no use. Depends on nothing but its arguments. LINEAR_OUTLINE and CUBIC_OUTLINE_NEW never fail
// and give form_length = length. CUBIC_OUTLINE fails with BAD_GLYPH and the packer's report
// ("Coordinates out of bounds", "TARVEN", 238) for a MOVE_TO point off the grid, 246 for a LINE_TO
// or CURVE_TO point, ("Error in the input data", "TARVEN", 252) for a byte that is no drawing code
// and 254 for a glyph that ends before its END_GLYPH or inside a code's points; the error's
// message is the report's message and where in the glyph the fault lies. An empty glyph gives an
// empty form of every type, and with length 0 `raw` and `out` may be null.
// glyph_index is 0 or more.
std::optional<Error> transform_glyph(const Grid& grid, const std::uint8_t* raw, int length,
                                     int glyph_index, std::uint8_t* out, int& form_length);

// The sum of `count` bytes, each 0..255, modulo 2^32.
std::uint32_t byte_sum(const std::uint8_t* bytes, std::size_t count);

// Counts byte values over any number of pieces. Two neighbouring bytes are
// counted as one 16-bit pair, which halves the counter updates, and the
// pairs go to two tables in turn, so that a run of one pair does not wait on
// one counter; the pairs' bytes are added up when the counts are read. The
// pair tables (512 KiB) are on the heap. Without them, when they are not
// asked for or cannot be had, the bytes are counted one by one, as exactly.
class ByteCounter {
  public:
    explicit ByteCounter(bool in_pairs = true) : ByteCounter(in_pairs, 2) {}
    // `pair_tables` 1 or 2. One table (256 KiB) takes half the cache: the
    // better choice for bytes that seldom repeat a pair, such as scrambled
    // glyphs, whose pairs are spread over all 65536 values.
    ByteCounter(bool in_pairs, int pair_tables);
    void clear();
    void add(const std::uint8_t* bytes, std::size_t count);
    // counts[v] = how often v was added, modulo 2^32.
    void total(std::uint32_t counts[SYMBOL_COUNT]) const;
    bool in_pairs() const { return pairs_ != nullptr; }

  private:
    static constexpr std::uint32_t PAIR_VALUES = 1u << 16;
    std::uint32_t pair_entries_;             // PAIR_VALUES for each table
    std::unique_ptr<std::uint32_t[]> pairs_; // pair_entries_ counts, or none
    std::uint32_t singles_[SYMBOL_COUNT];
};

// transform_glyph, the raw bytes added to `raw_checksum` (byte_sum) and the
// form's bytes to `counter`, in one visit of the glyph while it is in cache.
// On a failure nothing is added.
std::optional<Error> transform_and_count(const Grid& grid, const std::uint8_t* raw, int length,
                                         int glyph_index, std::uint8_t* out, int& form_length,
                                         ByteCounter& counter, std::uint32_t& raw_checksum);
// The same with the raw bytes added to `raw` (raw_digest.h): their checksum
// and their hash, in the same visit.
std::optional<Error> transform_and_count(const Grid& grid, const std::uint8_t* raw, int length,
                                         int glyph_index, std::uint8_t* out, int& form_length,
                                         ByteCounter& counter, RawDigest& raw_digest);

} // namespace core
} // namespace tarven
