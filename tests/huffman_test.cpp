// HUFFMAN: code tree, code records and bit writer.
#include "bit_writer.h"
#include "child.h"
#include "tarven.h"
#include "worked_example.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <queue>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using tarven::CodeRecord;
using tarven::CodingTableEntry;
using Bytes = std::vector<std::uint8_t>;
using Counts = std::array<std::uint32_t, tarven::SYMBOL_COUNT>;

// Fill of coding table entries that a build must not touch.
constexpr std::uint8_t UNTOUCHED = 0xA5;

// Coding table with every byte preset to UNTOUCHED, so untouched_from can tell which entries a
// build wrote. Entry 0 is the head entry and the tree's root is entry 1. An entry's four bytes are
// left symbol, right symbol, left node and right node, in that order.
struct Table {
    std::array<CodingTableEntry, tarven::CODING_TABLE_SIZE> entries;
    Table() { std::memset(entries.data(), UNTOUCHED, sizeof entries); }
    CodingTableEntry* data() { return entries.data(); }
};

// Copies the entries out in memory order, so expected tables can be written as plain byte lists.
// The caller must not ask for more entries than the table has.
Bytes table_bytes(const CodingTableEntry* table, int entry_count) {
    Bytes bytes(static_cast<std::size_t>(entry_count) * sizeof(CodingTableEntry));
    std::memcpy(bytes.data(), table, bytes.size());
    return bytes;
}

// Entries beyond the given bytes keep the UNTOUCHED fill. The bytes must fit into the table, since
// the copy is not bounded here.
Table table_from_bytes(const Bytes& bytes) {
    Table table;
    std::memcpy(table.data(), bytes.data(), bytes.size());
    return table;
}

// Scans from first_entry to the end of the table, at 4 bytes per entry. With first_entry at or
// past the end the loop does not run and the result is true.
bool untouched_from(const Table& table, int first_entry) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(table.entries.data());
    for (std::size_t i = static_cast<std::size_t>(first_entry) * 4; i < sizeof table.entries; ++i) {
        if (bytes[i] != UNTOUCHED) {
            return false;
        }
    }
    return true;
}

// A record is a length byte counted in bits, followed by the code bits rounded up to whole bytes.
// A length of 10 gives 1 + (10 + 7) / 8 = 3 bytes. An empty reference gives an empty result, which
// the tests use to mean "no leaf".
Bytes record_bytes(const CodeRecord* record) {
    if (record == nullptr) {
        return {};
    }
    return Bytes(record, record + 1 + (record[0] + 7) / 8);
}

// The first record[0] bits of a record as '0'/'1'.
std::string code_string(const CodeRecord* record) {
    std::string code;
    for (int k = 0; k < record[0]; ++k) {
        // Bits are stored from the highest bit of each byte down. Record 04 90 reads as "1001";
        // the low four bits of 90 lie past the length and are ignored.
        code += (record[1 + k / 8] & (0x80 >> (k % 8))) != 0 ? '1' : '0';
    }
    return code;
}

// The 256 code references of one walk; releases the records it holds.
class Codes {
  public:
    // The references must start out null because the first assign releases them before the walk,
    // and free accepts null.
    Codes() { refs_.fill(nullptr); }
    // Copying is ruled out because two objects would free the same records.
    Codes(const Codes&) = delete;
    Codes& operator=(const Codes&) = delete;
    ~Codes() { release(); }

    // The old records have to go first: the walk overwrites the references without freeing what
    // they point to. Pointers obtained from this object earlier are invalid afterwards.
    void assign(const CodingTableEntry* table) {
        release();
        tarven::assign_codes(table, refs_.data(), 1, 0);
    }
    const CodeRecord* operator[](int v) const { return refs_[static_cast<std::size_t>(v)]; }
    Bytes record(int v) const { return record_bytes((*this)[v]); }

  private:
    void release() {
        for (CodeRecord*& record : refs_) {
            std::free(record);
            // Nulled so that a later release, from the next assign or the destructor, does not
            // free the record twice.
            record = nullptr;
        }
    }
    // Owned here; each non-null record is given back with std::free, so it must come from the C
    // allocator.
    std::array<CodeRecord*, tarven::SYMBOL_COUNT> refs_;
};

// Points output_file at a temporary file for the life of the object.
class CapturedOutput {
  public:
    // saved_ takes the old stream during member initialisation, before the body replaces it.
    // tmpfile returns null when it fails, which ok() reports, so check ok() before anything is
    // written.
    CapturedOutput() : file_(std::tmpfile()), saved_(tarven::output_file) {
        tarven::output_file = file_;
    }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;
    ~CapturedOutput() {
        // Restored before the close, so output_file does not point at a closed stream. Nested
        // captures work as long as they end in reverse order.
        tarven::output_file = saved_;
        std::fclose(file_);
    }
    bool ok() const { return file_ != nullptr; }
    Bytes bytes() {
        // The flush and rewind are needed before switching the same stream from writing to
        // reading. Reading leaves the position at the end of the file.
        std::fflush(file_);
        std::rewind(file_);
        Bytes out;
        // An int, not a byte, so that a data byte FF stays distinct from EOF.
        int c;
        while ((c = std::fgetc(file_)) != EOF) {
            out.push_back(static_cast<std::uint8_t>(c));
        }
        return out;
    }

