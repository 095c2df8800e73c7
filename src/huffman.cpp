// HUFFMAN: code tree, code records and bit writer.
//
// The tree is built over three parallel work lists kept in ascending order of
// weight; position k of the lists together is one pending subtree. Ties are
// settled by the exact Shell sort and the exact insertion rule below, and with
// them every bit of the packed glyphs, so neither may be replaced by a library
// sort or a priority queue.
#include "tarven.h"

#include <cstdlib>
#include <cstring>

namespace tarven {
namespace {

const char* const MODULE_NAME = "HUFFMAN";

constexpr int LIST_LENGTH = SYMBOL_COUNT;
constexpr int PATH_BUFFER_SIZE = 32; // 256 path bits
constexpr std::uint16_t MAX_DEPTH = 256;

// Work lists, live only during one build_code_tree call.
std::uint32_t* weight_list = nullptr; // subtree weight
std::uint8_t* symbol_list = nullptr;  // byte value of a single leaf, else 0
std::uint8_t* node_id_list = nullptr; // internal node id, 0 for a single leaf

// Next internal node id; counts down from N - 1 to 0 during a build.
std::int16_t node_id_counter = 0;

// Path bit k is under mask 0x80 >> (k % 8) in byte k / 8. Never cleared: bits
// behind the current depth keep what earlier, deeper paths left there.
std::uint8_t path_buffer[PATH_BUFFER_SIZE] = {};

// Bit writer: the byte being filled, and how many of its bits, from the most
// significant down, hold code bits already (0: nothing pending). The next code
// bit goes under mask 0x80 >> pending_bits; bits not yet placed are 0.
std::uint8_t accumulator = 0;
unsigned pending_bits = 0;

// Orders the 256 entries by weight, ascending. Gaps 128 down to 1; equal
// weights are never exchanged with each other, but the sort is not stable.
// Leaves every node id at 0.
void sort_by_weight() {
    for (int k = 0; k < LIST_LENGTH; ++k) {
        symbol_list[k] = static_cast<std::uint8_t>(k);
        node_id_list[k] = 0;
    }
    for (int gap = LIST_LENGTH / 2; gap >= 1; gap /= 2) {
        for (int i = gap; i < LIST_LENGTH; ++i) {
            for (int j = i - gap; j >= 0 && weight_list[j] > weight_list[j + gap]; j -= gap) {
                const std::uint32_t weight = weight_list[j];
                weight_list[j] = weight_list[j + gap];
                weight_list[j + gap] = weight;
                const std::uint8_t symbol = symbol_list[j];
                symbol_list[j] = symbol_list[j + gap];
                symbol_list[j + gap] = symbol;
            }
        }
    }
}

std::int16_t next_node_id() {
    if (node_id_counter < 0) {
        stop_with_error("Error occured while generating the binary tree", MODULE_NAME, 31);
    }
    return node_id_counter--;
}

// Where the merged weight s goes among the c live entries, 2 <= p <= c: behind
// every remaining entry lighter than s, in front of every heavier one. Equal
// remaining weights go behind it only when some remaining entry is lighter.
int insertion_point(std::uint32_t s, int c) {
    if (c == 2) {
        return 2;
    }
    if (weight_list[2] >= s) {
        return 2;
    }
    if (weight_list[c - 1] <= s) {
        return c;
    }
    int lo = 2;
    int hi = c - 1;
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (weight_list[mid] <= s) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return hi;
}

// Makes the record of the leaf of byte value `symbol`, whose code is path bits
// 0 to length - 1. Fails with `failure_line`.
void make_record(CodeRecord** code_records, std::uint8_t symbol, std::uint16_t length,
                 int failure_line) {
    const std::size_t code_bytes = (length + 7u) / 8u;
    auto* record = static_cast<CodeRecord*>(std::malloc(1 + code_bytes));
    if (record == nullptr) {
        stop_with_error("Memory overflow !", MODULE_NAME, failure_line);
    }
    code_records[symbol] = record;
    record[0] = static_cast<std::uint8_t>(length);
    std::memcpy(record + 1, path_buffer, code_bytes);
}

} // namespace

std::int16_t build_code_tree(CodingTableEntry* coding_table, const std::uint32_t* byte_counts,
                             std::uint32_t raw_checksum) {
    weight_list = static_cast<std::uint32_t*>(std::malloc(LIST_LENGTH * sizeof(std::uint32_t)));
    if (weight_list == nullptr) {
        stop_with_error("Memory allocation error", MODULE_NAME, 68);
    }
    symbol_list = static_cast<std::uint8_t*>(std::malloc(LIST_LENGTH));
    if (symbol_list == nullptr) {
        stop_with_error("Memory allocation error", MODULE_NAME, 70);
    }
    node_id_list = static_cast<std::uint8_t*>(std::malloc(LIST_LENGTH));
    if (node_id_list == nullptr) {
        stop_with_error("Memory allocation error", MODULE_NAME, 72);
    }

    std::memcpy(weight_list, byte_counts, LIST_LENGTH * sizeof(std::uint32_t));
    sort_by_weight();

    // Drop zero weights from the front, keeping at least two entries.
    int dropped = 0;
    while (dropped < LIST_LENGTH - 2 && weight_list[dropped] == 0) {
        ++dropped;
    }
    if (dropped > 0) {
        const int kept = LIST_LENGTH - dropped;
        std::memmove(weight_list, weight_list + dropped, kept * sizeof(std::uint32_t));
        std::memmove(symbol_list, symbol_list + dropped, kept);
    }
    const std::int16_t entry_count = static_cast<std::int16_t>(LIST_LENGTH - dropped);

    node_id_counter = static_cast<std::int16_t>(entry_count - 1);

    CodingTableEntry& head = coding_table[0];
    head.left_symbol = static_cast<std::uint8_t>(entry_count - 1);
    head.right_symbol = static_cast<std::uint8_t>(raw_checksum);
    head.left_node = static_cast<std::uint8_t>(raw_checksum >> 8);
    head.right_node = static_cast<std::uint8_t>(raw_checksum >> 16);

    // Each merge joins the two lightest entries, positions 0 (left child) and
    // 1 (right child), and puts the result back in ascending order.
    for (int c = entry_count; c >= 2; --c) {
        const std::int16_t id = next_node_id();
        CodingTableEntry& entry = coding_table[id];
        entry.left_symbol = symbol_list[0];
        entry.right_symbol = symbol_list[1];
        entry.left_node = node_id_list[0];
        entry.right_node = node_id_list[1];

        const std::uint32_t s = weight_list[0] + weight_list[1];
        const int p = insertion_point(s, c);

        const int in_front = p - 2;
        std::memmove(weight_list, weight_list + 2, in_front * sizeof(std::uint32_t));
        std::memmove(symbol_list, symbol_list + 2, in_front);
        std::memmove(node_id_list, node_id_list + 2, in_front);
        weight_list[p - 2] = s;
        symbol_list[p - 2] = 0;
        node_id_list[p - 2] = static_cast<std::uint8_t>(id);
        const int behind = c - p;
        std::memmove(weight_list + p - 1, weight_list + p, behind * sizeof(std::uint32_t));
        std::memmove(symbol_list + p - 1, symbol_list + p, behind);
        std::memmove(node_id_list + p - 1, node_id_list + p, behind);
    }

    std::free(weight_list);
    weight_list = nullptr;
    std::free(symbol_list);
    symbol_list = nullptr;
    std::free(node_id_list);
    node_id_list = nullptr;

    return entry_count;
}

void assign_codes(const CodingTableEntry* coding_table, CodeRecord** code_records,
                  std::uint8_t node, std::uint16_t depth) {
    // Also ends the walk of a table whose node references form a cycle.
    if (depth >= MAX_DEPTH) {
        stop_with_error("Code too long !", MODULE_NAME, 141);
    }
    if (depth == 0) {
        for (int v = 0; v < SYMBOL_COUNT; ++v) {
            code_records[v] = nullptr;
        }
    }
    const int byte_index = depth / 8;
    const std::uint8_t mask = static_cast<std::uint8_t>(0x80u >> (depth % 8));
    const std::uint16_t child_depth = static_cast<std::uint16_t>(depth + 1);
    const CodingTableEntry& entry = coding_table[node];

    path_buffer[byte_index] = static_cast<std::uint8_t>(path_buffer[byte_index] & ~mask);
    if (entry.left_node != 0) {
        assign_codes(coding_table, code_records, entry.left_node, child_depth);
    } else {
        make_record(code_records, entry.left_symbol, child_depth, 159);
    }

    path_buffer[byte_index] = static_cast<std::uint8_t>(path_buffer[byte_index] | mask);
    if (entry.right_node != 0) {
        assign_codes(coding_table, code_records, entry.right_node, child_depth);
    } else {
        make_record(code_records, entry.right_symbol, child_depth, 169);
    }
}

void put_bits(const std::uint8_t* bits, std::uint16_t count, std::int16_t mode) {
    if (mode == PUT_BITS_RESET) {
        pending_bits = 0;
        accumulator = 0;
        return;
    }
    if (mode == PUT_BITS_FLUSH) {
        if (pending_bits != 0) {
            put_packed_byte(accumulator);
            accumulator = 0;
            pending_bits = 0;
        }
        return;
    }
    // Eight code bits at a time: the top 8 - pending of them complete the
    // byte being filled, which is written, and the low pending ones start the
    // next, so the number of pending bits stays the same.
    const unsigned pending = pending_bits;
    unsigned byte = accumulator;
    std::size_t j = 0;
    unsigned left = count;
    for (; left >= 8; left -= 8) {
        const unsigned code_byte = bits[j++];
        put_packed_byte(static_cast<std::uint8_t>(byte | code_byte >> pending));
        byte = (code_byte << (8 - pending)) & 0xFFu;
    }
    if (left > 0) {
        // Only the top `left` bits of the last code byte belong to the code.
        const unsigned code_byte = bits[j] & (0xFF00u >> left) & 0xFFu;
        byte |= code_byte >> pending;
        unsigned filled = pending + left;
        if (filled >= 8) {
            put_packed_byte(static_cast<std::uint8_t>(byte));
            byte = (code_byte << (8 - pending)) & 0xFFu;
            filled -= 8;
        }
        pending_bits = filled;
    }
    accumulator = static_cast<std::uint8_t>(byte);
}

void put_packed_byte(std::uint8_t byte) {
    std::putc(byte, output_file);
}

} // namespace tarven
