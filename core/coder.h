// The bit coder: codes of byte values packed into bytes, most significant bit
// first, each glyph starting on a byte boundary and its last byte filled up
// with 0 bits.
//
// The fast path holds each code as an integer with its length and packs them
// through a 64-bit accumulator, storing eight bytes at a time; codes longer
// than the accumulator can take at once (57 to 255 bits) go through the exact
// general path, so every code tree keeps its bytes. When every byte value
// has a code of 8 bits, as near-even counts give, each byte of the form is
// looked up in a table of those codes.
#pragma once

#include "code_tree.h"
#include "format.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tarven {
namespace core {

// Bytes that the coder may store past the last byte it reports as written.
constexpr std::size_t CODER_SLACK = 8;

// Bits that are not yet a whole byte: the top `pending` bits of `bits`
// (0..7 between calls), the bits below them 0.
struct BitState {
    std::uint64_t bits = 0;
    unsigned pending = 0;
};

// The exact general path: appends the first `count` bits of `code` (most
// significant bit first; bits behind the count-th are never read, nor bytes
// past (count + 7) / 8) and stores every byte that becomes whole at `out`.
// Returns the end of the bytes stored; writes nothing further.
std::uint8_t* put_code_bits(const std::uint8_t* code, unsigned count, BitState& state,
                            std::uint8_t* out);

// Stores the pending bits, if any, as one byte with 0 filler and returns the
// end of the bytes stored.
std::uint8_t* flush_bits(BitState& state, std::uint8_t* out);

// Every byte value's code, as the fast path takes it.
class CodeTable {
  public:
    CodeTable() { clear(); }
    void clear();
    // Sets the code of `symbol`: `length` (1..255) bits, most significant bit
    // first; bytes past (length + 7) / 8 and bits behind the code are not read.
    void set(std::uint8_t symbol, int length, const std::uint8_t* bits);
    // All 256 codes from codes_of.
    void set_codes(const Code codes[SYMBOL_COUNT]);
    // All 256 codes of the tree of `coding_table`, as its walk gives them
    // (codes_of): how every packer builds the code it packs with. Fails as
    // the walk does, which a table that build_code_tree made never does.
    std::optional<Error> set_tree(const CodingTableEntry* coding_table);

    int length(std::uint8_t symbol) const { return lengths_[symbol]; }
    int longest() const { return longest_; }
    // Codes that the fast path joins before one store: as many of the
    // longest code as fit in FAST_LENGTH bits, at most 7; 0 when the longest
    // does not fit at all.
    int group_codes() const { return group_codes_; }
    // The most bytes that coding `count` bytes can store, slack included.
    std::size_t room_for(std::size_t count) const {
        return (count * static_cast<std::size_t>(longest_) + 7) / 8 + CODER_SLACK;
    }

    // Fast entries: a code of up to FAST_LENGTH bits in the top bits, its
    // length in LENGTH_FIELD. Longer codes and byte values without a code
    // hold SLOW_MARK alone: no bits, length 0.
    static constexpr int FAST_LENGTH = 56;
    static constexpr unsigned LENGTH_FIELD = 0x7F;
    static constexpr std::uint64_t SLOW_MARK = 0x80;
    const std::uint64_t* entries() const { return entries_; }
    const std::uint8_t* bits(std::uint8_t symbol) const { return bits_[symbol]; }

    // Every byte value has a code of 8 bits, which is then that value's
    // entry in byte_codes.
    bool bytewise() const { return byte_long_codes_ == SYMBOL_COUNT; }
    const std::uint8_t* byte_codes() const { return byte_codes_; }

  private:
    std::uint64_t entries_[SYMBOL_COUNT];
    std::uint8_t lengths_[SYMBOL_COUNT];
    std::uint8_t bits_[SYMBOL_COUNT][PATH_BUFFER_SIZE];
    std::uint8_t byte_codes_[SYMBOL_COUNT];
    int longest_ = 0;
    int group_codes_ = 7;
    int byte_long_codes_ = 0; // byte values whose code has 8 bits
};

// Codes `count` bytes of a packed-stream form after the bits in `state` and
// stores every byte that becomes whole at `out`, which has room for
// table.room_for(count) bytes. Returns the end of the bytes stored; the bits
// of a last, partly filled byte stay in `state` (flush_bits ends a glyph).
// Stops at the first byte value that has no code and returns nullptr; the
// bytes stored and `state` are then of no use.
std::uint8_t* put_codes(const CodeTable& table, const std::uint8_t* form, std::size_t count,
                        BitState& state, std::uint8_t* out);

} // namespace core
} // namespace tarven
