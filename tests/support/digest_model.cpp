/*
 * Adds one glyph to running totals: the checksum takes its plain bytes, while four lanes each mix
 * their own 8 bytes of every 32-byte stripe.
 */
#include "digest_model.h"

namespace model {
namespace {

std::uint64_t low_times_high(std::uint64_t x) {
    return (x % (1ull << 32)) * (x / (1ull << 32));
}

} // namespace

void digest_glyph(Digest& digest, const std::vector<std::uint8_t>& bytes, int glyph_index) {
    std::vector<std::uint8_t> padded = bytes;
    // Zero filler completes the last stripe: 33 bytes become 64, and an empty glyph has no
    // stripes.
    padded.resize((bytes.size() + 31) / 32 * 32, 0);
    for (std::uint8_t byte : bytes) {
        digest.checksum += byte;
    }
    // The length goes into the seed because glyphs differing only in trailing zeros can pad to the
    // same stripes.
    const std::uint64_t seed =
        (static_cast<std::uint64_t>(glyph_index) + 1) * 0x9E3779B97F4A7C15ull ^ bytes.size();
    for (std::size_t lane = 0; lane < 4; ++lane) {
        std::uint64_t a = 0x9E3779B97F4A7C15ull;
        std::uint64_t b = 0;
        for (std::size_t stripe = 0; stripe < padded.size(); stripe += 32) {
            std::uint64_t word = 0;
            for (std::size_t i = 0; i < 8; ++i) {
                word |= static_cast<std::uint64_t>(padded[stripe + 8 * lane + i]) << (8 * i);
            }
            a += word;
            b += low_times_high(a);
        }
        std::uint64_t t = (b ^ seed) + a;
        t += low_times_high(t);
        t ^= t >> 29;
        digest.lanes[lane] += t;
    }
}

} // namespace model
