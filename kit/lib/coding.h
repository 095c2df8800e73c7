// The Huffman code of a packed font: building the coding table exactly as
// the packer does, checking a coding table read from a file, the code of
// every leaf and a bit writer. Decoding is codec.h's.
#pragma once

#include "font.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace kit {

// Entries 0 to N - 1: the head entry, then internal node k at entry k.
using CodingTable = std::vector<tarven::CodingTableEntry>;
using ByteCounts = std::array<std::uint32_t, tarven::SYMBOL_COUNT>;

// The table the packer builds from these counts: the same Shell sort, the
// same dropping of zero counts and the same insertion rule, so ties come out
// the same way. The total of the counts must fit 32 bits.
CodingTable build_coding_table(const ByteCounts& counts, std::uint32_t raw_checksum);

// Nothing when `table` is a tree: N from 2 to 256, node_count N - 1, every
// node id of a child in range, larger than its parent's and used once, every
// internal node reachable from the root at entry 1, a symbol field of 0
// beside every child node, and no byte value a leaf twice. Otherwise a
// BAD_CODING_TABLE error naming the first fault.
std::optional<Error> check_coding_table(const CodingTable& table);

std::uint32_t checksum_low24(const CodingTable& table);

// A code: `length` bits (0 for a byte value that is no leaf), bit k under
// mask 0x80 >> (k % 8) of bits[k / 8].
struct Code {
    std::uint8_t length = 0;
    std::array<std::uint8_t, 32> bits{};
    unsigned bit(unsigned k) const { return (bits[k / 8] >> (7 - k % 8)) & 1u; }
};
using CodeSet = std::array<Code, tarven::SYMBOL_COUNT>;

// The path from the root to each leaf, 0 for a left step and 1 for a right
// step. `table` must have passed check_coding_table.
CodeSet assign_codes(const CodingTable& table);

// Packs codes into bytes, most significant bit first; flush() ends a glyph
// on a byte boundary with zero filler.
class BitWriter {
  public:
    explicit BitWriter(Bytes& out) : out_(out) {}
    void put(const Code& code);
    void flush();
    std::uint64_t bit_count() const { return bit_count_; }

  private:
    Bytes& out_;
    std::uint8_t accumulator_ = 0;
    std::uint8_t mask_ = 0x80;
    std::uint64_t bit_count_ = 0;
};

// The length of the code made of 0 bits only: filler bits can read as codes
// of that byte value when it is shorter than 8.
int zero_code_length(const CodingTable& table);
std::uint8_t zero_code_symbol(const CodingTable& table);

} // namespace kit
