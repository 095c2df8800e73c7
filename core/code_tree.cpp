#include "code_tree.h"

#include <cstring>

namespace tarven {
namespace core {
namespace {

const char* const MODULE_NAME = "HUFFMAN";
constexpr int LIST_LENGTH = SYMBOL_COUNT;

// Orders the 256 entries by weight, ascending, with gaps 128 down to 1.
// Equal weights are never exchanged with each other, but the sort is not
// stable. Leaves every node id at 0.
void sort_by_weight(const TreeWorkLists& lists) {
    for (int k = 0; k < LIST_LENGTH; ++k) {
        lists.symbol[k] = static_cast<std::uint8_t>(k);
        lists.node_id[k] = 0;
    }
    std::uint32_t* weight = lists.weight;
    std::uint8_t* symbol = lists.symbol;
    for (int gap = LIST_LENGTH / 2; gap >= 1; gap /= 2) {
        for (int i = gap; i < LIST_LENGTH; ++i) {
            for (int j = i - gap; j >= 0 && weight[j] > weight[j + gap]; j -= gap) {
                const std::uint32_t w = weight[j];
                weight[j] = weight[j + gap];
                weight[j + gap] = w;
                const std::uint8_t s = symbol[j];
                symbol[j] = symbol[j + gap];
                symbol[j + gap] = s;
            }
        }
    }
}

// Where the merged weight s goes among the c live entries, 2 <= p <= c: behind
// every remaining entry lighter than s, in front of every heavier one. Equal
// remaining weights go behind it only when some remaining entry is lighter.
int insertion_point(const std::uint32_t* weight, std::uint32_t s, int c) {
    if (c == 2 || weight[2] >= s) {
        return 2;
    }
    if (weight[c - 1] <= s) {
        return c;
    }
    int lo = 2;
    int hi = c - 1;
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (weight[mid] <= s) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return hi;
}

// A coding table that cannot be built or walked; leaves that cannot be
// taken are reported in the same terms, as the packer reports them.
Error tree_error(const char* message, int line) {
    return Error{ErrorKind::BAD_CODING_TABLE, message, Report{message, MODULE_NAME, line}};
}

constexpr int MAX_DEPTH = 256;

std::optional<Error> walk(const CodingTableEntry* coding_table, std::uint8_t node, int depth,
                          std::uint8_t* path_buffer, LeafSink& sink) {
    if (depth >= MAX_DEPTH) {
        return tree_error("Code too long !", 141);
    }
    const int byte_index = depth / 8;
    const auto mask = static_cast<std::uint8_t>(0x80u >> (depth % 8));
    const int child_depth = depth + 1;
    const CodingTableEntry& entry = coding_table[node];

    path_buffer[byte_index] = static_cast<std::uint8_t>(path_buffer[byte_index] & ~mask);
    if (entry.left_node != 0) {
        if (std::optional<Error> failure =
                walk(coding_table, entry.left_node, child_depth, path_buffer, sink)) {
            return failure;
        }
    } else if (!sink.take(entry.left_symbol, child_depth, path_buffer, false)) {
        return tree_error("Memory overflow !", 159);
    }

    path_buffer[byte_index] = static_cast<std::uint8_t>(path_buffer[byte_index] | mask);
    if (entry.right_node != 0) {
        return walk(coding_table, entry.right_node, child_depth, path_buffer, sink);
    }
    if (!sink.take(entry.right_symbol, child_depth, path_buffer, true)) {
        return tree_error("Memory overflow !", 169);
    }
    return std::nullopt;
}

class CodeList final : public LeafSink {
  public:
    explicit CodeList(Code* codes) : codes_(codes) {}
    bool take(std::uint8_t symbol, int length, const std::uint8_t* path, bool) override {
        Code& code = codes_[symbol];
        code.length = length;
        std::memset(code.bits, 0, sizeof code.bits);
        std::memcpy(code.bits, path, static_cast<std::size_t>(length + 7) / 8);
        if (length % 8 != 0) {
            code.bits[length / 8] &= static_cast<std::uint8_t>(0xFF00u >> (length % 8));
        }
        return true;
    }

