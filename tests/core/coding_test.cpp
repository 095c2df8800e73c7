// Reading codes back by table look-up, and the checks of a coding table read
// from a file.
#include "coding.h"
#include "core_support.h"
#include "forms.h"
#include "glyph_decoding.h"
#include "packing.h"
#include "worked_example.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tarven::CodingTableEntry;
using tarven::core::ByteCounts;
using tarven::core::Bytes;
using tarven::core::CodingTable;

// Internal node k has node k + 1 as its left child and leaf k - 1 as its
// right, down to node 255 with leaves 0xFE and 0xFF: codes of 1 to 255 bits.
CodingTable chain_table() {
    CodingTable table(256);
    table[0] = {255, 0, 0, 0};
    for (int k = 1; k < 255; ++k) {
        table[k] = {0, static_cast<std::uint8_t>(k - 1), static_cast<std::uint8_t>(k + 1), 0};
    }
    table[255] = {0xFE, 0xFF, 0, 0};
    return table;
}

// The bits of `symbols` under `codes`, then the decoder's zero padding.
Bytes coded(const tarven::core::CodeSet& codes, const Bytes& symbols, std::uint64_t& bit_count) {
    tarven::core::CodeTable coder;
    coder.set_codes(codes.data());
    Bytes out;
    tarven::core::pack_form(coder, symbols, out);
    bit_count = 0;
    for (std::uint8_t b : symbols) {
        bit_count += static_cast<std::uint64_t>(codes[b].length);
    }
    out.resize(out.size() + tarven::core::Decoder::PADDING, 0);
    return out;
}

TEST(Decoding, ReadsCodesBackAndStopsInsideATruncatedOne) {
    const CodingTable table = tarven::core::build_coding_table(worked_example::counts(), 0);
    const tarven::core::Decoder decoder(table);
    const Bytes packed = {0xE2, 0x92, 0, 0, 0, 0, 0, 0, 0, 0};
    tarven::core::Decoder::Cursor bits{packed.data(), 0, 16};
    Bytes symbols;
    std::uint8_t symbol = 0;
    while (decoder.read(bits, symbol) == tarven::core::Decoder::Status::SYMBOL) {
        symbols.push_back(symbol);
    }
    EXPECT_EQ(symbols, (Bytes{0x00, 0x81, 0x02, 0xFE, 0x03}));
    // The last 0 bit is the start of 0xFE's code "00"; the cursor stays before it.
    EXPECT_EQ(decoder.read(bits, symbol), tarven::core::Decoder::Status::INSIDE_CODE);
    EXPECT_EQ(bits.position, 15u);
    bits.position = 16;
    EXPECT_EQ(decoder.read(bits, symbol), tarven::core::Decoder::Status::END);
    EXPECT_EQ(decoder.zero_code_length(), 2);
    EXPECT_EQ(decoder.zero_code_symbol(), 0xFE);
    EXPECT_EQ(decoder.longest_code(), 4);
}

// Codes of every length from 1 to 255 bits, short ones by one look-up and
// long ones on from the node it reaches, and every long code cut short.
TEST(Decoding, ReadsBackCodesOfEveryLength) {
    const tarven::core::Decoder chain(chain_table());
    EXPECT_EQ(chain.zero_code_length(), 255);
    EXPECT_EQ(chain.zero_code_symbol(), 0xFE);
    std::vector<CodingTable> tables = {chain_table()};
    // Counts that grow like Fibonacci numbers make deep trees.
    for (int depth : {10, 11, 12, 13, 30}) {
        ByteCounts counts{};
        std::uint32_t a = 1;
        std::uint32_t b = 1;
        for (int v = 0; v <= depth; ++v) {
            counts[static_cast<std::size_t>(v * 7 % 256)] = a;
            const std::uint32_t next = a + b;
            a = b;
            b = next;
        }
        tables.push_back(tarven::core::build_coding_table(counts, 0));
    }
    core_test::Random random(3);
    for (const CodingTable& table : tables) {
        const tarven::core::CodeSet codes = tarven::core::assign_codes(table);
        const tarven::core::Decoder decoder(table);
        Bytes leaves;
        int longest = 0;
        for (int v = 0; v < 256; ++v) {
            if (codes[v].length != 0) {
                leaves.push_back(static_cast<std::uint8_t>(v));
                longest = std::max<int>(longest, codes[v].length);
            }
        }
        EXPECT_EQ(decoder.longest_code(), longest);
        for (std::uint8_t last : leaves) {
            Bytes symbols;
            for (int i = 0; i < 20; ++i) {
                symbols.push_back(leaves[static_cast<std::size_t>(
                    random.below(static_cast<int>(leaves.size())))]);
            }
            symbols.push_back(last);
            std::uint64_t bit_count = 0;
            const Bytes bytes = coded(codes, symbols, bit_count);
            tarven::core::Decoder::Cursor bits{bytes.data(), 0, bit_count};
            Bytes back;
            std::uint8_t symbol = 0;
            while (decoder.read(bits, symbol) == tarven::core::Decoder::Status::SYMBOL) {
                back.push_back(symbol);
            }
            ASSERT_EQ(back, symbols) << "longest " << longest;
            // The last code cut one bit short: nothing left of a 1-bit code.
            const std::uint64_t start = bit_count - codes[last].length;
            tarven::core::Decoder::Cursor cut{bytes.data(), start, bit_count - 1};
            EXPECT_EQ(decoder.read(cut, symbol), codes[last].length == 1
                                                     ? tarven::core::Decoder::Status::END
                                                     : tarven::core::Decoder::Status::INSIDE_CODE);
            EXPECT_EQ(cut.position, start);
        }
    }
}

TEST(CodingTableCheck, NamesEveryKindOfFault) {
    struct Case {
        CodingTable table;
        const char* fault;
    };
    const Case cases[] = {
        {{{0, 0, 0, 0}}, "1 entry, not 2 to 256"},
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
        const std::optional<tarven::core::Error> fault = tarven::core::check_coding_table(c.table);
        ASSERT_TRUE(fault.has_value()) << c.fault;
        EXPECT_EQ(fault->kind, tarven::core::ErrorKind::BAD_CODING_TABLE);
        EXPECT_NE(fault->message.find(c.fault), std::string::npos) << fault->message;
    }
}

} // namespace
