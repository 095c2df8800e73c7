// The format core's coder on the code tables that take its shortcuts,
// against the packer's bit writer, put_bits: tables whose every code is one
// whole byte, which the coder looks up byte by byte, and byte values without
// a code at every place of the groups that the fast path joins.
#include "coder.h"
#include "tarven.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Code records by byte value; an empty record means no code.
using Records = std::vector<Bytes>;

// A code record of `length` bits, random ones, leftover bits among them.
Bytes random_record(std::mt19937& rng, int length) {
    Bytes record(1 + static_cast<std::size_t>(length + 7) / 8);
    record[0] = static_cast<std::uint8_t>(length);
    for (std::size_t i = 1; i < record.size(); ++i) {
        record[i] = static_cast<std::uint8_t>(rng());
    }
    return record;
}

Records random_records(std::mt19937& rng, int shortest, int longest) {
    Records records(tarven::SYMBOL_COUNT);
    for (Bytes& record : records) {
        record = random_record(
            rng,
            shortest + static_cast<int>(rng() % static_cast<unsigned>(longest - shortest + 1)));
    }
    return records;
}

std::vector<const tarven::CodeRecord*> refs_of(const Records& records) {
    std::vector<const tarven::CodeRecord*> refs;
    for (const Bytes& record : records) {
        refs.push_back(record.empty() ? nullptr : record.data());
    }
    return refs;
}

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

// Each glyph in random pieces, each piece into exactly the room the coder
// asks for; nullptr handed back ends the glyphs.
bool by_core(const tarven::core::CodeTable& table, const std::vector<Bytes>& glyphs,
             std::mt19937& rng, Bytes& out) {
    for (const Bytes& glyph : glyphs) {
        tarven::core::BitState state;
        std::size_t at = 0;
        do {
            const std::size_t piece = std::min<std::size_t>(
                glyph.size() - at, rng() % 2 == 0 ? rng() % 20 : rng() % 9000);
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

std::vector<Bytes> random_glyphs(std::mt19937& rng, int count) {
    std::vector<Bytes> glyphs;
    for (int k = 0; k < count; ++k) {
        const std::size_t size = k == 0   ? 0
                                 : k == 1 ? tarven::GLYPH_BUFFER_SIZE
                                          : rng() % (tarven::GLYPH_BUFFER_SIZE + 1);
        Bytes glyph(size);
        for (std::uint8_t& b : glyph) {
            b = static_cast<std::uint8_t>(rng());
        }
        glyphs.push_back(glyph);
    }
    return glyphs;
}

void expect_put_bits_bytes(const Records& records, std::mt19937& rng, const char* what) {
    tarven::core::CodeTable table;
    table.set_records(refs_of(records).data());
    const std::vector<Bytes> glyphs = random_glyphs(rng, 8);
    Bytes out;
    ASSERT_TRUE(by_core(table, glyphs, rng, out)) << what;
    EXPECT_EQ(out, by_put_bits(records, glyphs)) << what;
}

// Every byte value with an 8-bit code: the packed glyph is the form looked
// up byte by byte. One code of another length, or one byte value without a
// code, and the table is no longer taken that way.
TEST(WholeByteCodes, GiveTheBytesOfPutBits) {
    std::mt19937 rng(21);
    for (int round = 0; round < 4; ++round) {
        Records records = random_records(rng, 8, 8);
        expect_put_bits_bytes(records, rng, "every code 8 bits");
        tarven::core::CodeTable table;
        table.set_records(refs_of(records).data());
        EXPECT_TRUE(table.bytewise());

        const auto other = static_cast<std::size_t>(rng() % tarven::SYMBOL_COUNT);
        records[other] = random_record(rng, round % 2 == 0 ? 7 : 9);
        table.set_records(refs_of(records).data());
        EXPECT_FALSE(table.bytewise());
        expect_put_bits_bytes(records, rng, "one code not 8 bits");
    }
}

TEST(WholeByteCodes, ACodeSetAgainCountsOnce) {
    std::mt19937 rng(22);
    const Records records = random_records(rng, 8, 8);
    tarven::core::CodeTable table;
    table.set_records(refs_of(records).data());
    table.set(0x41, 8, records[0x42].data() + 1);
    EXPECT_TRUE(table.bytewise());
    table.set(0x41, 3, records[0x42].data() + 1);
    EXPECT_FALSE(table.bytewise());
    table.set(0x41, 8, records[0x41].data() + 1);
    EXPECT_TRUE(table.bytewise());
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
        tarven::core::CodeTable table;
        table.set_records(refs_of(records).data());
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
                Bytes out;
                ASSERT_TRUE(by_core(table, {whole}, rng, out));
                EXPECT_EQ(out, by_put_bits(records, {whole})) << "group " << group;
            }
        }
    }
}

} // namespace
