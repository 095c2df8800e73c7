#include "coder.h"
#include "cpu.h"

#include <algorithm>
#include <cstring>

// The fast path is built twice on x86-64 with GCC or Clang: once for any
// such processor and once with BMI2, whose shifts by a variable count take
// one instruction instead of three; the processor picks at run time.
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define CODER_BMI2 1
#define CODER_INLINE inline __attribute__((always_inline))
#else
#define CODER_INLINE inline
#endif

namespace tarven {
namespace core {
namespace {

// The eight bytes of `bits`, most significant first, at `out`.
CODER_INLINE void store_high_first(std::uint8_t* out, std::uint64_t bits) {
    std::uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    }
    std::memcpy(out, bytes, sizeof bytes);
}

// Appends `length` bits held in the top bits of `code` (the rest 0), with
// pending + length <= 63, and stores the whole bytes.
CODER_INLINE std::uint8_t* append(std::uint64_t& bits, unsigned& pending, std::uint64_t code,
                                  unsigned length, std::uint8_t* out) {
    bits |= code >> pending;
    pending += length;
    store_high_first(out, bits);
    out += pending / 8;
    bits <<= pending & ~7u;
    pending &= 7u;
    return out;
}

constexpr std::uint64_t LENGTH_MASK = 0xFF;

// One code of any length; false when `symbol` has no code.
inline bool put_one(const CodeTable& table, std::uint8_t symbol, BitState& state,
                    std::uint8_t*& out) {
    const int length = table.length(symbol);
    if (length == 0) {
        return false;
    }
    out = put_code_bits(table.bits(symbol), static_cast<unsigned>(length), state, out);
    return true;
}

// Code by code through the general path: for tables with codes longer than
// the fast entries hold, and to find the byte value without a code.
std::uint8_t* put_slowly(const CodeTable& table, const std::uint8_t* form, std::size_t count,
                         BitState& state, std::uint8_t* out) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!put_one(table, form[i], state, out)) {
            return nullptr;
        }
    }
    return out;
}

// Groups of K codes of at most 56 / K bits, which fit beside 7 pending bits
// and go out with one store. A byte value without a fast entry adds no bits
// here, but its mark, 128 in the entry's low byte, lifts the group's sum of
// low bytes over any sum of code lengths (at most 56); the run is then
// coded again through the general path from where it began.
template <int K>
CODER_INLINE std::uint8_t* put_fast(const CodeTable& table, const std::uint8_t* form,
                                    std::size_t count, BitState& state, std::uint8_t* out) {
    // With two or more codes a group, no code is longer than 28 bits, so bits
    // 8 to 35 of every entry are 0 and the sum of whole entries carries the
    // sum of their low bytes in its low 16 bits: the group's length when no
    // mark is among them, at least 128 when one is. A lone code may reach
    // down to bit 8, and only its own mark bit tells.
    constexpr std::uint64_t MARKS = K == 1 ? CodeTable::SLOW_MARK : 0xFF80;
    const std::uint64_t* entries = table.entries();
    std::uint8_t* const start = out;
    std::uint64_t bits = state.bits;
    unsigned pending = state.pending;
    std::uint64_t marks = 0;
    std::size_t i = 0;
    for (; i + K <= count; i += K) {
        // The group's codes are joined apart from the pending bits, so that
        // only one shift waits on them. Each entry's low byte lands in the
        // low 8 bits, which no code of a group reaches; each code is shifted
        // by the sum of the entries before it, of which a shift reads the
        // low 6 bits only.
        std::uint64_t group = entries[form[i]];
        std::uint64_t sum = group;
        for (int k = 1; k < K; ++k) {
            const std::uint64_t entry = entries[form[i + k]];
            group |= entry >> (sum & 63u);
            sum += entry;
        }
        marks |= sum;
        bits |= (group & ~LENGTH_MASK) >> pending;
        pending += static_cast<unsigned>(sum) & CodeTable::LENGTH_FIELD;
        store_high_first(out, bits);
        out += pending / 8;
        bits <<= pending & ~7u;
        pending &= 7u;
    }
    for (; i < count; ++i) {
        const std::uint64_t entry = entries[form[i]];
        const unsigned length = static_cast<std::uint8_t>(entry);
        marks |= length & CodeTable::SLOW_MARK;
        out = append(bits, pending, entry & ~LENGTH_MASK, length & CodeTable::LENGTH_FIELD, out);
    }
    if ((marks & MARKS) != 0) {
        return put_slowly(table, form, count, state, start);
    }
    state.bits = bits;
    state.pending = pending;
    return out;
}

} // namespace