  private:
    std::FILE* file_;
    std::FILE* saved_;
};

// Gives "B3 92" for the bytes B3 and 92, and "" for no bytes. Tests compare these strings instead
// of the vectors, so a failure shows readable bytes.
std::string hex(const Bytes& bytes) {
    std::string text;
    // Two digits, the space and the terminating zero fill the buffer exactly.
    char buffer[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02X ", b);
        text += buffer;
    }
    if (!text.empty()) {
        text.pop_back();
    }
    return text;
}

// The first walk of the process, made while the tests are set up, before any
// test runs: the path buffer still holds only 0s, so the leftover bits of
// these records are this walk's own.
struct FirstWalk {
    // Copies of the records, length byte included, because the Codes object that owns the
    // originals is destroyed at the end of the constructor. Values without a leaf hold an empty
    // vector.
    std::array<Bytes, tarven::SYMBOL_COUNT> records;
    FirstWalk() {
        // Exactly N entries, so that a walk past them is caught by the
        // sanitizer.
        std::vector<CodingTableEntry> table(6);
        // The example table must be exactly 6 entries of 4 bytes, the size of the vector it is
        // copied into.
        std::memcpy(table.data(), worked_example::TABLE.data(), worked_example::TABLE.size());
        Codes codes;
        codes.assign(table.data());
        for (int v = 0; v < tarven::SYMBOL_COUNT; ++v) {
            records[static_cast<std::size_t>(v)] = codes.record(v);
        }
    }
};
// Being a namespace-scope object, it is constructed before main starts the tests. Moving it into a
// test or a lazily made static would let other walks dirty the path buffer first and change the
// leftover bits.
const FirstWalk FIRST_WALK;

// ---- build_code_tree ------------------------------------------------------

TEST(BuildCodeTree, WorkedExampleGivesItsExactTable) {
    const Counts counts = worked_example::counts();
    Table table;
    const std::int16_t n =
        tarven::build_code_tree(table.data(), counts.data(), worked_example::CHECKSUM);
    // N is both the number of leaves and the number of entries: a tree with 6 leaves has 5
    // internal nodes, stored in entries 1 to 5, and the head entry makes 6. It is an ASSERT
    // because the checks below use n as a size.
    ASSERT_EQ(n, 6);
    EXPECT_EQ(hex(table_bytes(table.data(), n)), hex(worked_example::TABLE));
    EXPECT_TRUE(untouched_from(table, n));
    EXPECT_EQ(counts, worked_example::counts());
}

struct EdgeCase {
    const char* name;
    std::uint32_t every_count; // count of every byte value not listed
    std::vector<std::pair<int, std::uint32_t>> counts;
    std::uint32_t checksum;
    int entry_count;
    // The head entry and the root. In the first case, 01 is N - 1, then 56 34 12 are the low three
    // checksum bytes, lowest first. The root follows with leaves FE and FF; its node bytes are 0
    // because both children are leaves.
    Bytes first_two_entries;
    std::map<int, std::string> codes; // every leaf; all other references empty
};

// GoogleTest finds this overload by argument type and prints the case name in place of a raw byte
// dump.
void PrintTo(const EdgeCase& c, std::ostream* os) {
    *os << c.name;
}

// In the last case, 0x10 and 0x20 merge to weight 2, which goes in front of 0x30 with its equal
// weight 2 and so becomes the left child. The root is therefore 00 30 02 00: node 2 on the left,
// leaf 0x30 on the right, giving codes 00, 01 and 1. The 2^31 case holds only if weights compare
// as unsigned; as a signed value it would sort in front of 5. The total 0xFFFFFFFA + 5 is the
// largest that fits 32 bits.
const EdgeCase EDGE_CASES[] = {
    {"all counts zero: 0xFE and 0xFF remain",
     0,
     {},
     0x00123456,
     2,
     {0x01, 0x56, 0x34, 0x12, 0xFE, 0xFF, 0x00, 0x00},
     {{0xFE, "0"}, {0xFF, "1"}}},
    {"only 0x41 counted: filled up with 0xFE",
     0,
     {{0x41, 9}},
     0,
     2,
     {0x01, 0x00, 0x00, 0x00, 0xFE, 0x41, 0x00, 0x00},
     {{0xFE, "0"}, {0x41, "1"}}},
    {"0x03 and 0x07 with 2 each",
     0,
     {{0x03, 2}, {0x07, 2}},
     0,
     2,
     {0x01, 0x00, 0x00, 0x00, 0x03, 0x07, 0x00, 0x00},
     {{0x03, "0"}, {0x07, "1"}}},
    {"2^31 sorts behind 5",
     0,
     {{0x01, 0x80000000u}, {0x02, 5}},
     0,
     2,
     {0x01, 0x00, 0x00, 0x00, 0x02, 0x01, 0x00, 0x00},
     {{0x02, "0"}, {0x01, "1"}}},
    {"total of exactly 2^32 - 1",
     0,
     {{0x01, 0xFFFFFFFAu}, {0x02, 5}},
     0,
     2,
     {0x01, 0x00, 0x00, 0x00, 0x02, 0x01, 0x00, 0x00},
     {{0x02, "0"}, {0x01, "1"}}},
    {"checksum of all FF bytes keeps its low 24 bits",
     0,
     {{0x41, 1}},
     0xFFFFFFFFu,
     2,
     {0x01, 0xFF, 0xFF, 0xFF, 0xFE, 0x41, 0x00, 0x00},
     {{0xFE, "0"}, {0x41, "1"}}},
    {"merged weight goes in front of an equal one when none is lighter",
     0,
     {{0x10, 1}, {0x20, 1}, {0x30, 2}},
     0x00000100,
     3,
     {0x02, 0x00, 0x01, 0x00, 0x00, 0x30, 0x02, 0x00},
     {{0x10, "00"}, {0x20, "01"}, {0x30, "1"}}},
};

