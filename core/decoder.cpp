#include "decoder.h"
#include "cpu.h"

#include <algorithm>
#include <cstring>

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#include <immintrin.h>
#endif

// Loops over the lanes unrolled, so that every lane's values stay in
// registers.
#if defined(__GNUC__) || defined(__clang__)
#define DECODER_UNROLL _Pragma("GCC unroll 4")
#define DECODER_UNROLL_8 _Pragma("GCC unroll 8")
#define DECODER_UNROLL_16 _Pragma("GCC unroll 16")
#else
#define DECODER_UNROLL
#define DECODER_UNROLL_8
#define DECODER_UNROLL_16
#endif

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define DECODER_BMI2 1
#define DECODER_INLINE inline __attribute__((always_inline))
#else
#define DECODER_INLINE inline
#endif

namespace tarven {
namespace core {
namespace {

constexpr std::size_t MAX_FORM = GLYPH_BUFFER_SIZE;

// out[i] = symbols[in[i]] for i below n, eight bytes to a load and a store.
void translate_bytes_plain(const std::uint8_t* symbols, const std::uint8_t* in, std::size_t n,
                           std::uint8_t* out) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, in + i, sizeof word);
        std::uint64_t translated = 0;
        DECODER_UNROLL_8
        for (int b = 0; b < 8; ++b) {
            translated |= static_cast<std::uint64_t>(symbols[(word >> (8 * b)) & 0xFF]) << (8 * b);
        }
        std::memcpy(out + i, &translated, sizeof translated);
    }
    for (; i < n; ++i) {
        out[i] = symbols[in[i]];
    }
}

// ---- Runs of codes ---------------------------------------------------------
//
// Built twice on x86-64 with GCC or Clang, as the core's coder is: once for
// any such processor and once with BMI2, whose shifts by a variable count
// leave the flags alone, so that the look-ups of two glyphs side by side do
// not wait on each other through them; the processor picks at run time.

constexpr int LOOKUP = Decoder::LOOKUP_BITS;

// Decoder::read_run over its table of runs.
DECODER_INLINE std::size_t run_codes(const std::uint32_t* runs, Decoder::Cursor& bits,
                                     std::uint64_t stop, std::uint8_t* out, std::size_t room) {
    std::uint64_t position = bits.position;
    std::size_t count = 0;
    while (position <= stop && count + Decoder::RUN_ROOM <= room) {
        // Four look-ups of at most LOOKUP_BITS bits each: 44 of the 57 bits
        // or more that one load gives.
        std::uint64_t window = Decoder::bits_at(bits.data, position);
        for (int i = 0; i < 4; ++i) {
            const std::uint32_t run = runs[window >> (64 - LOOKUP)];
            if (run == 0) {
                bits.position = position;
                return count;
            }
            out[count] = static_cast<std::uint8_t>(run >> 8);
            out[count + 1] = static_cast<std::uint8_t>(run >> 16);
            count += run >> 24;
            window <<= run & 0xFF;
            position += run & 0xFF;
        }
    }
    bits.position = position;
    return count;
}

DECODER_INLINE void store_u32(std::uint8_t* at, std::uint32_t value) {
    std::memcpy(at, &value, sizeof value);
}

// N lanes side by side over the table of Decoder::lanes_, four look-ups of
// each in turn, every value in a variable of its own so that the N chains
// stay apart. Returns when a lane has passed its stop or its limit, or
// stands before a code longer than LANE_BITS (an entry of 0).
template <int N>
DECODER_INLINE void lanes_side_by_side(const std::uint32_t* table, Decoder::Lane* lane) {
    constexpr int SHIFT = 64 - Decoder::LANE_BITS;
    std::uint64_t position[N];
    std::size_t size[N];
    DECODER_UNROLL
    for (int i = 0; i < N; ++i) {
        position[i] = lane[i].position;
        size[i] = lane[i].size;
    }
    for (;;) {
        bool go = true;
        DECODER_UNROLL
        for (int i = 0; i < N; ++i) {
            go &= (position[i] <= lane[i].stop) & (size[i] <= lane[i].limit);
        }
        if (!go) {
            break;
        }
        // A load gives 57 bits or more: four look-ups of at most 12 each.
        std::uint64_t window[N];
        std::uint32_t entry[N];
        bool long_code = false;
        DECODER_UNROLL
        for (int i = 0; i < N; ++i) {
            window[i] = Decoder::bits_at(lane[i].data, position[i]);
            entry[i] = table[window[i] >> SHIFT];
            long_code |= entry[i] == 0;
        }
        if (long_code) {
            break;
        }
        // Each entry's top byte is its bits plus 64 for each of its codes:
        // one sum gives both the bits and the codes of the four look-ups.
        std::uint32_t sum[N];
        DECODER_UNROLL
        for (int i = 0; i < N; ++i) {
            sum[i] = 0;
        }
        DECODER_UNROLL
        for (int step = 0; step < 4; ++step) {
            DECODER_UNROLL
            for (int i = 0; i < N; ++i) {
                if (step > 0) {
                    entry[i] = table[window[i] >> SHIFT];
                }
                // An entry of 0 in a later look-up leaves the lane where it
                // stands until the next step finds it.
                store_u32(lane[i].out + size[i] + (sum[i] >> 6), entry[i]);
                const std::uint32_t top = entry[i] >> 24;
                sum[i] += top;
                window[i] <<= top & 63u;
            }
        }
        DECODER_UNROLL
        for (int i = 0; i < N; ++i) {
            position[i] += sum[i] & 63u;
            size[i] += sum[i] >> 6;
        }
    }
    DECODER_UNROLL
    for (int i = 0; i < N; ++i) {
        lane[i].position = position[i];
        lane[i].size = size[i];
    }
}

