// What the two passes over an outline font's glyphs compare to see that the
// font did not change between them: the raw checksum, the sum of every glyph
// byte modulo 2^32 (its low 24 bits go into the coding table), and a 64-bit
// hash of every glyph's bytes, taken with its index and its length.
//
// The hash of one glyph: its bytes, padded with zeros to a multiple of 32,
// are stripes of four little-endian 64-bit words, word j of every stripe in
// lane j. Each lane starts from a = 0x9E3779B97F4A7C15, b = 0 and takes its
// words in order:
//     a += w;  b += lo(a) * hi(a)
// (lo and hi the 32-bit halves, their product one of 64 bits; all sums
// modulo 2^64). The glyph then adds to lane j of the digest
//     t = (b ^ s) + a;  t += lo(t) * hi(t);  t ^= t >> 29
// with s = (glyph index + 1) * 0x9E3779B97F4A7C15 ^ length. a, a running sum,
// makes b depend on where each word stands; the products make the sums
// nonlinear, so that changes do not cancel out; s ties the glyph to its code.
//
// Digests of ranges of glyphs add up, lane by lane, to the digest of them
// all, in any order: ranges of glyphs can be digested apart, on threads, and
// added. One pass over the bytes, sixteen at a time with SSE2 and 32 with
// AVX2 where the processor has them (cpu.h), each giving the same digest.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarven {
namespace core {

struct RawDigest {
    std::uint32_t checksum = 0;
    std::uint64_t lanes[4] = {0, 0, 0, 0};

    // Adds glyph `glyph_index` (0 or more), of `count` raw bytes at `bytes`
    // (which may be null when `count` is 0).
    void add_glyph(const std::uint8_t* bytes, std::size_t count, int glyph_index);
    // Adds the digest of other glyphs.
    void add(const RawDigest& other);
    // The 64-bit hash of every glyph added.
    std::uint64_t hash() const;

    bool operator==(const RawDigest& other) const;
    bool operator!=(const RawDigest& other) const { return !(*this == other); }
};

} // namespace core
} // namespace tarven
