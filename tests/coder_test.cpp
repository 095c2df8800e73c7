// The format core's fast coder against the packer's bit writer, put_bits:
// random code tables with codes of 1 to 255 bits, each table's codes given as
// code records whose leftover bits are set, glyphs of 0 to 16384 bytes coded
// in random pieces. Both must give the same bytes, glyph after glyph.
#include "coder.h"
#include "tarven.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Code records for every byte value: lengths from 1 to `longest`, random
// bits, and the bits behind each code set to 1, which no reader may use.
struct RandomCodes {
    std::vector<Bytes> records;
    std::vector<const tarven::CodeRecord*> refs;

    RandomCodes(std::mt19937& rng, int longest) : records(tarven::SYMBOL_COUNT) {
        for (Bytes& record : records) {
            const int length = 1 + static_cast<int>(rng() % static_cast<unsigned>(longest));
            record.assign(1 + static_cast<std::size_t>(length + 7) / 8, 0);
            record[0] = static_cast<std::uint8_t>(length);
            for (std::size_t i = 1; i < record.size(); ++i) {
                record[i] = static_cast<std::uint8_t>(rng());
            }
            if (length % 8 != 0) {
                record.back() |= static_cast<std::uint8_t>(0xFFu >> (length % 8));
            }
            refs.push_back(record.data());
        }
    }
};

// What put_bits hands to the output file for the glyphs, reset, one write per
// byte and flush each.
Bytes by_put_bits(const RandomCodes& codes, const std::vector<Bytes>& glyphs) {
    char* data = nullptr;
    std::size_t size = 0;
    tarven::output_file = open_memstream(&data, &size);
    for (const Bytes& glyph : glyphs) {
        tarven::put_bits(nullptr, 0, tarven::PUT_BITS_RESET);
        for (std::uint8_t b : glyph) {
            const tarven::CodeRecord* record = codes.refs[b];
            tarven::put_bits(record + 1, record[0], tarven::PUT_BITS_WRITE);
        }
        tarven::put_bits(nullptr, 0, tarven::PUT_BITS_FLUSH);
    }
    std::fclose(tarven::output_file);
    tarven::output_file = nullptr;
    Bytes out(data, data + size);
    std::free(data);
    return out;
}

// The same through the fast coder into memory, each glyph in random pieces,
// into a buffer of exactly the room the coder asks for.
Bytes by_fast_coder(const tarven::core::CodeTable& table, const std::vector<Bytes>& glyphs,
                    std::mt19937& rng) {
    Bytes out;
    for (const Bytes& glyph : glyphs) {
        tarven::core::BitState state;
        std::size_t at = 0;
        do {
            const std::size_t piece =
                std::min<std::size_t>(glyph.size() - at, rng() % 3 == 0 ? rng() % 9 : rng() % 5000);
            Bytes room(table.room_for(piece) + 1);
            std::uint8_t* end =
                tarven::core::put_codes(table, glyph.data() + at, piece, state, room.data());
            EXPECT_NE(end, nullptr);
            out.insert(out.end(), room.data(), end);
            at += piece;
        } while (at < glyph.size());
        std::uint8_t last[1 + tarven::core::CODER_SLACK];
        out.insert(out.end(), last, tarven::core::flush_bits(state, last));
    }
    return out;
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

// Longest code of each table: the fast path's group sizes end at 14, 18, 28
// and 56 bits, the general path takes 57 up.
class FastCoder : public testing::TestWithParam<int> {};

TEST_P(FastCoder, GivesTheBytesOfPutBits) {
    const int longest = GetParam();
    std::mt19937 rng(static_cast<unsigned>(longest));
    for (int round = 0; round < 3; ++round) {
        const RandomCodes codes(rng, longest);
        tarven::core::CodeTable table;
        table.set_records(codes.refs.data());
        const std::vector<Bytes> glyphs = random_glyphs(rng, 12);
        EXPECT_EQ(by_fast_coder(table, glyphs, rng), by_put_bits(codes, glyphs))
            << "longest code " << longest << ", round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, FastCoder,
                         testing::Values(1, 8, 14, 15, 18, 19, 28, 29, 56, 57, 64, 200, 255));

// Every single length from 1 to 255, one code at a time after every number
// of pending bits.
TEST(FastCoder, EveryLengthAfterEveryPendingCount) {
    std::mt19937 rng(7);
    for (int length = 1; length <= 255; ++length) {
        RandomCodes codes(rng, 8);
        codes.records[0xAB].assign(1 + static_cast<std::size_t>(length + 7) / 8, 0xFF);
        for (std::size_t i = 1; i < codes.records[0xAB].size(); ++i) {
            codes.records[0xAB][i] = static_cast<std::uint8_t>(rng());
        }
        codes.records[0xAB][0] = static_cast<std::uint8_t>(length);
        codes.refs[0xAB] = codes.records[0xAB].data();
        tarven::core::CodeTable table;
        std::vector<Bytes> glyphs;
        for (int pending = 0; pending < 8; ++pending) {
            Bytes glyph(static_cast<std::size_t>(pending), 0x00);
            glyph.push_back(0xAB);
            glyph.push_back(static_cast<std::uint8_t>(rng()));
            glyphs.push_back(glyph);
        }
        codes.records[0x00] = {1, 0xFF}; // the one-bit code 1, leftover bits set
        codes.refs[0x00] = codes.records[0x00].data();
        table.set_records(codes.refs.data());
        ASSERT_EQ(by_fast_coder(table, glyphs, rng), by_put_bits(codes, glyphs))
            << "length " << length;
    }
}

// A byte value without a code stops the coder wherever it stands.
TEST(FastCoder, StopsAtAByteValueWithoutACode) {
    std::mt19937 rng(9);
    for (int longest : {8, 14, 28, 56, 255}) {
        RandomCodes codes(rng, longest);
        codes.refs[0x42] = nullptr;
        tarven::core::CodeTable table;
        table.set_records(codes.refs.data());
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

} // namespace