#if defined(DECODER_BMI2)
__attribute__((target("bmi2"))) std::size_t run_codes_bmi2(const std::uint32_t* runs,
                                                           Decoder::Cursor& bits,
                                                           std::uint64_t stop, std::uint8_t* out,
                                                           std::size_t room) {
    return run_codes(runs, bits, stop, out, room);
}

template <int N>
__attribute__((target("bmi2"))) void lanes_side_by_side_bmi2(const std::uint32_t* table,
                                                             Decoder::Lane* lane) {
    lanes_side_by_side<N>(table, lane);
}

// translate_bytes 32 bytes at a time: each byte's low half picks its symbol
// among the 16 whose values share its high half, looked up for all 16 high
// halves and the one that matches kept.
__attribute__((target("avx2"))) void translate_bytes_avx2(const std::uint8_t* symbols,
                                                          const std::uint8_t* in, std::size_t n,
                                                          std::uint8_t* out) {
    __m256i rows[16];
    for (int h = 0; h < 16; ++h) {
        rows[h] = _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(symbols + 16 * h)));
    }
    const __m256i low_half = _mm256_set1_epi8(0x0F);
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const __m256i low = _mm256_and_si256(bytes, low_half);
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), low_half);
        __m256i result = _mm256_setzero_si256();
        DECODER_UNROLL_16
        for (int h = 0; h < 16; ++h) {
            const __m256i match = _mm256_cmpeq_epi8(high, _mm256_set1_epi8(static_cast<char>(h)));
            result =
                _mm256_or_si256(result, _mm256_and_si256(match, _mm256_shuffle_epi8(rows[h], low)));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), result);
    }
    translate_bytes_plain(symbols, in + i, n - i, out + i);
}

#endif

} // namespace

bool Decoder::Cursor::clean_end() const {
    const std::uint64_t rest = left();
    if (rest >= 8) {
        return false;
    }
    // The rest lies in the glyph's last byte, whose low `rest` bits it is.
    return rest == 0 || (data[(bit_count >> 3) - 1] & ((1u << rest) - 1)) == 0;
}

Decoder::Decoder(const CodingTable& table) {
    std::copy(table.begin(), table.end(), table_.begin());
    fill(1, 0, 0);
    constexpr std::uint32_t MASK = (1u << LOOKUP_BITS) - 1;
    for (std::uint32_t i = 0; i <= MASK; ++i) {
        const std::uint32_t first = lookup_[i];
        const std::uint32_t length = first >> 8;
        if (length == 0) {
            continue;
        }
        std::uint32_t run = length | (first & 0xFF) << 8 | 1u << 24;
        const std::uint32_t second = lookup_[(i << length) & MASK];
        const std::uint32_t second_length = second >> 8;
        if (second_length != 0 && length + second_length <= LOOKUP_BITS) {
            run = (length + second_length) | (first & 0xFF) << 8 | (second & 0xFF) << 16 | 2u << 24;
        }
        runs_[i] = run;
    }
    // The same for LANE_BITS bits and up to three codes, from each index's
    // first code found by walking down the tree.
    constexpr std::uint32_t LANE_MASK = (1u << LANE_BITS) - 1;
    std::array<std::uint16_t, 1u << LANE_BITS> single{};
    for (std::uint32_t i = 0; i <= LANE_MASK; ++i) {
        std::uint8_t node = 1;
        for (int depth = 0; depth < LANE_BITS; ++depth) {
            const bool right = ((i >> (LANE_BITS - 1 - depth)) & 1u) != 0;
            const CodingTableEntry& entry = table_[node];
            const std::uint8_t child = right ? entry.right_node : entry.left_node;
            if (child == 0) {
                single[i] = static_cast<std::uint16_t>(
                    (depth + 1) << 8 | (right ? entry.right_symbol : entry.left_symbol));
                break;
            }
            node = child;
        }
    }
    for (std::uint32_t i = 0; i <= LANE_MASK; ++i) {
        std::uint32_t used = 0;
        std::uint32_t count = 0;
        std::uint32_t values = 0;
        while (count < 3) {
            // Bits shifted in behind the index are no bits of the glyph: a
            // code counts only when it lies wholly within the index.
            const std::uint32_t code = single[(i << used) & LANE_MASK];
            const std::uint32_t length = code >> 8;
            if (length == 0 || used + length > LANE_BITS) {
                break;
            }
            values |= (code & 0xFF) << (8 * count);
            used += length;
            ++count;
        }
        lanes_[i] = count == 0 ? 0 : values | (used | count << 6) << 24;
    }
    bytewise_ = longest_code_ == 8;
    for (std::uint32_t i = 0; i <= MASK; ++i) {
        bytewise_ = bytewise_ && (lookup_[i] >> 8) == 8;
    }
    for (std::uint32_t b = 0; b < 256; ++b) {
        byte_symbols_[b] = static_cast<std::uint8_t>(lookup_[b << (LOOKUP_BITS - 8)]);
    }
    zero_code_length_ = core::zero_code_length(table);
    zero_code_symbol_ = core::zero_code_symbol(table);
    reach_ = ((MAX_FORM + 1) * static_cast<std::size_t>(longest_code_) + 7) / 8 + 2 * PADDING;
}

