/*
 * Builds the coding table from byte counts, checks one before use, and reads codes and head values
 * out of it. Entry 0 is no tree node: its left_symbol holds the node count and its other three
 * bytes a 24-bit checksum. A child id of 0 can therefore mark a leaf throughout. The walks here
 * follow child ids without testing them, so a table from outside must pass check_coding_table
 * first.
 */
#include "coding.h"
#include "layout.h"

#include <string>

namespace tarven {
namespace core {
namespace {

Error table_error(const std::string& message) {
    return Error{ErrorKind::BAD_CODING_TABLE, "coding table: " + message};
}

} // namespace

// One pass records each node's parent and each byte value's leaf, and the first fault returns at
// once. The size test comes first because the head entry is read right after it.
std::optional<Error> check_coding_table(const CodingTable& table) {
    const std::size_t n = table.size();
    if (n < 2 || n > static_cast<std::size_t>(tarven::CODING_TABLE_SIZE)) {
        return table_error(count_of(n, "entry", "entries") + ", not 2 to 256");
    }
    // With at most 256 entries the count is at most 255, so it fits the head's byte.
    if (table[0].left_symbol != n - 1) {
        return table_error("node_count " + std::to_string(table[0].left_symbol) + " but " +
                           count_of(n, "entry", "entries"));
    }
    std::array<int, tarven::CODING_TABLE_SIZE> parent{}; // 0: not yet a child
    std::array<int, tarven::SYMBOL_COUNT> leaf_of{};     // node holding the leaf, 0: none
    for (std::size_t k = 1; k < n; ++k) {
        const tarven::CodingTableEntry& entry = table[k];
        const std::string here = "node " + std::to_string(k) + ": ";
        for (int side = 0; side < 2; ++side) {
            const char* name = side == 0 ? "left" : "right";
            const unsigned child = side == 0 ? entry.left_node : entry.right_node;
            const unsigned symbol = side == 0 ? entry.left_symbol : entry.right_symbol;
            if (child == 0) {
                if (leaf_of[symbol] != 0) {
                    return table_error(here + name + " leaf " + hex_byte(symbol) +
                                       " is already a leaf of node " +
                                       std::to_string(leaf_of[symbol]));
                }
                leaf_of[symbol] = static_cast<int>(k);
                continue;
            }
            const std::string child_text =
                name + std::string(" child node ") + std::to_string(child);
            if (child >= n) {
                return table_error(here + child_text +
                                   " is out of range (N = " + std::to_string(n) + ")");
            }
            // Ids that grow from parent to child rule out loops, so every walk down ends. The walk
            // up only picks the message: at k = 3 with child 1, parents 3 to 2 to 1 make it a
            // cycle; without that chain the child is merely out of order.
            if (child <= k) {
                // Walk up from k: meeting the child means the references loop.
                bool loop = child == k;
                for (std::size_t up = k, steps = 0; !loop && parent[up] != 0 && steps < n;
                     up = static_cast<std::size_t>(parent[up]), ++steps) {
                    loop = static_cast<std::size_t>(parent[up]) == child;
                }
                return table_error(here + child_text +
                                   (loop ? " forms a cycle" : " is not larger than its parent"));
            }
            if (parent[child] != 0) {
                return table_error(here + child_text + " is already a child of node " +
                                   std::to_string(parent[child]));
            }
            if (symbol != 0) {
                return table_error(here + name + " symbol field is " + hex_byte(symbol) +
                                   " beside a child node");
            }
            parent[child] = static_cast<int>(k);
        }
    }
    // Node 1 is the root and has no parent. Recorded parents are smaller than their children, so
    // going up from a node that has one must end at node 1: a nonzero parent is proof enough.
    for (std::size_t k = 2; k < n; ++k) {
        if (parent[k] == 0) {
            return table_error("node " + std::to_string(k) + " is not reachable from the root");
        }
    }
    return std::nullopt;
}

CodingTable build_coding_table(const ByteCounts& counts, std::uint32_t raw_checksum) {
    std::uint32_t weight[tarven::SYMBOL_COUNT];
    std::uint8_t symbol[tarven::SYMBOL_COUNT];
    std::uint8_t node_id[tarven::SYMBOL_COUNT];
    const TreeWorkLists lists{weight, symbol, node_id};
    // Room for the largest tree, since the entry count is known only after the build; the resize
    // then cuts the unused tail.
    CodingTable table(tarven::CODING_TABLE_SIZE);
    int entry_count = 0;
    // No count vector makes the build fail: it asks for N - 1 node ids.
    build_code_tree(counts.data(), raw_checksum, lists, table.data(), entry_count);
    table.resize(static_cast<std::size_t>(entry_count));
    return table;
}

CodeSet assign_codes(const CodingTable& table) {
    CodeSet codes{};
    // A checked table is a tree of at most 255 internal nodes: its walk
    // never goes deeper than the path buffer.
    codes_of(table.data(), codes.data());
    return codes;
}

// Bytes 0x56, 0x34 and 0x12 in this order give 0x123456. An empty table makes at() throw.
std::uint32_t checksum_low24(const CodingTable& table) {
    const tarven::CodingTableEntry& head = table.at(0);
    return static_cast<std::uint32_t>(head.right_symbol) |
           static_cast<std::uint32_t>(head.left_node) << 8 |
           static_cast<std::uint32_t>(head.right_node) << 16;
}

// Starts at 1 because the root's left step is already one bit: if node 1 leads left to node 2,
// whose left side is a leaf, the length is 2.
int zero_code_length(const CodingTable& table) {
    int length = 1;
    for (std::size_t node = 1; table[node].left_node != 0; node = table[node].left_node) {
        ++length;
    }
    return length;
}

// Takes the same left-only path as zero_code_length; where it stops, left_node is 0, so
// left_symbol is a leaf's byte value.
std::uint8_t zero_code_symbol(const CodingTable& table) {
    std::size_t node = 1;
    while (table[node].left_node != 0) {
        node = table[node].left_node;
    }
    return table[node].left_symbol;
}

} // namespace core
} // namespace tarven
