/*
 * Digests glyph bytes into a wrapping byte sum and four 64-bit lanes. add_glyph picks the widest
 * build that the compiler and the processor allow, and each build runs the same steps: whole
 * 32-byte stripes, a zero-padded tail, then a seeded finish added to the lanes. Digests made by
 * different builds get compared and added, so a change to the arithmetic in one must be made in
 * all. The running state lives on the stack, and only the final additions touch the digest, so
 * threads can work on separate digests without locks.
 */
#include "raw_digest.h"

#include "cpu.h"

#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define DIGEST_SSE2 1
#endif
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#include <immintrin.h>
// The target attribute used below is GCC and Clang syntax, so other compilers do without this
// build.
#define DIGEST_AVX2 1
#endif

namespace tarven {
namespace core {
namespace {

constexpr std::size_t STRIPE = 32;
constexpr std::uint64_t LOW = 0xFFFFFFFFu;
constexpr std::uint64_t START = 0x9E3779B97F4A7C15u; // a's value before the first word

// The length tells apart glyphs that padding makes alike, such as three bytes and the same three
// followed by a zero. Adding 1 keeps the product from being 0 for glyph 0. Glyph 0 with 5 bytes
// gives 0x9E3779B97F4A7C15 ^ 5 = 0x9E3779B97F4A7C10.
std::uint64_t seed_of(std::size_t count, int glyph_index) {
    return (static_cast<std::uint64_t>(glyph_index) + 1) * 0x9E3779B97F4A7C15u ^
           static_cast<std::uint64_t>(count);
}

// Reads eight bytes as a little-endian word from any alignment. Where the compiler does not
// declare a little-endian target, the loop builds the same value from the last byte down: 01 02
// and six zeros give 0x0201 either way.
std::uint64_t word_at(const std::uint8_t* bytes) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return word;
#else
    std::uint64_t word = 0;
    for (int i = 7; i >= 0; --i) {
        word = word << 8 | bytes[i];
    }
    return word;
#endif
}

// Two 32-bit factors, so the product fits 64 bits: 0x0000000200000003 gives 3 * 2 = 6.
std::uint64_t low_times_high(std::uint64_t x) {
    return (x & LOW) * (x >> 32);
}

struct Lanes {
    std::uint64_t a[4] = {START, START, START, START};
    std::uint64_t b[4] = {0, 0, 0, 0};

    void take(const std::uint8_t* stripe) {
        for (std::size_t j = 0; j < 4; ++j) {
            // a must take the word before b uses it; the vector builds keep the same order.
            a[j] += word_at(stripe + 8 * j);
            b[j] += low_times_high(a[j]);
        }
    }
};

// The plain build, word by word.
void add_plain(RawDigest& digest, const std::uint8_t* bytes, std::size_t count, int glyph_index) {
    Lanes l;
    std::uint32_t sum = 0;
    std::size_t at = 0;
    for (; at + STRIPE <= count; at += STRIPE) {
        l.take(bytes + at);
    }
    // A length that is a multiple of 32 gets no padding stripe. An empty glyph takes none either,
    // which keeps a null `bytes` away from memcpy, yet its seed still changes the lanes below.
    if (at < count) {
        std::uint8_t stripe[STRIPE] = {};
        std::memcpy(stripe, bytes + at, count - at);
        l.take(stripe);
    }
    for (std::size_t i = 0; i < count; ++i) {
        sum += bytes[i];
    }
    const std::uint64_t seed = seed_of(count, glyph_index);
    for (std::size_t j = 0; j < 4; ++j) {
        std::uint64_t t = (l.b[j] ^ seed) + l.a[j];
        t += low_times_high(t);
        t ^= t >> 29;
        // Wrapping addition is what makes the order of glyphs, and of whole digests, irrelevant.
        digest.lanes[j] += t;
    }
    digest.checksum += sum;
}

#if defined(DIGEST_SSE2)
// Lanes 0 and 1 in `a0`, `b0`, lanes 2 and 3 in `a1`, `b1`.
struct HalfLanes {
    __m128i a0 = _mm_set1_epi64x(static_cast<long long>(START));
    // Copies a0, so a0 has to stay declared before it.
    __m128i a1 = a0;
    __m128i b0 = _mm_setzero_si128();
    __m128i b1 = _mm_setzero_si128();
    __m128i sums = _mm_setzero_si128();
};

inline void stripe_sse2(HalfLanes& l, const std::uint8_t* at) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16));
    // The sum of absolute differences from zero is a plain sum of bytes, one total for each eight
    // bytes.
    l.sums = _mm_add_epi64(l.sums, _mm_add_epi64(_mm_sad_epu8(v0, zero), _mm_sad_epu8(v1, zero)));
    l.a0 = _mm_add_epi64(l.a0, v0);
    l.a1 = _mm_add_epi64(l.a1, v1);
    // The multiply takes the low 32 bits of each 64-bit lane, and the shift brings the high halves
    // there: low_times_high on two lanes at once.
    l.b0 = _mm_add_epi64(l.b0, _mm_mul_epu32(l.a0, _mm_srli_epi64(l.a0, 32)));
    l.b1 = _mm_add_epi64(l.b1, _mm_mul_epu32(l.a1, _mm_srli_epi64(l.a1, 32)));
}

inline __m128i finish_sse2(__m128i a, __m128i b, __m128i seed) {
    __m128i t = _mm_add_epi64(_mm_xor_si128(b, seed), a);
    t = _mm_add_epi64(t, _mm_mul_epu32(t, _mm_srli_epi64(t, 32)));
    return _mm_xor_si128(t, _mm_srli_epi64(t, 29));
}

