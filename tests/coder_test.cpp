// The format core's fast coder against the bit writer of the tests' support, put_bits:
// random code tables with codes of 1 to 255 bits, each code given as a code
// record whose leftover bits are set, glyphs of 0 to 16384 bytes coded in
// random pieces. Both must give the same bytes, glyph after glyph. Then the
// tables that take the coder's shortcuts: every code one whole byte, which
// the coder looks up byte by byte, and byte values without a code at every
// place of the groups that the fast path joins.
#include "bit_writer.h"
#include "coder.h"
#include "tarven.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Code records by byte value; an empty record means no code.
using Records = std::vector<Bytes>;

// A code record of `length` random bits, the bits behind the code set to 1,
// which no reader may use.
Bytes random_record(std::mt19937& rng, int length) {
    Bytes record(1 + static_cast<std::size_t>(length + 7) / 8);
    record[0] = static_cast<std::uint8_t>(length);
    for (std::size_t i = 1; i < record.size(); ++i) {
        record[i] = static_cast<std::uint8_t>(rng());
    }
    if (length % 8 != 0) {
        record.back() |= static_cast<std::uint8_t>(0xFFu >> (length % 8));
    }
    return record;
}

// A code for every byte value, of `shortest` to `longest` bits.
Records random_records(std::mt19937& rng, int shortest, int longest) {
    Records records(tarven::SYMBOL_COUNT);
    for (Bytes& record : records) {
        record = random_record(
            rng,
            shortest + static_cast<int>(rng() % static_cast<unsigned>(longest - shortest + 1)));
    }
    return records;
}

tarven::core::CodeTable table_of(const Records& records) {
    tarven::core::CodeTable table;
    for (int v = 0; v < tarven::SYMBOL_COUNT; ++v) {
        if (!records[v].empty()) {
            table.set(static_cast<std::uint8_t>(v), records[v][0], records[v].data() + 1);
        }
    }
    return table;
}

// What put_bits hands to the output file for the glyphs, reset, one write per
// byte and flush each.
Bytes by_put_bits(const Records& records, const std::vector<Bytes>& glyphs) {
    char* data = nullptr;
    std::size_t size = 0;
    tarven::output_file = open_memstream(&data, &size);
    for (const Bytes& glyph : glyphs) {
        tarven::put_bits(nullptr, 0, tarven::PUT_BITS_RESET);
        for (std::uint8_t b : glyph) {
            const Bytes& record = records[b];
            tarven::put_bits(record.data() + 1, record[0], tarven::PUT_BITS_WRITE);
        }
        tarven::put_bits(nullptr, 0, tarven::PUT_BITS_FLUSH);
    }
    std::fclose(tarven::output_file);
    tarven::output_file = nullptr;
    Bytes out(data, data + size);
    std::free(data);
    return out;
}

// The same through the fast coder, each glyph in random pieces, each piece
// into exactly the room the coder asks for; nullptr handed back ends the
// glyphs and gives false.
bool by_core(const tarven::core::CodeTable& table, const std::vector<Bytes>& glyphs,
             std::mt19937& rng, Bytes& out) {
    for (const Bytes& glyph : glyphs) {
        tarven::core::BitState state;
        std::size_t at = 0;
        do {
            const std::size_t piece = std::min<std::size_t>(
                glyph.size() - at, rng() % 3 == 0 ? rng() % 20 : rng() % 9000);
            Bytes room(table.room_for(piece));
            std::uint8_t* end =
                tarven::core::put_codes(table, glyph.data() + at, piece, state, room.data());
            if (end == nullptr) {
                return false;
            }
            out.insert(out.end(), room.data(), end);
            at += piece;
        } while (at < glyph.size());
        std::uint8_t last[1 + tarven::core::CODER_SLACK];
        out.insert(out.end(), last, tarven::core::flush_bits(state, last));
    }
    return true;
}

// Glyphs of 0 to 16384 bytes, the two ends among them; byte values skewed
// towards a few, as in fonts, or uniform.
std::vector<Bytes> random_glyphs(std::mt19937& rng, int count) {
    std::vector<Bytes> glyphs;
    for (int k = 0; k < count; ++k) {
        const std::size_t size = k == 0 ? 0
                                 : k == 1
                                     ? tarven::GLYPH_BUFFER_SIZE
                                     : rng() % (tarven::GLYPH_BUFFER_SIZE + 1) / (1 + rng() % 8);
        const bool skewed = rng() % 2 == 0;
        Bytes glyph(size);
        for (std::uint8_t& b : glyph) {
            b = static_cast<std::uint8_t>(skewed ? (rng() % 16) * (rng() % 16) : rng());
        }
        glyphs.push_back(glyph);
    }
    return glyphs;
}

void expect_put_bits_bytes(const Records& records, const std::vector<Bytes>& glyphs,
                           std::mt19937& rng, const std::string& what) {
    Bytes out;
    ASSERT_TRUE(by_core(table_of(records), glyphs, rng, out)) << what;
    EXPECT_EQ(out, by_put_bits(records, glyphs)) << what;
}

// Longest code of each table: the fast path's group sizes end at 14, 18, 28
// and 56 bits, the general path takes 57 up.
class FastCoder : public testing::TestWithParam<int> {};