  private:
    Code* codes_;
};

} // namespace

std::optional<Error> build_code_tree(const std::uint32_t byte_counts[SYMBOL_COUNT],
                                     std::uint32_t raw_checksum, const TreeWorkLists& lists,
                                     CodingTableEntry* coding_table, int& entry_count) {
    std::uint32_t* weight = lists.weight;
    std::uint8_t* symbol = lists.symbol;
    std::uint8_t* node_id = lists.node_id;
    std::memcpy(weight, byte_counts, LIST_LENGTH * sizeof(std::uint32_t));
    sort_by_weight(lists);

    // Drop zero weights from the front, keeping at least two entries.
    int dropped = 0;
    while (dropped < LIST_LENGTH - 2 && weight[dropped] == 0) {
        ++dropped;
    }
    if (dropped > 0) {
        const int kept = LIST_LENGTH - dropped;
        std::memmove(weight, weight + dropped, kept * sizeof(std::uint32_t));
        std::memmove(symbol, symbol + dropped, static_cast<std::size_t>(kept));
    }
    const int n = LIST_LENGTH - dropped;

    CodingTableEntry& head = coding_table[0];
    head.left_symbol = static_cast<std::uint8_t>(n - 1);
    head.right_symbol = static_cast<std::uint8_t>(raw_checksum);
    head.left_node = static_cast<std::uint8_t>(raw_checksum >> 8);
    head.right_node = static_cast<std::uint8_t>(raw_checksum >> 16);

    // Internal node ids count down from N - 1, so the last merge, the root,
    // is entry 1. Each merge joins the two lightest entries, positions 0 (left
    // child) and 1 (right child), and puts the result back in ascending order.
    int node_id_counter = n - 1;
    for (int c = n; c >= 2; --c) {
        if (node_id_counter < 0) {
            return tree_error("Error occured while generating the binary tree", 31);
        }
        const int id = node_id_counter--;
        CodingTableEntry& entry = coding_table[id];
        entry.left_symbol = symbol[0];
        entry.right_symbol = symbol[1];
        entry.left_node = node_id[0];
        entry.right_node = node_id[1];

        const std::uint32_t s = weight[0] + weight[1];
        const int p = insertion_point(weight, s, c);

        const auto in_front = static_cast<std::size_t>(p - 2);
        std::memmove(weight, weight + 2, in_front * sizeof(std::uint32_t));
        std::memmove(symbol, symbol + 2, in_front);
        std::memmove(node_id, node_id + 2, in_front);
        weight[p - 2] = s;
        symbol[p - 2] = 0;
        node_id[p - 2] = static_cast<std::uint8_t>(id);
        const auto behind = static_cast<std::size_t>(c - p);
        std::memmove(weight + p - 1, weight + p, behind * sizeof(std::uint32_t));
        std::memmove(symbol + p - 1, symbol + p, behind);
        std::memmove(node_id + p - 1, node_id + p, behind);
    }
    entry_count = n;
    return std::nullopt;
}

std::optional<Error> walk_code_tree(const CodingTableEntry* coding_table, std::uint8_t node,
                                    int depth, std::uint8_t* path_buffer, LeafSink& sink) {
    return walk(coding_table, node, depth, path_buffer, sink);
}

std::optional<Error> codes_of(const CodingTableEntry* coding_table, Code codes[SYMBOL_COUNT]) {
    for (int v = 0; v < SYMBOL_COUNT; ++v) {
        codes[v].length = 0;
        std::memset(codes[v].bits, 0, sizeof codes[v].bits);
    }
    std::uint8_t path_buffer[PATH_BUFFER_SIZE] = {};
    CodeList list(codes);
    return walk(coding_table, 1, 0, path_buffer, list);
}

} // namespace core
} // namespace tarven
