/*
 * Turns byte counts into a binary code tree by merging the two lightest entries again and again,
 * checks the structure of such a tree, and derives from it the code of each byte value. Entry 0 of
 * a table holds the node count and 24 bits of a checksum; the tree starts at node 1, and a child
 * number of 0 marks a leaf. Children carry larger numbers than their parents: the build gets this
 * by numbering downwards, and check_coding_table enforces it. The walks down the tree need that
 * property to end. BitWriter then packs codes into bytes, first bit on top.
 */
#include "coding.h"
#include "layout.h"

#include <string>

namespace kit {
namespace {

constexpr int LIST_LENGTH = tarven::SYMBOL_COUNT;

// Where the merged weight s goes among the c live entries, 2 <= p <= c: behind
// every remaining entry lighter than s and in front of every heavier one;
// remaining entries of weight s stay behind it only when none is lighter.
int insertion_point(const std::array<std::uint32_t, LIST_LENGTH>& weight, std::uint32_t s, int c) {
    // Entries 0 and 1 are the pair being merged, so the search covers positions 2 to c - 1,
    // already ascending. Testing this end first puts s ahead of equal weights: for 1, 1, 2, 2, 3
    // and s = 2 the result is 2.
    if (c == 2 || weight[2] >= s) {
        return 2;
    }
    if (weight[c - 1] <= s) {
        return c;
    }
    // From here on weight[lo] <= s < weight[hi], so hi ends as the first heavier entry. For 1, 2,
    // 2, 3, 5 and s = 3, mid = 3 raises lo to 3 and the result is 4, behind the equal weight.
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

Error table_error(const std::string& message) {
    return Error{ErrorKind::BAD_CODING_TABLE, "coding table: " + message};
}

// Walks the tree depth first, left as bit 0 and right as bit 1, and stores a code at each leaf.
// All levels share `path`, so each side sets its own bit explicitly. At depth 10 that is mask 0x20
// of byte 1. At most 255 nodes keep the length within a byte.
void assign_walk(const CodingTable& table, std::uint8_t node, int depth, Code& path,
                 CodeSet& codes) {
    const tarven::CodingTableEntry& entry = table[node];
    const std::uint8_t mask = static_cast<std::uint8_t>(0x80u >> (depth % 8));
    for (int side = 0; side < 2; ++side) {
        if (side == 0) {
            path.bits[depth / 8] = static_cast<std::uint8_t>(path.bits[depth / 8] & ~mask);
        } else {
            path.bits[depth / 8] = static_cast<std::uint8_t>(path.bits[depth / 8] | mask);
        }
        const std::uint8_t child = side == 0 ? entry.left_node : entry.right_node;
        if (child != 0) {
            assign_walk(table, child, depth + 1, path, codes);
        } else {
            Code& code = codes[side == 0 ? entry.left_symbol : entry.right_symbol];
            code = path;
            code.length = static_cast<std::uint8_t>(depth + 1);
            // Clear bits behind the code so that equal codes compare equal.
            for (int k = depth + 1; k < 256; ++k) {
                code.bits[k / 8] =
                    static_cast<std::uint8_t>(code.bits[k / 8] & ~(0x80u >> (k % 8)));
            }
        }
    }
}

} // namespace

// Sorts the byte values by count, then merges the two lightest entries until one is left. Sorted
// values a, b, c with counts 1, 1, 2 give node 2 = (a, b) and node 1 = (node 2, c), hence the
// codes 00, 01 and 1.
CodingTable build_coding_table(const ByteCounts& counts, std::uint32_t raw_checksum) {
    std::array<std::uint32_t, LIST_LENGTH> weight = counts;
    std::array<std::uint8_t, LIST_LENGTH> symbol{};
    std::array<std::uint8_t, LIST_LENGTH> node_id{};
    for (int k = 0; k < LIST_LENGTH; ++k) {
        symbol[k] = static_cast<std::uint8_t>(k);
    }
    // Shell sort, gaps 128 down to 1. Equal weights are never exchanged with
    // each other, yet the sort is not stable; the packer's ties follow from
    // exactly these passes.
    for (int gap = LIST_LENGTH / 2; gap >= 1; gap /= 2) {
        for (int i = gap; i < LIST_LENGTH; ++i) {
            for (int j = i - gap; j >= 0 && weight[j] > weight[j + gap]; j -= gap) {
                std::swap(weight[j], weight[j + gap]);
                std::swap(symbol[j], symbol[j + gap]);
            }
        }
    }
    // Zero weights leave the front, as long as two entries remain.
    int dropped = 0;
    // A tree needs two leaves, so a font with one byte value, or none, keeps zero-weight entries
    // and still gets 1-bit codes.
    while (dropped < LIST_LENGTH - 2 && weight[dropped] == 0) {
        ++dropped;
    }
    const int n = LIST_LENGTH - dropped;
    for (int k = 0; k < n; ++k) {
        weight[k] = weight[k + dropped];
        symbol[k] = symbol[k + dropped];
    }

    CodingTable table(static_cast<std::size_t>(n));
    table[0] = {static_cast<std::uint8_t>(n - 1), static_cast<std::uint8_t>(raw_checksum),
                static_cast<std::uint8_t>(raw_checksum >> 8),
                static_cast<std::uint8_t>(raw_checksum >> 16)};
    // The n - 1 merges use the numbers n - 1 down to 1, so the last merge becomes root node 1 and
    // a merged child has a larger number than its parent.
    int next_id = n - 1;
    for (int c = n; c >= 2; --c) {
        const int id = next_id--;
        table[id] = {symbol[0], symbol[1], node_id[0], node_id[1]};
        const std::uint32_t s = weight[0] + weight[1];
        const int p = insertion_point(weight, s, c);
        // Positions 2..p-1 move to 0..p-3, the merged entry goes to p-2, and
        // positions p..c-1 move to p-1..c-2.
        for (int k = 2; k < p; ++k) {
            weight[k - 2] = weight[k];
            symbol[k - 2] = symbol[k];
            node_id[k - 2] = node_id[k];
        }
        weight[p - 2] = s;
        // check_coding_table demands a symbol of 0 beside a child node.
        symbol[p - 2] = 0;
        node_id[p - 2] = static_cast<std::uint8_t>(id);
        for (int k = p; k < c; ++k) {
            weight[k - 1] = weight[k];
            symbol[k - 1] = symbol[k];
            node_id[k - 1] = node_id[k];
        }
    }
    return table;
}

// Accepts a table whose nodes form one tree under node 1 with no byte value on two leaves. It
// returns the first fault found, going through the nodes in ascending order, left side before
// right.
std::optional<Error> check_coding_table(const CodingTable& table) {
    const std::size_t n = table.size();
    if (n < 2 || n > static_cast<std::size_t>(tarven::CODING_TABLE_SIZE)) {
        return table_error(std::to_string(n) + " entries, not 2 to 256");
    }
    if (table[0].left_symbol != n - 1) {
        return table_error("node_count " + std::to_string(table[0].left_symbol) + " but " +
                           std::to_string(n) + " entries");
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
            // This must precede the uses of `child` as an index into `parent`.
            if (child >= n) {
                return table_error(here + child_text +
                                   " is out of range (N = " + std::to_string(n) + ")");
            }
            if (child <= k) {
                // Walk up from k: meeting the child means the references loop.
                bool loop = child == k;
                // Only links to larger numbers are recorded, so the climb goes steadily down
                // towards the root. If node 3 names node 2 as child and is itself a child of node
                // 2, the fault is a cycle; if node 2 is no ancestor, it is an ordering fault.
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
    // With a smaller-numbered parent for each node from 2 on, every chain of parents ends at node
    // 1, so this one test proves reachability.
    for (std::size_t k = 2; k < n; ++k) {
        if (parent[k] == 0) {
            return table_error("node " + std::to_string(k) + " is not reachable from the root");
        }
    }
    return std::nullopt;
}

// Reverses the split in build_coding_table: 0x12345678 is stored as 0x78, 0x56, 0x34 and comes
// back as 0x345678.
std::uint32_t checksum_low24(const CodingTable& table) {
    const tarven::CodingTableEntry& head = table.at(0);
    return static_cast<std::uint32_t>(head.right_symbol) |
           static_cast<std::uint32_t>(head.left_node) << 8 |
           static_cast<std::uint32_t>(head.right_node) << 16;
}

// Expects a table that check_coding_table accepts. Byte values without a leaf keep their
// value-initialised entry.
CodeSet assign_codes(const CodingTable& table) {
    CodeSet codes{};
    Code path{};
    assign_walk(table, 1, 0, path, codes);
    return codes;
}

// mask_ marks the place of the next bit, so a code may straddle bytes: with mask_ at 0x02, a 3-bit
// code completes one byte and leaves mask_ at 0x40.
void BitWriter::put(const Code& code) {
    for (unsigned k = 0; k < code.length; ++k) {
        if (code.bit(k) != 0) {
            accumulator_ = static_cast<std::uint8_t>(accumulator_ | mask_);
        }
        mask_ = static_cast<std::uint8_t>(mask_ >> 1);
        if (mask_ == 0) {
            out_.push_back(accumulator_);
            accumulator_ = 0;
            mask_ = 0x80;
        }
    }
    bit_count_ += code.length;
}

// Pads a partly filled byte with zero bits and does nothing on a byte boundary. The padding is not
// added to bit_count_, which counts code bits alone.
void BitWriter::flush() {
    if (mask_ != 0x80) {
        out_.push_back(accumulator_);
        accumulator_ = 0;
        mask_ = 0x80;
    }
}

// Follows the left children to the leaf whose code is all zeros. Zero filler can read as this
// code: at length 3, 7 filler bits hold two more.
int zero_code_length(const CodingTable& table) {
    int length = 1;
    for (std::size_t node = 1; table[node].left_node != 0; node = table[node].left_node) {
        ++length;
    }
    return length;
}

// Takes the same path as zero_code_length and returns the byte value at its end.
std::uint8_t zero_code_symbol(const CodingTable& table) {
    std::size_t node = 1;
    while (table[node].left_node != 0) {
        node = table[node].left_node;
    }
    return table[node].left_symbol;
}

} // namespace kit