std::uint8_t* put_code_bits(const std::uint8_t* code, unsigned count, BitState& state,
                            std::uint8_t* out) {
    // Whole code bytes one at a time, then the first count % 8 bits of the
    // last one. The eight-byte store stays within the bytes that become whole
    // plus the slack, so it goes through a scratch word first.
    std::uint8_t scratch[8 + CODER_SLACK];
    unsigned whole = count / 8;
    for (unsigned j = 0; j <= whole; ++j) {
        const unsigned length = j < whole ? 8u : count % 8;
        if (length == 0) {
            break;
        }
        const auto byte = static_cast<std::uint8_t>(code[j] & (0xFF00u >> length));
        std::uint8_t* end =
            append(state.bits, state.pending, std::uint64_t{byte} << 56, length, scratch);
        const auto stored = static_cast<std::size_t>(end - scratch);
        std::memcpy(out, scratch, stored);
        out += stored;
    }
    return out;
}

std::uint8_t* flush_bits(BitState& state, std::uint8_t* out) {
    if (state.pending != 0) {
        *out++ = static_cast<std::uint8_t>(state.bits >> 56);
    }
    state = BitState{};
    return out;
}

void CodeTable::clear() {
    for (std::uint64_t& entry : entries_) {
        entry = SLOW_MARK;
    }
    std::memset(lengths_, 0, sizeof lengths_);
    std::memset(bits_, 0, sizeof bits_);
    std::memset(byte_codes_, 0, sizeof byte_codes_);
    longest_ = 0;
    group_codes_ = 7;
    byte_long_codes_ = 0;
}

void CodeTable::set(std::uint8_t symbol, int length, const std::uint8_t* bits) {
    std::uint8_t* own = bits_[symbol];
    std::memset(own, 0, PATH_BUFFER_SIZE);
    std::memcpy(own, bits, static_cast<std::size_t>(length + 7) / 8);
    if (length % 8 != 0) {
        own[length / 8] &= static_cast<std::uint8_t>(0xFF00u >> (length % 8));
    }
    byte_long_codes_ += (length == 8) - (lengths_[symbol] == 8);
    lengths_[symbol] = static_cast<std::uint8_t>(length);
    byte_codes_[symbol] = own[0];
    std::uint64_t entry = SLOW_MARK;
    if (length <= FAST_LENGTH) {
        std::uint64_t code = 0;
        for (int i = 0; i < 8; ++i) {
            code = code << 8 | own[i];
        }
        entry = code | static_cast<std::uint64_t>(length);
    }
    entries_[symbol] = entry;
    if (length > longest_) {
        longest_ = length;
        group_codes_ = std::min(FAST_LENGTH / longest_, 7);
    }
}

std::optional<Error> CodeTable::set_tree(const CodingTableEntry* coding_table) {
    Code codes[SYMBOL_COUNT];
    std::optional<Error> failure = codes_of(coding_table, codes);
    set_codes(codes);
    return failure;
}

void CodeTable::set_codes(const Code codes[SYMBOL_COUNT]) {
    clear();
    for (int v = 0; v < SYMBOL_COUNT; ++v) {
        if (codes[v].length != 0) {
            set(static_cast<std::uint8_t>(v), codes[v].length, codes[v].bits);
        }
    }
}

namespace {

CODER_INLINE std::uint8_t* put_grouped(const CodeTable& table, const std::uint8_t* form,
                                       std::size_t count, BitState& state, std::uint8_t* out) {
    switch (table.group_codes()) {
    case 7:
        return put_fast<7>(table, form, count, state, out);
    case 6:
        return put_fast<6>(table, form, count, state, out);
    case 5:
        return put_fast<5>(table, form, count, state, out);
    case 4:
        return put_fast<4>(table, form, count, state, out);
    case 3:
        return put_fast<3>(table, form, count, state, out);
    case 2:
        return put_fast<2>(table, form, count, state, out);
    case 1:
        break;
    default:
        return put_slowly(table, form, count, state, out);
    }
    return put_fast<1>(table, form, count, state, out);
}

#if defined(CODER_BMI2)
__attribute__((target("bmi2"))) std::uint8_t* put_grouped_bmi2(const CodeTable& table,
                                                               const std::uint8_t* form,
                                                               std::size_t count, BitState& state,
                                                               std::uint8_t* out) {
    return put_grouped(table, form, count, state, out);
}
#endif

} // namespace

std::uint8_t* put_codes(const CodeTable& table, const std::uint8_t* form, std::size_t count,
                        BitState& state, std::uint8_t* out) {
    if (table.bytewise() && state.pending == 0) {
        // Every code is one whole byte: the packed bytes are the form's bytes
        // looked up one by one.
        const std::uint8_t* byte_codes = table.byte_codes();
        std::size_t i = 0;
        for (; i + 8 <= count; i += 8) {
            std::uint8_t bytes[8];
            for (int k = 0; k < 8; ++k) {
                bytes[k] = byte_codes[form[i + k]];
            }
            std::memcpy(out + i, bytes, sizeof bytes);
        }
        for (; i < count; ++i) {
            out[i] = byte_codes[form[i]];
        }
        return out + count;
    }
#if defined(CODER_BMI2)
    static const bool bmi2 = cpu_has_bmi2();
    if (bmi2) {
        return put_grouped_bmi2(table, form, count, state, out);
    }
#endif
    return put_grouped(table, form, count, state, out);
}

} // namespace core
} // namespace tarven