void add_sse2(RawDigest& digest, const std::uint8_t* bytes, std::size_t count, int glyph_index) {
    HalfLanes l;
    std::size_t at = 0;
    for (; at + STRIPE <= count; at += STRIPE) {
        stripe_sse2(l, bytes + at);
    }
    if (at < count) {
        std::uint8_t stripe[STRIPE] = {};
        std::memcpy(stripe, bytes + at, count - at);
        stripe_sse2(l, stripe);
    }
    const __m128i seed = _mm_set1_epi64x(static_cast<long long>(seed_of(count, glyph_index)));
    auto* lanes = reinterpret_cast<__m128i*>(digest.lanes);
    _mm_storeu_si128(lanes, _mm_add_epi64(_mm_loadu_si128(lanes), finish_sse2(l.a0, l.b0, seed)));
    _mm_storeu_si128(lanes + 1,
                     _mm_add_epi64(_mm_loadu_si128(lanes + 1), finish_sse2(l.a1, l.b1, seed)));
    // The low 32 bits of each total suffice, as the checksum wraps at 2^32. For 40 bytes of value
    // 1, the halves hold 24 and 16, which make 40.
    digest.checksum += static_cast<std::uint32_t>(_mm_cvtsi128_si32(l.sums)) +
                       static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(l.sums, 8)));
}
#endif

#if defined(DIGEST_AVX2)
// The attribute lets these functions use AVX2 while the rest is compiled for the baseline
// processor, so they may run only after the check in add_glyph.
__attribute__((target("avx2"), always_inline)) inline void
stripe_avx2(const std::uint8_t* at, __m256i& a, __m256i& b, __m256i& sums) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    sums = _mm256_add_epi64(sums, _mm256_sad_epu8(v, _mm256_setzero_si256()));
    a = _mm256_add_epi64(a, v);
    b = _mm256_add_epi64(b, _mm256_mul_epu32(a, _mm256_srli_epi64(a, 32)));
}

__attribute__((target("avx2"))) void add_avx2(RawDigest& digest, const std::uint8_t* bytes,
                                              std::size_t count, int glyph_index) {
    __m256i a = _mm256_set1_epi64x(static_cast<long long>(START));
    __m256i b = _mm256_setzero_si256();
    __m256i sums = b;
    // Two stripes a round: half the loop's own steps.
    const std::uint8_t* at = bytes;
    // End of the last whole pair of stripes. For 100 bytes that is 64, leaving 36: one single
    // stripe, then 4 bytes padded.
    const std::uint8_t* const pairs_end = bytes + count / (2 * STRIPE) * (2 * STRIPE);
    for (; at != pairs_end; at += 2 * STRIPE) {
        stripe_avx2(at, a, b, sums);
        stripe_avx2(at + STRIPE, a, b, sums);
    }
    std::size_t left = count - static_cast<std::size_t>(at - bytes);
    if (left >= STRIPE) {
        stripe_avx2(at, a, b, sums);
        at += STRIPE;
        left -= STRIPE;
    }
    if (left > 0) {
        std::uint8_t stripe[STRIPE] = {};
        std::memcpy(stripe, at, left);
        stripe_avx2(stripe, a, b, sums);
    }
    const __m256i seed = _mm256_set1_epi64x(static_cast<long long>(seed_of(count, glyph_index)));
    __m256i t = _mm256_add_epi64(_mm256_xor_si256(b, seed), a);
    t = _mm256_add_epi64(t, _mm256_mul_epu32(t, _mm256_srli_epi64(t, 32)));
    t = _mm256_xor_si256(t, _mm256_srli_epi64(t, 29));
    auto* lanes = reinterpret_cast<__m256i*>(digest.lanes);
    _mm256_storeu_si256(lanes, _mm256_add_epi64(_mm256_loadu_si256(lanes), t));
    // Folds the four byte totals into two, which are then added as in the SSE2 build.
    const __m128i half =
        _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    digest.checksum += static_cast<std::uint32_t>(_mm_cvtsi128_si32(half)) +
                       static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(half, 8)));
}
#endif

// Each step can be undone (a shift-xor, or a product with an odd number), so different inputs give
// different results; 0 stays 0.
std::uint64_t mixed(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDu;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53u;
    x ^= x >> 33;
    return x;
}

} // namespace

void RawDigest::add_glyph(const std::uint8_t* bytes, std::size_t count, int glyph_index) {
#if defined(DIGEST_AVX2)
    // The processor is asked once, on the first call; initialisation of a local static is
    // thread-safe.
    static const bool avx2 = cpu_has_avx2();
    if (avx2) {
        add_avx2(*this, bytes, count, glyph_index);
        return;
    }
#endif
#if defined(DIGEST_SSE2)
    static const bool sse2 = cpu_has_sse2();
    if (sse2) {
        add_sse2(*this, bytes, count, glyph_index);
        return;
    }
#endif
    add_plain(*this, bytes, count, glyph_index);
}

void RawDigest::add(const RawDigest& other) {
    checksum += other.checksum;
    for (std::size_t j = 0; j < 4; ++j) {
        lanes[j] += other.lanes[j];
    }
}

std::uint64_t RawDigest::hash() const {
    std::uint64_t h = 0;
    for (std::uint64_t lane : lanes) {
        // Chained, so the same values in other lanes give another hash. The checksum takes no
        // part, and a digest without glyphs hashes to 0.
        h = mixed(h ^ lane);
    }
    return h;
}

bool RawDigest::operator==(const RawDigest& other) const {
    // Compared member by member, because the struct may have padding between checksum and lanes,
    // whose bytes are not defined.
    return checksum == other.checksum && std::memcmp(lanes, other.lanes, sizeof lanes) == 0;
}

} // namespace core
} // namespace tarven
