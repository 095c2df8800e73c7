// The kit's own code tree, codes and bit writer: they must give exactly the
// packer's tables and bits, ties included.
#include "codec.h"
#include "coding.h"
#include "kit_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

namespace {

using kit::ByteCounts;
using kit::Bytes;
using kit::CodingTable;
using tarven::CodingTableEntry;

// Flattens the entries field by field, so tests compare a table in its stored byte order and do
// not depend on how the struct lies in memory.
Bytes table_bytes(const CodingTable& table) {
    Bytes out;
    for (const CodingTableEntry& e : table) {
        out.insert(out.end(), {e.left_symbol, e.right_symbol, e.left_node, e.right_node});
    }
    return out;
}

// Several tests share these counts, and their expected tables, codes and packed bytes were worked
// from them, so a change here means working all of those out again. 0x03 and 0x81 tie at 1, which
// makes the example cover the order of equal counts.
ByteCounts worked_example_counts() {
    ByteCounts counts{};
    counts[0x00] = 5;
    counts[0x01] = 4;
    counts[0x02] = 2;
    counts[0x03] = 1;
    counts[0x81] = 1;
    counts[0xFE] = 3;
    return counts;
}

std::string code_text(const kit::Code& code) {
    std::string text;
    for (unsigned k = 0; k < code.length; ++k) {
        text += code.bit(k) != 0 ? '1' : '0';
    }
    return text;
}

// The code of `bits` (most significant first) taken as `length` bits.
kit::Code code_of(std::initializer_list<std::uint8_t> bits, int length) {
    kit::Code code;
    std::size_t i = 0;
    for (std::uint8_t b : bits) {
        code.bits[i++] = b;
    }
    // The length is given apart from the bytes so that a test can set bits behind the end of the
    // code, or a length of 0 beside a byte that is not 0.
    code.length = static_cast<std::uint8_t>(length);
    return code;
}

// Internal node k has node k + 1 as its left child and leaf k - 1 as its
// right, down to node 255 with leaves 0xFE and 0xFF: codes of 1 to 255 bits.
CodingTable chain_table() {
    CodingTable table(256);
    // Entry 0 is no tree node: its first field holds the number of nodes, 255, and the other three
    // the checksum.
    table[0] = {255, 0, 0, 0};
    for (int k = 1; k < 255; ++k) {
        // The left symbol stays 0 because the left side is a node, and the right node stays 0
        // because the right side is a leaf. Leaf k - 1 is reached by k - 1 steps left and one
        // right, so leaf 2 gets "001".
        table[k] = {0, static_cast<std::uint8_t>(k - 1), static_cast<std::uint8_t>(k + 1), 0};
    }
    table[255] = {0xFE, 0xFF, 0, 0};
    return table;
}

TEST(KitCodingTable, WorkedExampleGivesTheTableByteForByte) {
    const CodingTable table = kit::build_coding_table(worked_example_counts(), 0x01ABCDEF);
    // Entry 0 holds 5 nodes, then the low three checksum bytes, lowest first; the top byte 01 is
    // lost. The root, 00 00 03 02, has node 3 on its left and node 2 on its right. Node 2, 00 00
    // 04 00, has node 4 on its left and, as its right node is 0, leaf 0x00 on its right.
    const Bytes expected = {0x05, 0xEF, 0xCD, 0xAB, 0x00, 0x00, 0x03, 0x02, 0x00, 0x00, 0x04, 0x00,
                            0xFE, 0x01, 0x00, 0x00, 0x00, 0x02, 0x05, 0x00, 0x81, 0x03, 0x00, 0x00};
    EXPECT_EQ(table_bytes(table), expected);
    EXPECT_EQ(kit::checksum_low24(table), 0xABCDEFu);
    EXPECT_FALSE(kit::check_coding_table(table).has_value());
}

TEST(KitCodingTable, EdgeCountsGiveThePackersRootAndSize) {
    struct Case {
        const char* name;
        std::map<int, std::uint32_t> counts;
        int fill_all; // every count set to this first, when not 0
        std::uint32_t checksum;
        // Entries in the table, entry 0 included. A tree with n leaves has n - 1 nodes, so this is
        // also the number of leaves.
        std::size_t n;
        Bytes head;
        Bytes root;
    };
    // With fewer than two counted values, 0xFE and then 0xFF fill the tree up to two leaves. Of
    // two equal counts the lower byte value goes left. The 2^31 case needs an unsigned comparison:
    // read as signed, that count would be negative and 0x01 would land left of 0x02.
    const Case cases[] = {
        {"all zero", {}, 0, 0x00123456, 2, {0x01, 0x56, 0x34, 0x12}, {0xFE, 0xFF, 0x00, 0x00}},
        {"only 0x41", {{0x41, 9}}, 0, 0, 2, {0x01, 0, 0, 0}, {0xFE, 0x41, 0x00, 0x00}},
        {"0x03 and 0x07", {{0x03, 2}, {0x07, 2}}, 0, 0, 2, {0x01, 0, 0, 0}, {0x03, 0x07, 0, 0}},
        {"all ones", {}, 1, 0, 256, {0xFF, 0, 0, 0}, {0x00, 0x00, 0x02, 0x03}},
        {"2^31 sorts last",
         {{0x01, 0x80000000u}, {0x02, 5}},
         0,
         0,
         2,
         {0x01, 0, 0, 0},
         {0x02, 0x01, 0x00, 0x00}},
        {"top checksum byte dropped",
         {},
         0,
         0xFFFFFFFFu,
         2,
         {0x01, 0xFF, 0xFF, 0xFF},
         {0xFE, 0xFF, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        ByteCounts counts{};
        counts.fill(static_cast<std::uint32_t>(c.fill_all));
        // Single counts go in after the fill, so they override it.
        for (const auto& [value, count] : c.counts) {
            counts[static_cast<std::size_t>(value)] = count;
        }
        const CodingTable table = kit::build_coding_table(counts, c.checksum);
        // Stops the test on a wrong size, since the checks below read the first two entries, 8
        // bytes, without looking at the size again.
        ASSERT_EQ(table.size(), c.n) << c.name;
        const Bytes bytes = table_bytes(table);
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), c.head) << c.name;
        EXPECT_EQ(Bytes(bytes.begin() + 4, bytes.begin() + 8), c.root) << c.name;
        EXPECT_FALSE(kit::check_coding_table(table).has_value()) << c.name;
    }
}

TEST(KitCodes, WorkedExampleCodesAndTheirBitTotal) {
    const ByteCounts counts = worked_example_counts();
    const kit::CodeSet codes = kit::assign_codes(kit::build_coding_table(counts, 0));
    // A step left adds a 0 and a step right a 1. 0x81 is right to node 2, left to node 4, left to
    // node 5 and left to its leaf: "1000".
    const std::map<int, std::string> expected = {{0xFE, "00"},  {0x01, "01"},   {0x00, "11"},
                                                 {0x02, "101"}, {0x81, "1000"}, {0x03, "1001"}};
    std::uint64_t bits = 0;
    for (int v = 0; v < 256; ++v) {
        const auto it = expected.find(v);
        // Values missing from the map must have an empty code, so a stray leaf fails here too.
        EXPECT_EQ(code_text(codes[v]), it == expected.end() ? "" : it->second) << v;
        bits += static_cast<std::uint64_t>(counts[v]) * codes[v].length;
    }
    // 5*2 + 4*2 + 2*3 + 1*4 + 1*4 + 3*2 = 38.
    EXPECT_EQ(bits, 38u);
}

TEST(KitCodes, AllCountsOneGiveEightBitCodesShiftedByTwo) {
    ByteCounts counts{};
    counts.fill(1);
    const kit::CodeSet codes = kit::assign_codes(kit::build_coding_table(counts, 0));
    for (int v = 0; v < 256; ++v) {
        ASSERT_EQ(codes[v].length, 8) << v;
        // The subtraction wraps: 0x02 has code 00, 0xFF has FD, and 0x00 and 0x01 come last with
        // FE and FF.
        EXPECT_EQ(codes[v].bits[0], static_cast<std::uint8_t>(v - 2)) << v;
    }
}

TEST(KitCodes, FewerThanTwoCountedValuesStillGetOneBitCodes) {
    ByteCounts counts{};
    counts[0x41] = 3;
    const kit::CodeSet codes = kit::assign_codes(kit::build_coding_table(counts, 0));
    EXPECT_EQ(code_text(codes[0x41]), "1");
    EXPECT_EQ(code_text(codes[0xFE]), "0");
    // One filler leaf is enough beside 0x41, so 0xFF gets no code.
    EXPECT_EQ(codes[0xFF].length, 0);
}

TEST(KitCodes, ChainOf255NodesGives255BitCodes) {
    const CodingTable table = chain_table();
    // The table is made by hand, so it is checked before any codes are taken from it.
    ASSERT_FALSE(kit::check_coding_table(table).has_value());
    const kit::CodeSet codes = kit::assign_codes(table);
    EXPECT_EQ(codes[0xFE].length, 255);
    EXPECT_EQ(codes[0xFF].length, 255);
    EXPECT_EQ(code_text(codes[0xFE]), std::string(255, '0'));
    EXPECT_EQ(code_text(codes[0xFF]), std::string(254, '0') + "1");
    EXPECT_EQ(code_text(codes[0]), "1");
    EXPECT_EQ(code_text(codes[253]), std::string(253, '0') + "1");
    EXPECT_EQ(kit::zero_code_length(table), 255);
    EXPECT_EQ(kit::zero_code_symbol(table), 0xFE);
}

TEST(KitCodes, BuiltTablesAreCompletePrefixCodes) {
    kit_test::Random random(7);
    for (int round = 0; round < 200; ++round) {
        ByteCounts counts{};
        // This is a number of draws, not of distinct values: a value drawn again adds to its
        // count, and 0 draws leave all counts at zero.
        const int used = random.below(257);
        for (int i = 0; i < used; ++i) {
            // Every third round adds at most 3 at a time, which makes equal counts common; the
            // other rounds spread them widely.
            counts[static_cast<std::size_t>(random.below(256))] +=
                static_cast<std::uint32_t>(1 + random.below(round % 3 == 0 ? 3 : 100000));
        }
        const CodingTable table = kit::build_coding_table(counts, random.next());
        ASSERT_FALSE(kit::check_coding_table(table).has_value()) << round;
        const kit::CodeSet codes = kit::assign_codes(table);
        double kraft = 0;
        std::size_t leaves = 0;
        for (int v = 0; v < 256; ++v) {
            // Checked in this direction only, because a filler leaf has a code although its count
            // is 0.
            if (counts[v] != 0) {
                EXPECT_NE(codes[v].length, 0) << round << " " << v;
            }
            if (codes[v].length != 0) {
                // A code of L bits takes up 2^-L of all bit strings. A sum of 1 means none are
                // left over, as in the worked example: 3/4 + 1/8 + 2/16.
                kraft += std::ldexp(1.0, -codes[v].length);
                ++leaves;
            }
        }
        EXPECT_EQ(leaves, table.size()) << round;
        EXPECT_DOUBLE_EQ(kraft, 1.0) << round;
    }
}

TEST(KitBitWriter, WorkedExamples) {
    const kit::CodeSet codes =
        kit::assign_codes(kit::build_coding_table(worked_example_counts(), 0));
    struct Case {
        const char* name;
        std::vector<Bytes> glyphs;
        Bytes out;
    };
    // The first case joins 11 1000 101 00 1001 into 11100010 1001001, and a 0 fills the last byte:
    // E2 92. The second is 01 01 00 11, which is 53 with nothing to fill.
    const Case cases[] = {
        {"15 bits and a filler", {{0x00, 0x81, 0x02, 0xFE, 0x03}}, {0xE2, 0x92}},
        {"exactly 8 bits", {{0x01, 0x01, 0xFE, 0x00}}, {0x53}},
        {"each glyph on its own byte", {{0x00}, {0x01}}, {0xC0, 0x40}},
        {"empty glyph", {{}}, {}},
    };
    for (const Case& c : cases) {
        Bytes out;
        kit::BitWriter writer(out);
        for (const Bytes& glyph : c.glyphs) {
            for (std::uint8_t b : glyph) {
                writer.put(codes[b]);
            }
            // Flushing fills the current byte with zeros, so the next glyph starts on a new one:
            // "11" becomes C0 and "01" becomes 40. With no bits pending it adds no byte, as the
            // empty glyph shows.
            writer.flush();
        }
        EXPECT_EQ(out, c.out) << c.name;
    }
}

TEST(KitBitWriter, LongCodesAndBitsBehindTheLength) {
    Bytes out;
    kit::BitWriter writer(out);
    writer.put(code_of({0xB7}, 5));        // three low bits are not read
    writer.put(code_of({0x72, 0x7F}, 10)); // nor the six low bits of 7F
    // A code of length 0 writes nothing, whatever its bytes hold.
    writer.put(code_of({0xFF}, 0));
    writer.flush();
    writer.flush();
    // 10110 and 0111001001 join into 10110011 1001001, then one 0 fills the byte. The second flush
    // adds nothing.
    EXPECT_EQ(out, (Bytes{0xB3, 0x92}));
    // The count is of code bits only, 5 + 10, without the filler.
    EXPECT_EQ(writer.bit_count(), 15u);
}

// The bits of `symbols` under `codes`, then the decoder's zero padding.
Bytes coded(const kit::CodeSet& codes, const Bytes& symbols, std::uint64_t& bit_count) {
    Bytes out;
    kit::BitWriter writer(out);
    for (std::uint8_t b : symbols) {
        writer.put(codes[b]);
    }
    writer.flush();
    // Still the exact end of the last code, since the filler of the flush is not counted. Callers
    // need it as the limit of their cursor.
    bit_count = writer.bit_count();
    out.resize(out.size() + kit::Decoder::PADDING, 0);
    return out;
}

TEST(KitDecoding, ReadsCodesBackAndStopsInsideATruncatedOne) {
    const CodingTable table = kit::build_coding_table(worked_example_counts(), 0);
    const kit::Decoder decoder(table);
    const Bytes packed = {0xE2, 0x92, 0, 0, 0, 0, 0, 0, 0, 0};
    // The limit is 16 and not 15, so the filler bit counts as data and the decoder meets the start
    // of a code it cannot finish.
    kit::Decoder::Cursor bits{packed.data(), 0, 16};
    Bytes symbols;
    std::uint8_t symbol = 0;
    while (decoder.read(bits, symbol) == kit::Decoder::Status::SYMBOL) {
        symbols.push_back(symbol);
    }
    EXPECT_EQ(symbols, (Bytes{0x00, 0x81, 0x02, 0xFE, 0x03}));
    // The last 0 bit is the start of 0xFE's code "00"; the cursor stays before it.
    EXPECT_EQ(decoder.read(bits, symbol), kit::Decoder::Status::INSIDE_CODE);
    // A read that gives no symbol leaves the position alone, so the read that ended the loop can
    // be repeated with the same answer.
    EXPECT_EQ(bits.position, 15u);
    bits.position = 16;
    EXPECT_EQ(decoder.read(bits, symbol), kit::Decoder::Status::END);
    EXPECT_EQ(decoder.zero_code_length(), 2);
    EXPECT_EQ(decoder.zero_code_symbol(), 0xFE);
    EXPECT_EQ(decoder.longest_code(), 4);
}

// Codes of every length from 1 to 255 bits, short ones by one look-up and
// long ones on from the node it reaches, and every long code cut short.
TEST(KitDecoding, ReadsBackCodesOfEveryLength) {
    std::vector<CodingTable> tables = {chain_table()};
    // Counts that grow like Fibonacci numbers make deep trees.
    for (int depth : {10, 11, 12, 13, 30}) {
        ByteCounts counts{};
        std::uint32_t a = 1;
        std::uint32_t b = 1;
        for (int v = 0; v <= depth; ++v) {
            // With at most 31 values, v * 7 stays below 256 and differs for each v, so no count
            // overwrites another. Depth 10 gives 11 values with counts 1, 1, 2, 3, 5 and so on;
            // merging the two smallest each time then builds a chain, with a longest code of 10
            // bits.
            counts[static_cast<std::size_t>(v * 7 % 256)] = a;
            const std::uint32_t next = a + b;
            a = b;
            b = next;
        }
        tables.push_back(kit::build_coding_table(counts, 0));
    }
    kit_test::Random random(3);
    for (const CodingTable& table : tables) {
        const kit::CodeSet codes = kit::assign_codes(table);
        const kit::Decoder decoder(table);
        Bytes leaves;
        int longest = 0;
        for (int v = 0; v < 256; ++v) {
            if (codes[v].length != 0) {
                leaves.push_back(static_cast<std::uint8_t>(v));
                longest = std::max<int>(longest, codes[v].length);
            }
        }
        EXPECT_EQ(decoder.longest_code(), longest);
        // Each leaf takes a turn as the last symbol, so each code is also tried cut short. The
        // random symbols before it vary the bit at which it starts.
        for (std::uint8_t last : leaves) {
            Bytes symbols;
            for (int i = 0; i < 20; ++i) {
                symbols.push_back(leaves[static_cast<std::size_t>(
                    random.below(static_cast<int>(leaves.size())))]);
            }
            symbols.push_back(last);
            std::uint64_t bit_count = 0;
            const Bytes bytes = coded(codes, symbols, bit_count);
            // The cursor ends at the exact bit count; with the filler bits inside the limit, the
            // loop could read symbols that were never written.
            kit::Decoder::Cursor bits{bytes.data(), 0, bit_count};
            Bytes back;
            std::uint8_t symbol = 0;
            while (decoder.read(bits, symbol) == kit::Decoder::Status::SYMBOL) {
                back.push_back(symbol);
            }
            ASSERT_EQ(back, symbols) << "longest " << longest;
            // The last code cut one bit short: nothing left of a 1-bit code.
            const std::uint64_t start = bit_count - codes[last].length;
            kit::Decoder::Cursor cut{bytes.data(), start, bit_count - 1};
            EXPECT_EQ(decoder.read(cut, symbol), codes[last].length == 1
                                                     ? kit::Decoder::Status::END
                                                     : kit::Decoder::Status::INSIDE_CODE);
            // The cursor must stay at the start of the cut code in both cases.
            EXPECT_EQ(cut.position, start);
        }
    }
}

TEST(KitCodingTableCheck, NamesEveryKindOfFault) {
    struct Case {
        CodingTable table;
        const char* fault;
    };
    // Entry 0 gives the node count, so 2 nodes need 3 entries. A child that is the node itself or
    // one of its ancestors is reported as a cycle; another child with a smaller number breaks the
    // order rule, as node 2 under node 3 does. That same child already hangs under node 1, yet the
    // order rule is the one named. A symbol beside a child node must be 0.
    const Case cases[] = {
        {{{0, 0, 0, 0}}, "1 entries, not 2 to 256"},
        {{{2, 0, 0, 0}, {1, 2, 0, 0}}, "node_count 2 but 2 entries"},
        {{{2, 0, 0, 0}, {0, 7, 5, 0}, {1, 2, 0, 0}}, "child node 5 is out of range"},
        {{{3, 0, 0, 0}, {0, 0, 3, 2}, {1, 2, 0, 0}, {0, 4, 2, 0}},
         "node 3: left child node 2 is not larger than its parent"},
        {{{2, 0, 0, 0}, {0, 5, 2, 0}, {0, 6, 1, 0}}, "node 2: left child node 1 forms a cycle"},
        {{{1, 0, 0, 0}, {0, 5, 1, 0}}, "node 1: left child node 1 forms a cycle"},
        {{{3, 0, 0, 0}, {0, 0, 2, 3}, {0, 9, 3, 0}, {1, 2, 0, 0}},
         "node 2: left child node 3 is already a child of node 1"},
        {{{1, 0, 0, 0}, {0x41, 0x41, 0, 0}}, "right leaf 0x41 is already a leaf of node 1"},
        {{{2, 0, 0, 0}, {0x41, 3, 2, 0}, {1, 2, 0, 0}}, "left symbol field is 0x41 beside"},
        {{{2, 0, 0, 0}, {1, 2, 0, 0}, {3, 4, 0, 0}}, "node 2 is not reachable from the root"},
    };
    for (const Case& c : cases) {
        const std::optional<kit::Error> fault = kit::check_coding_table(c.table);
        // Must stop the test when no fault is found, because the next lines read through the
        // optional.
        ASSERT_TRUE(fault.has_value()) << c.fault;
        EXPECT_EQ(fault->kind, kit::ErrorKind::BAD_CODING_TABLE);
        // Searches for a part of the message, so a case may give only the words that tell its
        // fault apart.
        EXPECT_NE(fault->message.find(c.fault), std::string::npos) << fault->message;
    }
}

} // namespace