void Decoder::fill(std::uint8_t node, int depth, std::uint32_t prefix) {
    const CodingTableEntry& entry = table_[node];
    const int length = depth + 1;
    for (std::uint32_t side = 0; side < 2; ++side) {
        const std::uint8_t child = side == 0 ? entry.left_node : entry.right_node;
        const std::uint32_t code = prefix << 1 | side;
        if (child == 0) {
            // A leaf no deeper than LOOKUP_BITS: every look-up index that
            // starts with its code.
            const std::uint8_t symbol = side == 0 ? entry.left_symbol : entry.right_symbol;
            const int free_bits = LOOKUP_BITS - length;
            const auto value = static_cast<std::uint16_t>(length << 8 | symbol);
            for (std::uint32_t i = 0; i < (1u << free_bits); ++i) {
                lookup_[code << free_bits | i] = value;
            }
            longest_code_ = std::max(longest_code_, length);
        } else if (length == LOOKUP_BITS) {
            lookup_[code] = child;
            // The depth of the deepest leaf below, by walking down.
            std::size_t pending[CODING_TABLE_SIZE];
            int depth_of[CODING_TABLE_SIZE];
            std::size_t count = 0;
            pending[count] = child;
            depth_of[child] = length;
            ++count;
            while (count > 0) {
                const std::size_t at = pending[--count];
                for (std::uint8_t below : {table_[at].left_node, table_[at].right_node}) {
                    if (below == 0) {
                        longest_code_ = std::max(longest_code_, depth_of[at] + 1);
                    } else {
                        depth_of[below] = depth_of[at] + 1;
                        pending[count++] = below;
                    }
                }
            }
        } else {
            fill(child, length, code);
        }
    }
}

std::size_t Decoder::read_run(Cursor& bits, std::uint64_t stop, std::uint8_t* out,
                              std::size_t room) const {
#if defined(DECODER_BMI2)
    static const bool bmi2 = cpu_has_bmi2();
    if (bmi2) {
        return run_codes_bmi2(runs_.data(), bits, stop, out, room);
    }
#endif
    return run_codes(runs_.data(), bits, stop, out, room);
}

Decoder::Status Decoder::read_long(Cursor& bits, std::uint8_t node, std::uint8_t& symbol) const {
    // Every code that reaches this node is longer than the look-up.
    if (bits.left() <= LOOKUP_BITS) {
        return Status::INSIDE_CODE;
    }
    for (std::uint64_t at = bits.position + LOOKUP_BITS; at < bits.bit_count; ++at) {
        const unsigned bit = (bits.data[at >> 3] >> (7 - (at & 7))) & 1u;
        const CodingTableEntry& entry = table_[node];
        const std::uint8_t child = bit == 0 ? entry.left_node : entry.right_node;
        if (child == 0) {
            symbol = bit == 0 ? entry.left_symbol : entry.right_symbol;
            bits.position = at + 1;
            return Status::SYMBOL;
        }
        node = child;
    }
    return Status::INSIDE_CODE;
}

void Decoder::run_lanes(int count, Lane* lanes) const {
    static_assert(GROUP_LANES == 4, "run_lanes takes 1 to 4 lanes");
    const std::uint32_t* table = lanes_.data();
#if defined(DECODER_BMI2)
    static const bool bmi2 = cpu_has_bmi2();
    if (bmi2) {
        switch (count) {
        case 4:
            return lanes_side_by_side_bmi2<4>(table, lanes);
        case 3:
            return lanes_side_by_side_bmi2<3>(table, lanes);
        case 2:
            return lanes_side_by_side_bmi2<2>(table, lanes);
        default:
            return lanes_side_by_side_bmi2<1>(table, lanes);
        }
    }
#endif
    switch (count) {
    case 4:
        return lanes_side_by_side<4>(table, lanes);
    case 3:
        return lanes_side_by_side<3>(table, lanes);
    case 2:
        return lanes_side_by_side<2>(table, lanes);
    default:
        return lanes_side_by_side<1>(table, lanes);
    }
}

void Decoder::translate_bytes(const std::uint8_t* in, std::size_t n, std::uint8_t* out) const {
#if defined(DECODER_BMI2)
    static const bool avx2 = cpu_has_avx2();
    if (avx2) {
        return translate_bytes_avx2(byte_symbols_.data(), in, n, out);
    }
#endif
    translate_bytes_plain(byte_symbols_.data(), in, n, out);
}

} // namespace core
} // namespace tarven
