// The code tree: 256 byte counts and the raw checksum into the coding table,
// and the walk that gives every leaf of a coding table its code.
#pragma once

#include "font.h"
#include "format.h"

#include <cstdint>
#include <optional>

namespace tarven {
namespace core {

// The three parallel work lists of one tree build, 256 elements each, owned
// by the caller; position k of the three is one pending subtree.
struct TreeWorkLists {
    std::uint32_t* weight; // subtree weight
    std::uint8_t* symbol;  // byte value of a single leaf, else 0
    std::uint8_t* node_id; // internal node id, 0 for a single leaf
};

// Builds the Huffman code tree of `byte_counts` (their total at most
// 2^32 - 1) into `coding_table` (room for 256 entries) and sets
// `entry_count` to N (2..256), the entries written. Byte values are sorted by
// the exact Shell sort of the format and merged by its exact insertion rule,
// which settle every tie and with it every bit of the packed glyphs. Entry 0
// is the head entry (N - 1 and the checksum's low 24 bits), entry 1 the root.
// The counts are left unchanged, entries N..255 untouched. Fails with the
// report ("Error occured while generating the binary tree", "HUFFMAN", 31) when more
// node ids are asked for than there are, which no count vector does.
std::optional<Error> build_code_tree(const std::uint32_t byte_counts[SYMBOL_COUNT],
                                     std::uint32_t raw_checksum, const TreeWorkLists& lists,
                                     CodingTableEntry* coding_table, int& entry_count);

// Code path bits: bit k is under mask 0x80 >> (k % 8) in byte k / 8.
constexpr int PATH_BUFFER_SIZE = 32;
constexpr int MAX_CODE_LENGTH = 255;

// Takes the leaves of a walk, left to right.
class LeafSink {
  public:
    // The leaf of byte value `symbol` has the code of `length` bits held in
    // path bits 0..length-1; the rest of byte (length - 1) / 8 holds what
    // earlier, deeper paths left there. `right_child`: the leaf is the right
    // child of its node. False: the leaf could not be taken, and the walk
    // fails with the report ("Memory overflow !", "HUFFMAN", 159) for a left child and
    // 169 for a right one.
    virtual bool take(std::uint8_t symbol, int length, const std::uint8_t* path,
                      bool right_child) = 0;

  protected:
    ~LeafSink() = default;
};

// Walks the subtree of internal node `node` at `depth` steps below the root,
// left subtree first, setting path bit `depth` to 0 for the left child and to
// 1 for the right one in `path_buffer` (PATH_BUFFER_SIZE bytes, kept by the
// caller from walk to walk), and hands every leaf to `sink`. Reads only the
// internal node entries it reaches. Fails with the report ("Code too long !",
// "HUFFMAN", 141) when a node is to be walked at depth 256 or more, which
// also ends the walk of a table whose references form a cycle.
std::optional<Error> walk_code_tree(const CodingTableEntry* coding_table, std::uint8_t node,
                                    int depth, std::uint8_t* path_buffer, LeafSink& sink);

// One byte value's code: `length` bits (0: the value has no code), most
// significant bit first; bits behind the code are 0.
struct Code {
    int length;
    std::uint8_t bits[PATH_BUFFER_SIZE];
};

// The codes of every leaf of a coding table built by build_code_tree (or
// read from a packed font), from a fresh path buffer.
std::optional<Error> codes_of(const CodingTableEntry* coding_table, Code codes[SYMBOL_COUNT]);

} // namespace core
} // namespace tarven