class BuildCodeTreeEdge : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(BuildCodeTreeEdge, TableAndRecords) {
    const EdgeCase& c = GetParam();
    Counts counts;
    counts.fill(c.every_count);
    for (const auto& [value, count] : c.counts) {
        counts[static_cast<std::size_t>(value)] = count;
    }
    const Counts before = counts;
    Table table;
    const std::int16_t n = tarven::build_code_tree(table.data(), counts.data(), c.checksum);
    ASSERT_EQ(n, c.entry_count);
    // Two entries can be read in every case because N is at least 2, even when fewer than two byte
    // values are counted.
    EXPECT_EQ(hex(table_bytes(table.data(), 2)), hex(c.first_two_entries));
    EXPECT_TRUE(untouched_from(table, n));
    EXPECT_EQ(counts, before);

    Codes codes;
    codes.assign(table.data());
    for (int v = 0; v < tarven::SYMBOL_COUNT; ++v) {
        const auto expected = c.codes.find(v);
        if (expected == c.codes.end()) {
            EXPECT_EQ(codes[v], nullptr) << "byte value " << v;
            continue;
        }
        // An ASSERT, since the next two checks read through the pointer.
        ASSERT_NE(codes[v], nullptr) << "byte value " << v;
        EXPECT_EQ(code_string(codes[v]), expected->second) << "byte value " << v;
        // One length byte and one byte of bits: the codes in these cases are at most 2 bits long.
        EXPECT_EQ(codes.record(v).size(), 2u) << "byte value " << v;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BuildCodeTreeEdge, ::testing::ValuesIn(EDGE_CASES));

// 256 equal weights give a complete tree with every leaf at depth 8. Value v gets the code v - 2
// modulo 256, so 02 has code 00, while 00 and 01 wrap round to FE and FF. This fixes the order in
// which ties are merged, not just the code lengths.
TEST(BuildCodeTree, AllCountsOneGiveEightBitCodesRotatedByTwo) {
    Counts counts;
    counts.fill(1);
    Table table;
    const std::int16_t n = tarven::build_code_tree(table.data(), counts.data(), 0x00030201);
    ASSERT_EQ(n, 256);
    EXPECT_EQ(hex(table_bytes(table.data(), 2)), "FF 01 02 03 00 00 02 03");
    Codes codes;
    codes.assign(table.data());
    for (int v = 0; v < 256; ++v) {
        EXPECT_EQ(hex(codes.record(v)), hex({0x08, static_cast<std::uint8_t>(v - 2)}))
            << "byte value " << v;
    }
}

// ---- assign_codes ---------------------------------------------------------

TEST(AssignCodes, WorkedExampleRecordsWithTheirLeftoverBits) {
    // The record of 02 is 3 bits, 101, yet its byte is B0 = 1011 0000: the fourth bit is a 1 left
    // in the path buffer by the walk to 03, whose code is 1001. Likewise 00 has code 11 but holds
    // F0, with the third bit left from 101 and the fourth from 1001. The leaves are listed in walk
    // order, left to right.
    const std::map<int, Bytes> expected = {
        {0xFE, {0x02, 0x00}}, {0x01, {0x02, 0x40}}, {0x81, {0x04, 0x80}},
        {0x03, {0x04, 0x90}}, {0x02, {0x03, 0xB0}}, {0x00, {0x02, 0xF0}},
    };
    const Counts counts = worked_example::counts();
    std::uint32_t total_bits = 0;
    for (int v = 0; v < 256; ++v) {
        const Bytes& record = FIRST_WALK.records[static_cast<std::size_t>(v)];
        const auto it = expected.find(v);
        EXPECT_EQ(hex(record), it == expected.end() ? "" : hex(it->second)) << "byte value " << v;
        if (!record.empty()) {
            // Count times code length, summed over the leaves, is the size of the coded data in
            // bits.
            total_bits += counts[static_cast<std::size_t>(v)] * record[0];
        }
    }
    EXPECT_EQ(total_bits, 38u);
}

// Later walks find the path buffer as earlier walks left it: the leftover
// bits may differ, the codes may not.
TEST(AssignCodes, LaterWalkGivesTheSameCodes) {
    const Table table = table_from_bytes(worked_example::TABLE);
    Codes codes;
    codes.assign(table.entries.data());
    for (int v = 0; v < 256; ++v) {
        const Bytes& first = FIRST_WALK.records[static_cast<std::size_t>(v)];
        // Both walks must agree on which values are leaves. Only then is the code compared, bit by
        // bit up to its length, which leaves the leftover bits out.
        ASSERT_EQ(codes[v] == nullptr, first.empty()) << "byte value " << v;
        if (!first.empty()) {
            EXPECT_EQ(code_string(codes[v]), code_string(first.data())) << "byte value " << v;
        }
    }
}

TEST(AssignCodes, EmptiesReferencesSetBeforeTheWalk) {
    // Static storage, so this record must never be freed. That is why the test uses a plain array
    // of references: the Codes class would free every reference it holds.
    static CodeRecord stale[2] = {1, 0};
    std::array<CodeRecord*, 256> refs;
    refs.fill(stale);
    const Table table = table_from_bytes(worked_example::TABLE);
    tarven::assign_codes(table.entries.data(), refs.data(), 1, 0);
    int set = 0;
    for (int v = 0; v < 256; ++v) {
        const bool leaf =
            v == 0x00 || v == 0x01 || v == 0x02 || v == 0x03 || v == 0x81 || v == 0xFE;
        EXPECT_NE(refs[static_cast<std::size_t>(v)], stale) << "byte value " << v;
        EXPECT_EQ(refs[static_cast<std::size_t>(v)] != nullptr, leaf) << "byte value " << v;
        // Frees just what the walk allocated. The comparison with stale keeps a failing run from
        // passing static storage to free.
        if (refs[static_cast<std::size_t>(v)] != nullptr &&
            refs[static_cast<std::size_t>(v)] != stale) {
            ++set;
            std::free(refs[static_cast<std::size_t>(v)]);
        }
    }
    EXPECT_EQ(set, 6);
}

// Node k (1..254) has node k + 1 on the left and leaf k - 1 on the right;
// node 255 has leaves 0xFE and 0xFF. Node k lies at depth k - 1.
TEST(AssignCodes, ChainOf255LevelsGivesTwo255BitCodes) {
    Table table;
    // The head entry holds N - 1 = 255: leaves 0 to 253 hang on nodes 1 to 254, and FE and FF on
    // node 255, which makes 256 leaves.
    table.entries[0] = {0xFF, 0, 0, 0};
    for (int k = 1; k <= 254; ++k) {
        table.entries[static_cast<std::size_t>(k)] = {0, static_cast<std::uint8_t>(k - 1),
                                                      static_cast<std::uint8_t>(k + 1), 0};
    }
    table.entries[255] = {0xFE, 0xFF, 0, 0};
    Codes codes;
    codes.assign(table.data());

    const std::string zeros(254, '0');
    const std::pair<int, std::string> deepest[] = {{0xFE, zeros + "0"}, {0xFF, zeros + "1"}};
    for (const auto& [v, code] : deepest) {
        ASSERT_NE(codes[v], nullptr) << "byte value " << v;
        // 255 bits need 32 bytes, plus the length byte. 255 is also the longest code whose length
        // still fits in that byte.
        EXPECT_EQ(codes.record(v).size(), 33u) << "byte value " << v;
        EXPECT_EQ(codes[v][0], 0xFF) << "byte value " << v;
        EXPECT_EQ(code_string(codes[v]), code) << "byte value " << v;
    }

    // Value v hangs to the right of node v + 1, which is reached by v steps to the left. Its code
    // is therefore v zeros and a 1; value 2 has 001.
    for (int v = 0; v <= 253; ++v) {
        ASSERT_NE(codes[v], nullptr) << "byte value " << v;
        EXPECT_EQ(codes[v][0], v + 1) << "byte value " << v;
        EXPECT_EQ(code_string(codes[v]), std::string(static_cast<std::size_t>(v), '0') + "1")
            << "byte value " << v;
    }
}

// A broken table whose node references lead back to an earlier node, so that a walk down it would
// never reach an end by itself.
struct CycleCase {
    const char* name;
    std::vector<CodingTableEntry> entries; // from entry 1 on
};

// In the second case each node has a leaf on the left and the next node on the right: 1, 2, 3 and
// back to 1. Records are made on the way round, whereas the first case has no leaf at all.
const CycleCase CYCLE_CASES[] = {
    {"root is its own left child", {{0, 0, 1, 1}}},
    {"leaves on the left, cycle of three on the right",
     {{0x10, 0, 0, 2}, {0x20, 0, 0, 3}, {0x30, 0, 0, 1}}},
};

void PrintTo(const CycleCase& c, std::ostream* os) {
    *os << c.name;
}

class AssignCodesCycle : public ::testing::TestWithParam<CycleCase> {};

TEST_P(AssignCodesCycle, EndsWithCodeTooLong) {
    const CycleCase& c = GetParam();
    // The walk is expected to end the process with status 1, so it runs in a child and the test
    // process survives to check the result.
    const ChildResult result = run_in_child([&c] {
#if defined(__SANITIZE_ADDRESS__)
        // Records overwritten on the way round the cycle are never released.
        __lsan_disable();
#endif
        Table table;
        // Entry 0 is the head, so the case's first entry lands on the root.
        std::copy(c.entries.begin(), c.entries.end(), table.entries.begin() + 1);
        static CodeRecord* refs[256];
        tarven::assign_codes(table.data(), refs, 1, 0);
    });
    // The exact text matters, the file name and line number in it included.
    EXPECT_EQ(result.out, "\nCode too long !\n\nFile=\"HUFFMAN\", Line=141\n");
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, AssignCodesCycle, ::testing::ValuesIn(CYCLE_CASES));

// ---- put_bits -------------------------------------------------------------

struct PutBitsCall {
    // A plain integer rather than an enumeration, so that cases can pass values outside the three
    // named modes, such as 7 and -1.
    std::int16_t mode;
    // Left empty for reset and flush; the test then passes a null pointer.
    Bytes bits;
    // Number of bits to write, which may end inside the last byte of bits. What follows in that
    // byte must not reach the output.
    std::uint16_t count;
};

constexpr std::int16_t W = tarven::PUT_BITS_WRITE;
constexpr std::int16_t R = tarven::PUT_BITS_RESET;
constexpr std::int16_t F = tarven::PUT_BITS_FLUSH;

struct BitWriterCase {
    const char* name;
    std::vector<PutBitsCall> calls;
    Bytes output;
};

// In the first case, 5 bits of B7 are 10110 and 10 bits of 72 7F are 0111001001. Joined, the first
// eight are 10110011 = B3, and the remaining 1001001 is padded with a 0 by the flush to 92. Every
// case begins with a reset because the writer keeps pending bits between calls, and so between
// cases too.
const BitWriterCase BIT_WRITER_CASES[] = {
    {"two codes, the second longer than a byte",
     {{R, {}, 0}, {W, {0xB7}, 5}, {W, {0x72, 0x7F}, 10}, {F, {}, 0}},
     {0xB3, 0x92}},
    {"write of count 0 writes nothing", {{R, {}, 0}, {W, {0xFF}, 0}, {F, {}, 0}}, {}},
    {"write of count 0 keeps pending bits",
     {{R, {}, 0}, {W, {0xB7}, 5}, {W, {0xFF}, 0}, {W, {0x72, 0x7F}, 10}, {F, {}, 0}},
     {0xB3, 0x92}},
    {"reset drops pending bits", {{R, {}, 0}, {W, {0xFF}, 3}, {R, {}, 0}, {F, {}, 0}}, {}},
    {"reset with bits pending starts a fresh byte",
     {{R, {}, 0}, {W, {0xFF}, 3}, {R, {}, 0}, {W, {0x40}, 2}, {F, {}, 0}},
     {0x40}},
    {"full byte is written at once, flush adds nothing",
     {{R, {}, 0}, {W, {0xA5}, 8}, {F, {}, 0}, {F, {}, 0}},
     {0xA5}},
    {"second flush writes nothing", {{R, {}, 0}, {W, {0xB7}, 5}, {F, {}, 0}, {F, {}, 0}}, {0xB0}},
    {"leftover bits 0", {{R, {}, 0}, {W, {0xB3, 0x80}, 10}, {F, {}, 0}}, {0xB3, 0x80}},
    {"leftover bits 1 give the same output",
     {{R, {}, 0}, {W, {0xB3, 0xBF}, 10}, {F, {}, 0}},
     {0xB3, 0x80}},
    {"modes other than reset and flush write",
     {{R, {}, 0}, {7, {0xB7}, 5}, {-1, {0x72, 0x7F}, 10}, {F, {}, 0}},
     {0xB3, 0x92}},
    {"three bytes from one write",
     {{R, {}, 0}, {W, {0x12, 0x34, 0x5F}, 20}, {F, {}, 0}},
     {0x12, 0x34, 0x50}},
};

void PrintTo(const BitWriterCase& c, std::ostream* os) {
    *os << c.name;
}

class PutBits : public ::testing::TestWithParam<BitWriterCase> {};

TEST_P(PutBits, WritesExactBytes) {
    const BitWriterCase& c = GetParam();
    CapturedOutput output;
    // Checked before the first call, since the writer needs an open stream to write to.
    ASSERT_TRUE(output.ok());
    for (const PutBitsCall& call : c.calls) {
        // Reset and flush get no bits at all: they must not read them.
        tarven::put_bits(call.bits.empty() ? nullptr : call.bits.data(), call.count, call.mode);
    }
    EXPECT_EQ(hex(output.bytes()), hex(c.output));
}

INSTANTIATE_TEST_SUITE_P(Cases, PutBits, ::testing::ValuesIn(BIT_WRITER_CASES));

struct GlyphCase {
    const char* name;
    std::vector<Bytes> glyphs; // packed-stream forms, coded one after another
    Bytes output;
};

// The first glyph joins the codes 11, 1000, 101, 00 and 1001 into 11100010 1001001, which flushes
// to E2 92. The second is 01 01 00 11 = 53, exactly one byte, so its flush adds nothing. The third
// shows the padding between glyphs: 11 becomes C0 and 01 becomes 40 instead of sharing a byte.
const GlyphCase GLYPH_CASES[] = {
    {"one glyph of 15 bits", {{0x00, 0x81, 0x02, 0xFE, 0x03}}, {0xE2, 0x92}},
    {"one glyph of exactly 8 bits", {{0x01, 0x01, 0xFE, 0x00}}, {0x53}},
    {"each glyph starts a byte of its own", {{0x00}, {0x01}}, {0xC0, 0x40}},
    {"empty glyph takes no byte", {{}, {0x00}, {}}, {0xC0}},
};

void PrintTo(const GlyphCase& c, std::ostream* os) {
    *os << c.name;
}

class PutBitsGlyphs : public ::testing::TestWithParam<GlyphCase> {};

// Codes glyphs the way the packing phase does.
Bytes code_glyphs(const std::vector<Bytes>& glyphs,
                  const std::function<const CodeRecord*(std::uint8_t)>& record_of) {
    CapturedOutput output;
    if (!output.ok()) {
        // ASSERT macros return without a value and cannot be used in a function that returns one,
        // so the failure is recorded by hand.
        ADD_FAILURE() << "no temporary file";
        return {};
    }
    for (const Bytes& glyph : glyphs) {
        // Reset before and flush after each glyph make it start on a byte boundary. An empty glyph
        // leaves nothing pending, so its flush writes no byte.
        tarven::put_bits(nullptr, 0, tarven::PUT_BITS_RESET);
        for (std::uint8_t b : glyph) {
            // Every byte of a glyph must be a leaf of the tree, because the record is read without
            // a null check.
            const CodeRecord* record = record_of(b);
            // The first byte of the record is the bit count; the code bits begin right after it.
            tarven::put_bits(record + 1, record[0], tarven::PUT_BITS_WRITE);
        }
        tarven::put_bits(nullptr, 0, tarven::PUT_BITS_FLUSH);
    }
    return output.bytes();
}

// The worked example's records, once as the first walk made them and once
// as a later walk makes them, with other leftover bits (1s from deeper paths
// of earlier walks): both give the same bytes.
TEST_P(PutBitsGlyphs, WorkedExampleRecords) {
    const GlyphCase& c = GetParam();
    EXPECT_EQ(
        hex(code_glyphs(c.glyphs, [](std::uint8_t b) { return FIRST_WALK.records[b].data(); })),
        hex(c.output));

    const Table table = table_from_bytes(worked_example::TABLE);
    Codes codes;
    codes.assign(table.entries.data());
    // The lambda refers to codes, which owns the records and outlives the call.
    EXPECT_EQ(hex(code_glyphs(c.glyphs, [&codes](std::uint8_t b) { return codes[b]; })),
              hex(c.output));
}

INSTANTIATE_TEST_SUITE_P(Cases, PutBitsGlyphs, ::testing::ValuesIn(GLYPH_CASES));

// ---- Property: the tree is a Huffman tree ---------------------------------

// Total code length of a Huffman code for the counted byte values, filled up
// with zero weights to two symbols: the sum of all merged weights.
std::uint64_t textbook_huffman_bits(const Counts& counts) {
    // std::greater turns the queue into a min-heap, so top is the lightest weight. The weights are
    // 64 bits wide to hold the sums.
    std::priority_queue<std::uint64_t, std::vector<std::uint64_t>, std::greater<>> queue;
    for (std::uint32_t count : counts) {
        if (count > 0) {
            queue.push(count);
        }
    }
    // One symbol of weight 9 is joined by a 0 and costs 9 bits, one per occurrence. No symbols at
    // all give 0 bits.
    while (queue.size() < 2) {
        queue.push(0);
    }
    std::uint64_t total = 0;
    while (queue.size() > 1) {
        const std::uint64_t a = queue.top();
        queue.pop();
        const std::uint64_t b = queue.top();
        queue.pop();
        // Each merge puts one more bit in front of every symbol below it, so it costs its own
        // weight. Weights 1, 1, 2 merge to 2 and then 4, a total of 6, which equals 1*2 + 1*2 +
        // 2*1.
        total += a + b;
        queue.push(a + b);
    }
    return total;
}

struct Leaf {
    int depth;
    std::string code;
};

// Returns "" when the coding table and the records made from it form a valid
// Huffman code for `counts`, else what is wrong.
std::string check_huffman(const Counts& counts, std::uint32_t checksum) {
    const Counts before = counts;
    Table table;
    const int n = tarven::build_code_tree(table.data(), counts.data(), checksum);
    std::ostringstream fault;
    int counted = 0;
    for (std::uint32_t count : counts) {
        counted += count > 0 ? 1 : 0;
    }
    // Fewer than two counted values are filled up to two leaves, so N is never below 2.
    if (n != std::max(2, counted)) {
        fault << "N = " << n << " for " << counted << " counted byte values";
        return fault.str();
    }
    if (counts != before) {
        return "counts changed";
    }
    if (!untouched_from(table, n)) {
        return "entries from N on were written";
    }
    // The head entry reuses the node layout: N - 1 goes in the left symbol, and the three low
    // checksum bytes fill the other fields, lowest first. The top checksum byte is dropped.
    const CodingTableEntry& head = table.entries[0];
    if (head.left_symbol != n - 1 || head.right_symbol != (checksum & 0xFF) ||
        head.left_node != ((checksum >> 8) & 0xFF) ||
        head.right_node != ((checksum >> 16) & 0xFF)) {
        return "wrong head entry";
    }

    // Walk the table: every internal node once, children numbered above
    // their parent.
    std::map<int, Leaf> leaves;
    std::vector<bool> seen(static_cast<std::size_t>(n), false);
    struct Visit {
        int node;
        std::string path;
    };
    std::vector<Visit> stack = {{1, ""}};
    while (!stack.empty()) {
        const Visit visit = stack.back();
        stack.pop_back();
        // The range tests come first and keep the lookup in seen within bounds. A node reached
        // twice would mean a shared subtree or a cycle.
        if (visit.node < 1 || visit.node >= n || seen[static_cast<std::size_t>(visit.node)]) {
            fault << "node " << visit.node << " out of range or reached twice";
            return fault.str();
        }
        seen[static_cast<std::size_t>(visit.node)] = true;
        const CodingTableEntry& e = table.entries[static_cast<std::size_t>(visit.node)];
        const std::pair<int, int> children[2] = {{e.left_node, e.left_symbol},
                                                 {e.right_node, e.right_symbol}};
        for (int side = 0; side < 2; ++side) {
            const auto [child, symbol] = children[side];
            const std::string path = visit.path + static_cast<char>('0' + side);
            // Node number 0 marks a leaf, which is unambiguous because entry 0 is the head and
            // cannot be a child. For an internal child the symbol byte must be 0, and its number
            // must be higher than its parent's, which rules out cycles.
            if (child != 0) {
                if (child <= visit.node || symbol != 0) {
                    fault << "node " << visit.node << " has child " << child << " symbol "
                          << symbol;
                    return fault.str();
                }
                stack.push_back({child, path});
            } else if (!leaves.emplace(symbol, Leaf{static_cast<int>(path.size()), path}).second) {
                fault << "byte value " << symbol << " is more than one leaf";
                return fault.str();
            }
        }
    }
    // This also proves that no entry is unreachable. The walk found distinct nodes with two
    // children each, so it has one more leaf than nodes; N leaves mean that all N - 1 nodes were
    // visited.
    if (static_cast<int>(leaves.size()) != n) {
        fault << leaves.size() << " leaves for N = " << n;
        return fault.str();
    }
    for (int v = 0; v < 256; ++v) {
        const bool is_leaf = leaves.count(v) != 0;
        if (counts[static_cast<std::size_t>(v)] > 0 && !is_leaf) {
            fault << "counted byte value " << v << " is no leaf";
            return fault.str();
        }
        // Applies only from two counted values on. Below that, the leaves added as filling
        // legitimately have count 0.
        if (counted >= 2 && counts[static_cast<std::size_t>(v)] == 0 && is_leaf) {
            fault << "byte value " << v << " of count 0 is a leaf";
            return fault.str();
        }
    }

    Codes codes;
    codes.assign(table.data());
    std::vector<std::string> all_codes;
    std::uint64_t total_bits = 0;
    for (int v = 0; v < 256; ++v) {
        const auto leaf = leaves.find(v);
        if (leaf == leaves.end()) {
            if (codes[v] != nullptr) {
                fault << "byte value " << v << " is no leaf but has a record";
                return fault.str();
            }
            continue;
        }
        // Compares the records with the paths found by the separate walk above, so the two
        // derivations of each code check one another. The null test must come first.
        if (codes[v] == nullptr || codes[v][0] != leaf->second.depth ||
            code_string(codes[v]) != leaf->second.code) {
            fault << "record of byte value " << v << " is not its path " << leaf->second.code;
            return fault.str();
        }
        all_codes.push_back(leaf->second.code);
        // Widened before multiplying, since the total for large counts exceeds 32 bits.
        total_bits += std::uint64_t{counts[static_cast<std::size_t>(v)]} * codes[v][0];
    }
    // After sorting, codes that begin with a given code follow it directly. Comparing neighbours
    // is therefore enough to show that no code is a prefix of another; it finds equal codes too.
    std::sort(all_codes.begin(), all_codes.end());
    for (std::size_t i = 1; i < all_codes.size(); ++i) {
        if (all_codes[i].compare(0, all_codes[i - 1].size(), all_codes[i - 1]) == 0) {
            fault << "code " << all_codes[i - 1] << " begins " << all_codes[i];
            return fault.str();
        }
    }
    // Ties can be merged in different orders and give different code lengths, but the total is the
    // same for every Huffman tree. That makes the total the right thing to compare.
    const std::uint64_t optimal = textbook_huffman_bits(counts);
    if (total_bits != optimal) {
        fault << total_bits << " bits, a Huffman code takes " << optimal;
        return fault.str();
    }
    return "";
}

enum class Shape { FEW, MANY, SKEWED, FIBONACCI, TIES, LARGE };
// Indexed by the value of Shape, so the names must stay in the order of the enumerators.
const char* const SHAPE_NAMES[] = {"few", "many", "skewed", "fibonacci", "ties", "large"};

// Picks how many byte values are counted, then gives that many values from a shuffled order a
// count; the others stay 0. The bounds keep the sum of all counts within 32 bits. The order of the
// draws is part of the result: adding or moving one changes what a seed produces.
Counts random_counts(Shape shape, std::mt19937& rng) {
    auto uniform = [&rng](std::uint32_t lo, std::uint32_t hi) {
        return std::uniform_int_distribution<std::uint32_t>(lo, hi)(rng);
    };
    std::array<int, 256> order;
    for (int v = 0; v < 256; ++v) {
        order[static_cast<std::size_t>(v)] = v;
    }
    std::shuffle(order.begin(), order.end(), rng);
    Counts counts{};
    int symbols = 0;
    switch (shape) {
    case Shape::FEW:
        // 0 and 1 are included, so the filling with extra leaves is exercised as well.
        symbols = static_cast<int>(uniform(0, 6));
        break;
    case Shape::MANY:
        symbols = static_cast<int>(uniform(128, 256));
        break;
    case Shape::SKEWED:
    case Shape::TIES:
        symbols = static_cast<int>(uniform(2, 256));
        break;
    case Shape::FIBONACCI:
        // The first 44 Fibonacci numbers add up to 1836311902, which still fits in 32 bits. Such
        // weights push the tree towards a chain and so give long codes.
        symbols = static_cast<int>(uniform(2, 44));
        break;
    case Shape::LARGE:
        symbols = static_cast<int>(uniform(2, 8));
        break;
    }
    // With 1 level all counts are equal; up to 4 levels leave many ties among up to 256 symbols.
    const std::uint32_t tie_levels = uniform(1, 4);
    std::uint32_t fib_a = 1;
    std::uint32_t fib_b = 1;
    for (int i = 0; i < symbols; ++i) {
        std::uint32_t count = 0;
        switch (shape) {
        case Shape::FEW:
            count = uniform(1, 1000);
            break;
        case Shape::MANY:
            count = uniform(1, 100000);
            break;
        case Shape::SKEWED:
            count = (1u << uniform(0, 20)) + uniform(0, 3);
            break;
        case Shape::FIBONACCI:
            count = fib_a;
            fib_a = fib_b;
            // count still holds the old fib_a, so the pair moves one step on and the counts run 1,
            // 1, 2, 3, 5.
            fib_b += count;
            break;
        case Shape::TIES:
            count = uniform(1, tie_levels);
            break;
        case Shape::LARGE:
            // At most 8 symbols of at most 536870911 each add up to 4294967288, just under 2^32.
            count = uniform(1, 0xFFFFFFFFu / 8);
            break;
        }
        counts[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])] = count;
    }
    return counts;
}

TEST(HuffmanProperty, RandomCountsGiveAHuffmanTree) {
    const Shape shapes[] = {Shape::FEW,       Shape::MANY, Shape::SKEWED,
                            Shape::FIBONACCI, Shape::TIES, Shape::LARGE};
    for (Shape shape : shapes) {
        for (std::uint32_t seed = 1; seed <= 600; ++seed) {
            // Each pair of shape and seed gets its own generator, so the two values in the failure
            // message are enough to repeat a case alone. The shape's value is far below 7919, so
            // no two pairs share a generator seed.
            std::mt19937 rng(seed * 7919u + static_cast<std::uint32_t>(shape));
            const Counts counts = random_counts(shape, rng);
            const std::uint32_t checksum = static_cast<std::uint32_t>(rng());
            const std::string fault = check_huffman(counts, checksum);
            if (!fault.empty()) {
                ADD_FAILURE() << SHAPE_NAMES[static_cast<int>(shape)] << " counts, seed " << seed
                              << ": " << fault;
                // Stops at the first fault, so one defect does not produce thousands of messages.
                return;
            }
        }
    }
}

} // namespace
