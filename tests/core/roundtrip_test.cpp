// Whole fonts through the library: pack, verify, unpack and pack again on
// seeded random fonts of all three types; every truncation and every single
// bit flip of small packed fonts through unpack, info and verify.
#include "core_support.h"
#include "forms.h"
#include "glyph_decoding.h"
#include "info.h"
#include "packing.h"
#include "verify.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tarven::core::Bytes;

const tarven::FontType ALL_TYPES[] = {tarven::LINEAR_OUTLINE, tarven::CUBIC_OUTLINE,
                                      tarven::CUBIC_OUTLINE_NEW};

// A packed font with the checksum bytes of its head entry cleared.
Bytes without_checksum(Bytes packed) {
    const tarven::core::HeaderFields header = tarven::core::read_header(packed).value();
    const std::size_t head = tarven::core::coding_table_offset(header.entry_count);
    packed[head + 1] = packed[head + 2] = packed[head + 3] = 0;
    return packed;
}

TEST(RoundTrip, RandomFontsVerifyUnpackAndPackAgain) {
    int uncertain = 0;
    for (tarven::FontType type : ALL_TYPES) {
        for (std::uint32_t seed = 1; seed <= 40; ++seed) {
            const tarven::core::OutlineFont font =
                core_test::random_font(type, seed, 1 + seed % 50, true);
            const Bytes outline = tarven::core::write_outline_font(font);
            const Bytes packed = tarven::core::pack_font(font).value();
            const std::string where = std::to_string(type) + "/" + std::to_string(seed);

            const tarven::core::VerifyOutcome outcome = tarven::core::verify_pair(outline, packed);
            ASSERT_TRUE(outcome.ok) << where << ": " << outcome.error.message;
            EXPECT_EQ(outcome.summary.glyph_count, font.glyphs.size());

            const tarven::core::Unpacked unpacked = tarven::core::unpack_font(packed).value();
            const tarven::core::PackedFont layout = tarven::core::read_packed_font(packed).value();
            const tarven::core::Grid grid{type, font.width, font.height};
            bool dropped = false;
            ASSERT_EQ(unpacked.font.glyphs.size(), font.glyphs.size()) << where;
            for (std::size_t k = 0; k < font.glyphs.size(); ++k) {
                const tarven::core::DecodedGlyph decoded =
                    tarven::core::decode_glyph(layout, packed, k).value();
                Bytes original = font.glyphs[k];
                if (type == tarven::CUBIC_OUTLINE) {
                    original = core_test::cut_after_end_glyph(original);
                    dropped = dropped || original != font.glyphs[k];
                }
                if (!decoded.end_uncertain) {
                    EXPECT_EQ(unpacked.font.glyphs[k], original) << where << " glyph " << k;
                    continue;
                }
                // The original's form is the shortest reading and some of the
                // further readings of the filler.
                ++uncertain;
                const int index = static_cast<int>(k);
                const Bytes full = tarven::core::forward_transform(grid, original, index).value();
                const Bytes& shortest = decoded.form;
                ASSERT_GE(full.size(), shortest.size());
                EXPECT_TRUE(std::equal(shortest.begin(), shortest.end(), full.begin()));
                EXPECT_LE(full.size() - shortest.size(),
                          static_cast<std::size_t>(decoded.further_readings));
                for (std::size_t i = shortest.size(); i < full.size(); ++i) {
                    EXPECT_EQ(full[i], decoded.zero_symbol);
                }
                dropped = dropped || full.size() != shortest.size();
            }
            EXPECT_EQ(unpacked.font.first_code, font.first_code);
            EXPECT_EQ(unpacked.font.width, font.width);
            EXPECT_EQ(unpacked.font.height, font.height);

            const Bytes again = tarven::core::pack_font(unpacked.font).value();
            if (!dropped) {
                EXPECT_EQ(again, packed) << where;
            } else if (type == tarven::CUBIC_OUTLINE) {
                EXPECT_EQ(without_checksum(again), without_checksum(packed)) << where;
            }
        }
    }
    // The seeds above include glyphs whose end only the shortest reading tells.
    EXPECT_GT(uncertain, 0);
}

// What info tells of an outline font before packing it is what packing it
// gives: its size, bits and form bytes, for fonts of every type whose forms
// have every length, odd and even, short and up to the longest glyph.
TEST(Info, TellsWhatPackingGives) {
    for (tarven::FontType type : ALL_TYPES) {
        for (std::uint32_t seed = 1; seed <= 24; ++seed) {
            tarven::core::OutlineFont font = core_test::random_font(type, seed, 1 + seed % 30);
            if (seed % 8 == 0 && type != tarven::CUBIC_OUTLINE) {
                font.glyphs.back().resize(tarven::GLYPH_BUFFER_SIZE - seed % 3, 0x21);
            }
            const Bytes outline = tarven::core::write_outline_font(font);
            const Bytes packed = tarven::core::pack_font(font).value();
            const std::string where = std::to_string(type) + "/" + std::to_string(seed);
            const tarven::core::Result<tarven::core::FontInfo> before =
                tarven::core::describe_font(outline);
            ASSERT_TRUE(before.ok()) << where << ": " << before.error().message;
            const tarven::core::Result<tarven::core::FontInfo> after =
                tarven::core::describe_font(packed);
            ASSERT_TRUE(after.ok()) << where << ": " << after.error().message;
            EXPECT_EQ(before.value().packed_size, packed.size()) << where;
            EXPECT_EQ(before.value().form_bytes, after.value().form_bytes) << where;
            EXPECT_EQ(before.value().code_bits, after.value().code_bits) << where;
        }
    }
}

