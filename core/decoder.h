// The decoder of codes: the tables built once from a coding table, one code
// read at a time or in runs, and the lanes that read the codes of several
// glyphs side by side. What the codes of one glyph make is
// glyph_decoding.h's.
#pragma once

#include "coding.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__GNUC__) || defined(__clang__)
#define TARVEN_DECODER_INLINE __attribute__((always_inline))
#else
#define TARVEN_DECODER_INLINE
#endif

namespace tarven {
namespace core {

// Reads codes by table: one look-up of the next LOOKUP_BITS bits gives the
// byte value and length of every code that short; a longer code goes on from
// the node that look-up reached, a bit at a time. Holds no reference to the
// coding table it was built from and changes no more once built, so one
// decoder serves any number of threads at once.
class Decoder {
  public:
    static constexpr int LOOKUP_BITS = 11;
    // Zero bytes behind a glyph's loaded bytes.
    static constexpr std::size_t PADDING = 8;

    // `table` must have passed check_coding_table.
    explicit Decoder(const CodingTable& table);

    int longest_code() const { return longest_code_; }
    int zero_code_length() const { return zero_code_length_; }
    std::uint8_t zero_code_symbol() const { return zero_code_symbol_; }
    // Bytes of a packed glyph that decoding can reach: it stops after 16385
    // codes at the latest.
    std::size_t reach() const { return reach_; }

    // A place in the bits of a glyph.
    struct Cursor {
        const std::uint8_t* data; // the glyph's bytes, PADDING zero bytes behind them
        std::uint64_t position;   // bits read
        std::uint64_t bit_count;
        std::uint64_t left() const { return bit_count - position; }
        // Fewer than 8 bits left, all of them 0: a reading may end here.
        bool clean_end() const;
    };
    enum class Status {
        SYMBOL,      // one whole code was read
        END,         // no bits were left
        INSIDE_CODE, // the bits ran out inside a code; the cursor is unchanged
    };

    // Reads one code.
    Status read(Cursor& bits, std::uint8_t& symbol) const {
        if (bits.position >= bits.bit_count) {
            return Status::END;
        }
        const std::uint64_t window = bits_at(bits.data, bits.position);
        const std::uint16_t entry = lookup_[window >> (64 - LOOKUP_BITS)];
        const unsigned length = entry >> 8;
        if (length == 0) {
            return read_long(bits, static_cast<std::uint8_t>(entry), symbol);
        }
        if (length > bits.left()) {
            return Status::INSIDE_CODE;
        }
        bits.position += length;
        symbol = static_cast<std::uint8_t>(entry);
        return Status::SYMBOL;
    }

    // Bytes of room that read_run needs beyond what it reads.
    static constexpr std::size_t RUN_ROOM = 8;
    // Reads codes into `out` while the cursor stands at or before `stop`,
    // which lies at least 64 bits before the end of the glyph's loaded bits,
    // and `room` holds RUN_ROOM bytes more than are read. Stops before a
    // code longer than LOOKUP_BITS. Returns the number of codes read.
    std::size_t read_run(Cursor& bits, std::uint64_t stop, std::uint8_t* out,
                         std::size_t room) const;

    // ---- Lanes: the codes of up to GROUP_LANES glyphs side by side -------

    // Independent chains of look-ups that the processor overlaps, each
    // taking as many codes as one look-up of LANE_BITS bits holds.
    static constexpr int GROUP_LANES = 4;
    static constexpr int LANE_BITS = 12;
    // Bytes that one step of the lanes may write behind a form: four
    // look-ups of three codes each, and the fourth byte of the last 4-byte
    // store.
    static constexpr std::size_t LANE_STEP_ROOM = 16;

    // One glyph in the lanes: from `position` up to `stop`, while its form
    // (`size` bytes at `out`) stays within `limit` bytes; `stop` lies at
    // least 64 bits before the end of the loaded bits, and `out` has room
    // for limit + LANE_STEP_ROOM bytes.
    struct Lane {
        const std::uint8_t* data;
        std::uint64_t position;
        std::uint64_t stop;
        std::uint8_t* out;
        std::size_t size;
        std::size_t limit;
    };
    // Reads codes in `count` lanes (1 to GROUP_LANES) side by side. Returns
    // when one lane has passed its stop or its limit, or stands before a code
    // longer than LANE_BITS (starts_long_lane_code).
    void run_lanes(int count, Lane* lanes) const;
    bool starts_long_lane_code(const std::uint8_t* data, std::uint64_t position) const {
        return lanes_[bits_at(data, position) >> (64 - LANE_BITS)] == 0;
    }

    // Every byte value has a code of 8 bits: the codes of a glyph, which
    // starts on a byte, are its bytes, and translate_bytes reads `n` of them
    // at once.
    bool bytewise() const { return bytewise_; }
    void translate_bytes(const std::uint8_t* in, std::size_t n, std::uint8_t* out) const;

    // The 64 bits of `data` from bit `position` on, the first in the top
    // bit; the 8 bytes from position / 8 on must be readable. Inlined into
    // every loop of the decoder, each lane's ones included.
    TARVEN_DECODER_INLINE static std::uint64_t bits_at(const std::uint8_t* data,
                                                       std::uint64_t position) {
        std::uint64_t word = 0;
        std::memcpy(&word, data + (position >> 3), sizeof word);
#if defined(__GNUC__) || defined(__clang__)
        word = __builtin_bswap64(word);
#else
        std::uint64_t swapped = 0;
        for (int i = 0; i < 8; ++i) {
            swapped = swapped << 8 | ((word >> (8 * i)) & 0xFF);
        }
        word = swapped;
#endif
        return word << (position & 7);
    }

  private:
    Status read_long(Cursor& bits, std::uint8_t node, std::uint8_t& symbol) const;
    void fill(std::uint8_t node, int depth, std::uint32_t prefix);

    // Entries 0 to N - 1 of the coding table.
    std::array<CodingTableEntry, CODING_TABLE_SIZE> table_{};
    // Indexed by the next LOOKUP_BITS bits: code length << 8 | byte value, or
    // 0 << 8 | node for a code longer than LOOKUP_BITS.
    std::array<std::uint16_t, 1u << LOOKUP_BITS> lookup_{};
    // Indexed alike: the one or two whole codes that the next LOOKUP_BITS
    // bits start with, their bits in all | first value << 8 | second value
    // << 16 | their number << 24; 0 where a longer code starts.
    std::array<std::uint32_t, 1u << LOOKUP_BITS> runs_{};
    // Indexed by the next LANE_BITS bits: the one to three whole codes they
    // start with, their values in bytes 0 to 2 and (their bits in all +
    // 64 * their number) in byte 3; 0 where a code longer than LANE_BITS
    // starts.
    std::array<std::uint32_t, 1u << LANE_BITS> lanes_{};
    bool bytewise_ = false;
    std::array<std::uint8_t, SYMBOL_COUNT> byte_symbols_{};
    int longest_code_ = 1;
    int zero_code_length_ = 1;
    std::uint8_t zero_code_symbol_ = 0;
    std::size_t reach_ = 0;
};

} // namespace core
} // namespace tarven

#undef TARVEN_DECODER_INLINE
