// The Huffman code of a packed font: the coding table and codes that the
// format core builds, and the checks of a coding table read from a file.
// Decoding is decoder.h's.
#pragma once

#include "code_tree.h"
#include "font.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace tarven {
namespace core {

// Entries 0 to N - 1: the head entry, then internal node k at entry k.
using CodingTable = std::vector<tarven::CodingTableEntry>;
using ByteCounts = std::array<std::uint32_t, tarven::SYMBOL_COUNT>;

// The table the packer builds from these counts: the format core's tree
// build. The total of the counts must fit 32 bits.
CodingTable build_coding_table(const ByteCounts& counts, std::uint32_t raw_checksum);

// Nothing when `table` is a tree: N from 2 to 256, node_count N - 1, every
// node id of a child in range, larger than its parent's and used once, every
// internal node reachable from the root at entry 1, a symbol field of 0
// beside every child node, and no byte value a leaf twice. Otherwise a
// BAD_CODING_TABLE error naming the first fault.
std::optional<Error> check_coding_table(const CodingTable& table);

std::uint32_t checksum_low24(const CodingTable& table);

// Every byte value's code: the core's walk from the root, 0 for a left step
// and 1 for a right step; a length of 0 for a byte value that is no leaf.
// `table` must have passed check_coding_table.
using CodeSet = std::array<Code, tarven::SYMBOL_COUNT>;
CodeSet assign_codes(const CodingTable& table);

// The length of the code made of 0 bits only: filler bits can read as codes
// of that byte value when it is shorter than 8.
int zero_code_length(const CodingTable& table);
std::uint8_t zero_code_symbol(const CodingTable& table);

} // namespace core
} // namespace tarven
