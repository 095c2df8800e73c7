// The raw digest of glyphs as its definition reads, byte by byte: the sum of
// the bytes, and per lane the running sum of 64-bit words and the sum of the
// products of its halves, folded with the glyph's index and length.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace model {

struct Digest {
    std::uint32_t checksum = 0;
    std::array<std::uint64_t, 4> lanes{};
};

// Adds glyph `glyph_index` with `bytes` to `digest`.
void digest_glyph(Digest& digest, const std::vector<std::uint8_t>& bytes, int glyph_index);

} // namespace model