TEST_P(FastCoder, GivesTheBytesOfPutBits) {
    const int longest = GetParam();
    std::mt19937 rng(static_cast<unsigned>(longest));
    for (int round = 0; round < 3; ++round) {
        expect_put_bits_bytes(random_records(rng, 1, longest), random_glyphs(rng, 12), rng,
                              "longest code " + std::to_string(longest) + ", round " +
                                  std::to_string(round));
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, FastCoder,
                         testing::Values(1, 8, 14, 15, 18, 19, 28, 29, 56, 57, 64, 200, 255));

// Every single length from 1 to 255, one code at a time after every number
// of pending bits.
TEST(FastCoder, EveryLengthAfterEveryPendingCount) {
    std::mt19937 rng(7);
    for (int length = 1; length <= 255; ++length) {
        Records records = random_records(rng, 1, 8);
        records[0xAB] = random_record(rng, length);
        records[0x00] = {1, 0xFF}; // the one-bit code 1, leftover bits set
        std::vector<Bytes> glyphs;
        for (int pending = 0; pending < 8; ++pending) {
            Bytes glyph(static_cast<std::size_t>(pending), 0x00);
            glyph.push_back(0xAB);
            glyph.push_back(static_cast<std::uint8_t>(rng()));
            glyphs.push_back(glyph);
        }
        expect_put_bits_bytes(records, glyphs, rng, "length " + std::to_string(length));
    }
}

// A byte value without a code stops the coder wherever it stands.
TEST(FastCoder, StopsAtAByteValueWithoutACode) {
    std::mt19937 rng(9);
    for (int longest : {8, 14, 28, 56, 255}) {
        Records records = random_records(rng, 1, longest);
        records[0x42].clear();
        const tarven::core::CodeTable table = table_of(records);
        for (std::size_t at : {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{999}}) {
            Bytes glyph(1000, 0x41);
            glyph[at] = 0x42;
            Bytes room(table.room_for(glyph.size()));
            tarven::core::BitState state;
            EXPECT_EQ(
                tarven::core::put_codes(table, glyph.data(), glyph.size(), state, room.data()),
                nullptr)
                << "longest " << longest << ", at " << at;
        }
    }
}

// The fast path joins up to 56 / longest codes, at most 7, before each
// store. Byte values without a code, one or several, at every place of a
// group or of the codes behind the last whole group stop the coder; the same
// glyphs without them give the bytes of put_bits.
TEST(FastCoder, ByteValuesWithoutACodeAtEveryPlaceOfAGroup) {
    std::mt19937 rng(23);
    for (int group = 1; group <= 7; ++group) {
        const int longest = 56 / group;
        Records records = random_records(rng, 1, longest);
        records[0x10] = random_record(rng, longest);
        for (std::uint8_t missing : {0x42, 0x43}) {
            records[missing].clear();
        }
        const tarven::core::CodeTable table = table_of(records);
        ASSERT_EQ(table.group_codes(), group);
        const std::size_t size = 3 * static_cast<std::size_t>(group) + 2;
        for (std::size_t at = 0; at < size; ++at) {
            for (std::size_t second : {size, at + 1, at + static_cast<std::size_t>(group)}) {
                Bytes glyph(size);
                for (std::uint8_t& b : glyph) {
                    b = static_cast<std::uint8_t>(0x10 + rng() % 16);
                }
                const Bytes whole = glyph;
                glyph[at] = 0x42;
                if (second < size) {
                    glyph[second] = 0x43;
                }
                Bytes room(table.room_for(size));
                tarven::core::BitState state;
                EXPECT_EQ(tarven::core::put_codes(table, glyph.data(), size, state, room.data()),
                          nullptr)
                    << "group " << group << ", at " << at << " and " << second;
                expect_put_bits_bytes(records, {whole}, rng, "group " + std::to_string(group));
            }
        }
    }
}

// Every byte value with an 8-bit code: the packed glyph is the form looked
// up byte by byte. One code of another length, or one byte value without a
// code, and the table is no longer taken that way.
TEST(WholeByteCodes, GiveTheBytesOfPutBits) {
    std::mt19937 rng(21);
    for (int round = 0; round < 4; ++round) {
        Records records = random_records(rng, 8, 8);
        expect_put_bits_bytes(records, random_glyphs(rng, 8), rng, "every code 8 bits");
        EXPECT_TRUE(table_of(records).bytewise());

        const auto other = static_cast<std::size_t>(rng() % tarven::SYMBOL_COUNT);
        records[other] = random_record(rng, round % 2 == 0 ? 7 : 9);
        EXPECT_FALSE(table_of(records).bytewise());
        expect_put_bits_bytes(records, random_glyphs(rng, 8), rng, "one code not 8 bits");
    }
}

// A code set again in place of another counts once among the 8-bit codes.
TEST(WholeByteCodes, ACodeSetAgainCountsOnce) {
    std::mt19937 rng(22);
    const Records records = random_records(rng, 8, 8);
    tarven::core::CodeTable table = table_of(records);
    table.set(0x41, 8, records[0x42].data() + 1);
    EXPECT_TRUE(table.bytewise());
    table.set(0x41, 3, records[0x42].data() + 1);
    EXPECT_FALSE(table.bytewise());
    table.set(0x41, 8, records[0x41].data() + 1);
    EXPECT_TRUE(table.bytewise());
}

} // namespace