// Small packed fonts of each type, some glyphs empty.
std::vector<tarven::core::OutlineFont> small_fonts() {
    std::vector<tarven::core::OutlineFont> fonts;
    for (tarven::FontType type : ALL_TYPES) {
        tarven::core::OutlineFont font = core_test::random_font(type, 11, 6);
        font.width = 64;
        font.height = 48;
        core_test::Random random(5);
        for (std::size_t k = 0; k < font.glyphs.size(); ++k) {
            if (type == tarven::LINEAR_OUTLINE) {
                font.glyphs[k] = core_test::random_linear_glyph(random, 64, 48);
            } else if (type == tarven::CUBIC_OUTLINE) {
                font.glyphs[k] = core_test::random_cubic_glyph(random, 64, 48, false);
            }
        }
        fonts.push_back(font);
    }
    return fonts;
}

TEST(BadInput, EveryTruncationFailsWithOneLine) {
    for (const tarven::core::OutlineFont& font : small_fonts()) {
        const Bytes outline = tarven::core::write_outline_font(font);
        const Bytes packed = tarven::core::pack_font(font).value();
        for (std::size_t length = 0; length < packed.size(); ++length) {
            const Bytes cut(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(length));
            const tarven::core::Result<tarven::core::Unpacked> unpacked =
                tarven::core::unpack_font(cut);
            ASSERT_FALSE(unpacked.ok()) << length;
            EXPECT_EQ(unpacked.error().message.find('\n'), std::string::npos);
            EXPECT_FALSE(tarven::core::describe_font(cut).ok()) << length;
            EXPECT_FALSE(tarven::core::verify_pair(outline, cut).ok) << length;
        }
        for (std::size_t length = 0; length < outline.size(); ++length) {
            const Bytes cut(outline.begin(), outline.begin() + static_cast<std::ptrdiff_t>(length));
            EXPECT_FALSE(tarven::core::describe_font(cut).ok()) << length;
            EXPECT_FALSE(tarven::core::verify_pair(cut, packed).ok) << length;
        }
    }
}

// Flips every bit of the packed form of `outline` (or every `step`-th bit):
// verify must fail each time, naming the filler bits where only they
// changed, and unpack and info must come back.
void check_every_flip(const Bytes& outline, int step, const std::string& where) {
    const Bytes packed =
        tarven::core::pack_font(tarven::core::read_outline_font(outline).value()).value();
    const tarven::core::PackedFont layout = tarven::core::read_packed_font(packed).value();
    // Filler bits: behind the codes of each glyph's last byte.
    std::vector<std::uint8_t> filler_mask(packed.size(), 0);
    int filler_bits = 0;
    for (std::size_t k = 0; k < layout.glyph_count(); ++k) {
        const tarven::core::DecodedGlyph glyph =
            tarven::core::decode_glyph(layout, packed, k).value();
        for (std::size_t b = glyph.code_bits; b < glyph.code_bits + glyph.filler_bits; ++b) {
            filler_mask[layout.pointers[k] + b / 8] |= static_cast<std::uint8_t>(0x80u >> (b % 8));
            ++filler_bits;
        }
    }
    ASSERT_GT(filler_bits, 0) << where;
    for (std::size_t n = 0; n < packed.size() * 8; n += static_cast<std::size_t>(step)) {
        const std::size_t i = n / 8;
        Bytes flipped = packed;
        const auto mask = static_cast<std::uint8_t>(0x80u >> (n % 8));
        flipped[i] = static_cast<std::uint8_t>(flipped[i] ^ mask);
        const tarven::core::VerifyOutcome outcome = tarven::core::verify_pair(outline, flipped);
        ASSERT_FALSE(outcome.ok) << where << " " << i << "/" << n % 8;
        if ((filler_mask[i] & mask) != 0) {
            EXPECT_NE(outcome.error.message.find("filler bit under mask " +
                                                 tarven::core::hex_byte(mask) + " of file byte " +
                                                 std::to_string(i) + " is not 0"),
                      std::string::npos)
                << outcome.error.message;
        }
        // Whatever they make of it, the other readers come back.
        (void)tarven::core::unpack_font(flipped);
        (void)tarven::core::describe_font(flipped);
    }
}

TEST(BadInput, EverySingleBitFlipFailsVerifyAndFillerFlipsAreNamed) {
    for (const tarven::core::OutlineFont& font : small_fonts()) {
        check_every_flip(tarven::core::write_outline_font(font), 1, std::to_string(font.type));
    }
}

TEST(BadInput, BitFlipsOfTheExampleFonts) {
    const std::string examples = std::string(TARVEN_SOURCE_DIR) + "/examples/";
    // Every bit of the small synthetic fonts, every 11th of a larger one.
    const struct {
        const char* name;
        int step;
    } fonts[] = {{"shapes-linear.tfn", 1},
                 {"shapes-cubic.tfn", 1},
                 {"shapes-new.tfn", 1},
                 {"futural.tfn", 11}};
    for (const auto& font : fonts) {
        const Bytes outline = read_file(examples + font.name);
        if (outline.empty()) {
            continue; // not in this tree
        }
        check_every_flip(outline, font.step, font.name);
    }
}

} // namespace
