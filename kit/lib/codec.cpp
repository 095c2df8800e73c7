#include "codec.h"
#include "forms.h"
#include "glyph_grammar.h"
#include "layout.h"

#include <algorithm>
#include <cstring>
#include <string>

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

namespace kit {
namespace {

constexpr std::size_t MAX_FORM = tarven::GLYPH_BUFFER_SIZE;

Error glyph_error(const std::string& message) {
    return Error{ErrorKind::BAD_GLYPH, message};
}

// Why a glyph's bits did not read as a form.
enum class Fault {
    END,             // no bits left where a code belongs
    INSIDE_CODE,     // the bits end inside a code
    TOO_LONG,        // the form would grow past 16384 bytes
    NO_END_GLYPH,    // CUBIC_OUTLINE: the bits end before END_GLYPH
    FILLER_TOO_LONG, // CUBIC_OUTLINE: 8 or more bits behind END_GLYPH
    FILLER_NOT_ZERO, // CUBIC_OUTLINE: filler bits behind END_GLYPH that are not 0
};

// Decodes codes into a form of at most 16384 bytes. The text of a fault is
// made only once one is met.
class FormReader {
  public:
    // `out` has room for MAX_FORM bytes.
    FormReader(const Decoder& decoder, const GlyphBits& bits, Bytes& form, std::uint8_t* out)
        : decoder_(decoder), bits_{bits.data.data(), 0, bits.bit_count()}, form_(form), out_(out) {
        const std::uint64_t loaded = (bits.data.size() - Decoder::PADDING) * 8;
        const std::uint64_t usable = std::min(loaded, bits.bit_count());
        run_stop_ = usable >= 64 ? usable - 64 : 0;
        runs_ = usable >= 64;
    }
    // Codes read by table runs, far from the end of the bits; 0 when none
    // can be read that way: near the end, or before a long code.
    bool runnable() const {
        return runs_ && bits_.position <= run_stop_ && size_ + Decoder::RUN_ROOM <= MAX_FORM;
    }
    std::size_t run() {
        if (!runnable()) {
            return 0;
        }
        const std::size_t count =
            decoder_.read_run(bits_, run_stop_, out_ + size_, MAX_FORM - size_);
        size_ += count;
        return count;
    }
    // No more runs for this glyph.
    void stop_runs() { runs_ = false; }
    const std::uint8_t* form() const { return out_; }
    // One more code into the form; false, with the fault kept, when there is
    // none.
    bool next(std::uint8_t& symbol) {
        const Decoder::Status status = decoder_.read(bits_, symbol);
        if (status != Decoder::Status::SYMBOL) {
            fault_ = status == Decoder::Status::END ? Fault::END : Fault::INSIDE_CODE;
            return false;
        }
        if (size_ == MAX_FORM) {
            fault_ = Fault::TOO_LONG;
            return false;
        }
        out_[size_++] = symbol;
        return true;
    }
    // Reads codes up to the first clean end.
    bool to_clean_end() {
        while (run() > 0) {
        }
        Decoder::Cursor bits = bits_;
        std::size_t size = size_;
        bool ended = true;
        for (;;) {
            if (runs_ && bits.position <= run_stop_ && size + Decoder::RUN_ROOM <= MAX_FORM) {
                const std::size_t count =
                    decoder_.read_run(bits, run_stop_, out_ + size, MAX_FORM - size);
                size += count;
                if (count > 0) {
                    continue;
                }
            }
            if (bits.left() < 8 && bits.clean_end()) {
                break;
            }
            std::uint8_t symbol = 0;
            const Decoder::Status status = decoder_.read(bits, symbol);
            if (status != Decoder::Status::SYMBOL) {
                fault_ = status == Decoder::Status::END ? Fault::END : Fault::INSIDE_CODE;
                ended = false;
                break;
            }
            if (size == MAX_FORM) {
                fault_ = Fault::TOO_LONG;
                ended = false;
                break;
            }
            out_[size++] = symbol;
        }
        bits_ = bits;
        size_ = size;
        return ended;
    }
    bool fail(Fault fault) {
        fault_ = fault;
        return false;
    }
    Error error() const {
        switch (fault_) {
        case Fault::END:
            return glyph_error("the bits end after " + count_of(size_, "byte", "bytes") +
                               ", before the glyph does");
        case Fault::INSIDE_CODE:
            return glyph_error("the bits run out inside a code, after " +
                               count_of(size_, "byte", "bytes"));
        case Fault::TOO_LONG:
            return glyph_error("decodes past 16384 bytes");
        case Fault::NO_END_GLYPH:
            return glyph_error("the bits end before END_GLYPH, after " +
                               count_of(size_, "byte", "bytes"));
        case Fault::FILLER_TOO_LONG:
            return glyph_error(std::to_string(bits_.left()) +
                               " bits follow END_GLYPH, more than 7 filler bits");
        case Fault::FILLER_NOT_ZERO:
            return glyph_error("filler bits behind END_GLYPH are not 0");
        }
        return glyph_error("does not decode");
    }
    Decoder::Cursor& bits() { return bits_; }
    std::uint64_t position() const { return bits_.position; }
    std::uint64_t run_stop() const { return run_stop_; }
    std::uint8_t* out() const { return out_; }
    std::size_t size() const { return size_; }
    void rewind(std::uint64_t position, std::size_t size) {
        bits_.position = position;
        size_ = size;
    }
    void finish(DecodedGlyph& out) {
        form_.assign(out_, out_ + size_);
        out.filler_bits = static_cast<std::size_t>(bits_.left());
        out.code_bits = static_cast<std::size_t>(bits_.position);
    }

  private:
    const Decoder& decoder_;
    Decoder::Cursor bits_;
    Bytes& form_;
    // The form as it is read, left uninitialised: only what is read counts.
    std::uint8_t* out_;
    std::size_t size_ = 0;
    Fault fault_ = Fault::END;
    std::uint64_t run_stop_ = 0;
    bool runs_ = false;
};

// Where the codes of a CUBIC_OUTLINE form read so far stand: the first
// END_GLYPH where a drawing code belongs, or else the last code boundary.
struct CodeScan {
    std::size_t boundary = 0;
    bool ended = false;
};

// Bytes from a drawing code to the next, as the core's walker of drawing
// codes steps: a byte that is no drawing code counts as a code without
// points; 0 for END_GLYPH.
constexpr std::array<std::uint8_t, 256> code_steps() {
    std::array<std::uint8_t, 256> steps{};
    for (int code = 0; code < 256; ++code) {
        const int points = tarven::core::points_of(static_cast<std::uint8_t>(code));
        steps[code] = static_cast<std::uint8_t>(
            code == tarven::END_GLYPH
                ? 0
                : 1 + (points > 0 ? 2 * tarven::core::FORM_COORDINATE_SIZE * points : 0));
    }
    return steps;
}
constexpr std::array<std::uint8_t, 256> CODE_STEPS = code_steps();

// Bytes written behind a form for scan_codes: END_GLYPH wherever a walk
// that passes the form's end can land.
constexpr std::size_t SCAN_ROOM = 8;

// CodeScan of up to four forms, each followed by SCAN_ROOM bytes of room,
// side by side: each walk is a chain of loads, and the four overlap.
void scan_codes(std::size_t count, std::uint8_t* const* form, const std::size_t* size,
                CodeScan* scan) {
    static const std::uint8_t none = tarven::END_GLYPH;
    const std::uint8_t* walk[4];
    std::size_t at[4];
    std::size_t boundary[4];
    DECODER_UNROLL
    for (std::size_t j = 0; j < 4; ++j) {
        walk[j] = &none;
        if (j < count) {
            std::memset(form[j] + size[j], tarven::END_GLYPH, SCAN_ROOM);
            walk[j] = form[j];
        }
        at[j] = 0;
        boundary[j] = 0;
    }
    for (;;) {
        std::uint8_t steps[4];
        DECODER_UNROLL
        for (std::size_t j = 0; j < 4; ++j) {
            steps[j] = CODE_STEPS[walk[j][at[j]]];
        }
        if ((steps[0] | steps[1] | steps[2] | steps[3]) == 0) {
            break;
        }
        DECODER_UNROLL
        for (std::size_t j = 0; j < 4; ++j) {
            boundary[j] = steps[j] != 0 ? at[j] : boundary[j];
            at[j] += steps[j];
        }
    }
    for (std::size_t j = 0; j < count; ++j) {
        scan[j] = CodeScan{boundary[j], at[j] < size[j]};
    }
}

// CodeScan of up to four LINEAR_OUTLINE forms, each followed by SCAN_ROOM
// bytes of room, side by side: the boundary is the count of the first
// polyline that is not wholly within the form, or its end; `ended` is left
// to the walk from there.
void scan_polylines(std::size_t count, std::uint8_t* const* form, const std::size_t* size,
                    CodeScan* scan) {
    static const std::uint8_t none[2] = {0, 0};
    const std::uint8_t* walk[4];
    std::size_t end[4];
    std::size_t at[4];
    DECODER_UNROLL
    for (std::size_t j = 0; j < 4; ++j) {
        walk[j] = none;
        end[j] = 0;
        if (j < count) {
            // A count of 0 where the form ends.
            std::memset(form[j] + size[j], 0, SCAN_ROOM);
            walk[j] = form[j];
            end[j] = size[j];
        }
        at[j] = 0;
    }
    for (;;) {
        bool going = false;
        DECODER_UNROLL
        for (std::size_t j = 0; j < 4; ++j) {
            const auto points = static_cast<std::int16_t>(walk[j][at[j]] | walk[j][at[j] + 1] << 8);
            const std::size_t next = at[j] + 2 + 2 * static_cast<std::size_t>(points);
            const bool whole = (points > 0) & (next <= end[j]);
            at[j] = whole ? next : at[j];
            going |= whole;
        }
        if (!going) {
            break;
        }
    }
    for (std::size_t j = 0; j < count; ++j) {
        scan[j] = CodeScan{at[j], false};
    }
}

// CUBIC_OUTLINE: up to END_GLYPH where a drawing code belongs, as the
// core's walker of drawing codes tells.
//
// `scan`, where given, tells of the codes already read in the lanes.
bool decode_cubic(FormReader& reader, const CodeScan* scan = nullptr) {
    tarven::core::DrawingCodeWalker walk;
    std::uint8_t symbol = 0;
    // Codes already read in the lanes: from a code boundary on, the walk
    // stands where it stands after all of them.
    const std::size_t scanned = scan != nullptr ? scan->boundary : 0;
    if (scan != nullptr && scan->ended) {
        reader.stop_runs();
        reader.rewind(0, 0);
        return decode_cubic(reader);
    }
    walk.add_all(reader.form() + scanned, reader.size() - scanned);
    if (walk.ended()) {
        reader.stop_runs();
        reader.rewind(0, 0);
        return decode_cubic(reader);
    }
    while (!walk.ended() && reader.bits().left() > 0) {
        const std::size_t from = reader.size();
        if (const std::size_t count = reader.run()) {
            walk.add_all(reader.form() + from, count);
            if (walk.ended()) {
                // END_GLYPH far from the end: its place, and what follows,
                // code by code.
                reader.stop_runs();
                reader.rewind(0, 0);
                return decode_cubic(reader);
            }
            continue;
        }
        if (!reader.next(symbol)) {
            return false;
        }
        walk.add(symbol);
    }
    if (reader.size() > 0 && !walk.ended()) {
        return reader.fail(Fault::NO_END_GLYPH);
    }
    if (reader.bits().left() >= 8) {
        return reader.fail(Fault::FILLER_TOO_LONG);
    }
    if (!reader.bits().clean_end()) {
        return reader.fail(Fault::FILLER_NOT_ZERO);
    }
    return true;
}

// LINEAR_OUTLINE: polylines up to a count of 0 or less, as the core's walker
// of polylines tells, then the shortest clean reading. Where the bits end
// before that count, the shortest clean reading met on the way.
//
// `scan`, where given, tells of the codes already read in the lanes.
bool decode_linear(FormReader& reader, DecodedGlyph& out, const CodeScan* scan = nullptr) {
    tarven::core::PolylineWalker walk;
    Decoder::Cursor& bits = reader.bits();
    bool shortest_found = false;
    std::uint64_t shortest_position = 0;
    std::size_t shortest_size = 0;
    // Codes already read in the lanes: from a polyline's count on, the walk
    // stands where it stands after all of them.
    const std::size_t scanned = scan != nullptr ? scan->boundary : 0;
    std::size_t end_size = scanned + walk.add_all(reader.form() + scanned, reader.size() - scanned);
    std::uint8_t symbol = 0;
    while (!walk.ended()) {
        const std::size_t from = reader.size();
        if (const std::size_t count = reader.run()) {
            // Codes behind the terminating count belong to the form as well.
            end_size = from + walk.add_all(reader.form() + from, count);
            continue;
        }
        if (!shortest_found && bits.clean_end()) {
            shortest_found = true;
            shortest_position = bits.position;
            shortest_size = reader.size();
        }
        if (bits.left() == 0 || !reader.next(symbol)) {
            // A failed code ends the glyph only where a clean end came before.
            if (!shortest_found) {
                return false;
            }
            out.terminated = false;
            reader.rewind(shortest_position, shortest_size);
            return true;
        }
        walk.add(symbol);
        end_size = reader.size();
    }
    if (!reader.to_clean_end()) {
        return false;
    }
    out.bytes_behind_end = reader.size() - end_size;
    return true;
}

// out[i] = symbols[in[i]] for i below n, eight bytes to a load and a store.
void translate_bytes(const std::uint8_t* symbols, const std::uint8_t* in, std::size_t n,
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

// One glyph of a group in the lanes' bulk decoding: from its cursor up to
// `stop`, while its form stays within `limit` bytes.
struct Lane {
    const std::uint8_t* data;
    std::uint64_t position;
    std::uint64_t stop;
    std::uint8_t* out;
    std::size_t size;
    std::size_t limit;
};

// Bytes that one step of the lanes may write behind a form: four look-ups
// of three codes each, and the fourth byte of the last 4-byte store.
constexpr std::size_t LANE_STEP_ROOM = 16;

DECODER_INLINE void store_u32(std::uint8_t* at, std::uint32_t value) {
    std::memcpy(at, &value, sizeof value);
}

// N lanes side by side over the table of Decoder::lanes_, four look-ups of
// each in turn, every value in a variable of its own so that the N chains
// stay apart. Returns when a lane has passed its stop or its limit, or
// stands before a code longer than LANE_BITS (an entry of 0).
template <int N> DECODER_INLINE void lanes_side_by_side(const std::uint32_t* table, Lane* lane) {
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
                                                             Lane* lane) {
    lanes_side_by_side<N>(table, lane);
}

bool has_bmi2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("bmi2");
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
    translate_bytes(symbols, in + i, n - i, out + i);
}

bool has_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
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

Decoder::Decoder(const CodingTable& table) : table_(table) {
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
            const tarven::CodingTableEntry& entry = table_[node];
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
    zero_code_length_ = kit::zero_code_length(table_);
    zero_code_symbol_ = kit::zero_code_symbol(table_);
    reach_ = ((MAX_FORM + 1) * static_cast<std::size_t>(longest_code_) + 7) / 8 + 2 * PADDING;
}

void Decoder::fill(std::uint8_t node, int depth, std::uint32_t prefix) {
    const tarven::CodingTableEntry& entry = table_[node];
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
            std::size_t pending[tarven::CODING_TABLE_SIZE];
            int depth_of[tarven::CODING_TABLE_SIZE];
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
    static const bool bmi2 = has_bmi2();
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
        const tarven::CodingTableEntry& entry = table_[node];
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

std::optional<Error> Decoder::load(Source& file, const PackedFont& font, std::size_t k,
                                   GlyphBits& bits) const {
    bits.offset = font.pointers[k];
    bits.length = font.pointers[k + 1] - font.pointers[k];
    const std::size_t loaded =
        bits.length < reach_ ? static_cast<std::size_t>(bits.length) : reach_;
    bits.data.resize(loaded + PADDING);
    std::memset(bits.data.data() + loaded, 0, PADDING);
    if (loaded > 0 && !file.read(bits.offset, bits.data.data(), loaded)) {
        return Error{ErrorKind::CANNOT_READ,
                     glyph_label(static_cast<int>(k), font.header.first_code) + ": " +
                         file.failure()};
    }
    return std::nullopt;
}

namespace {

// Reads the rest of a glyph of `type` after what `reader` holds, and what
// the reading tells of its end.
std::optional<Error> finish_glyph(FormReader& reader, tarven::FontType type, const GlyphBits& bits,
                                  const Decoder& decoder, DecodedGlyph& out,
                                  const CodeScan* scan = nullptr) {
    bool decoded = false;
    switch (type) {
    case tarven::CUBIC_OUTLINE:
        decoded = decode_cubic(reader, scan);
        break;
    case tarven::LINEAR_OUTLINE:
        decoded = decode_linear(reader, out, scan);
        break;
    case tarven::CUBIC_OUTLINE_NEW:
        decoded = reader.to_clean_end();
        break;
    }
    if (!decoded) {
        return reader.error();
    }
    reader.finish(out);
    if (type == tarven::CUBIC_OUTLINE) {
        return std::nullopt;
    }
    if (out.form.empty()) {
        out.terminated = type != tarven::LINEAR_OUTLINE || bits.length == 0;
    }
    out.further_readings = static_cast<int>(out.filler_bits / decoder.zero_code_length());
    out.zero_symbol = decoder.zero_code_symbol();
    out.end_uncertain = type == tarven::LINEAR_OUTLINE ? out.bytes_behind_end > 0 || !out.terminated
                                                       : out.further_readings > 0;
    return std::nullopt;
}

} // namespace

std::optional<Error> Decoder::decode(tarven::FontType type, const GlyphBits& bits,
                                     DecodedGlyph& out) const {
    out = DecodedGlyph{std::move(out.form)};
    std::uint8_t room[MAX_FORM];
    FormReader reader(*this, bits, out.form, room);
    return finish_glyph(reader, type, bits, *this, out);
}

namespace {

// lanes_side_by_side for `count` lanes, 1 to GROUP_LANES.
void run_lanes(const std::uint32_t* table, int count, Lane* lane) {
#if defined(DECODER_BMI2)
    static const bool bmi2 = has_bmi2();
    if (bmi2) {
        switch (count) {
        case 4:
            return lanes_side_by_side_bmi2<4>(table, lane);
        case 3:
            return lanes_side_by_side_bmi2<3>(table, lane);
        case 2:
            return lanes_side_by_side_bmi2<2>(table, lane);
        default:
            return lanes_side_by_side_bmi2<1>(table, lane);
        }
    }
#endif
    switch (count) {
    case 4:
        return lanes_side_by_side<4>(table, lane);
    case 3:
        return lanes_side_by_side<3>(table, lane);
    case 2:
        return lanes_side_by_side<2>(table, lane);
    default:
        return lanes_side_by_side<1>(table, lane);
    }
}

} // namespace

void Decoder::decode_group(tarven::FontType type, std::size_t count, const GlyphBits* bits,
                           DecodedGlyph* out, std::optional<Error>* faults,
                           std::uint8_t* room) const {
    static_assert(GROUP_LANES == 4, "run_lanes takes 1 to 4 lanes");
    std::vector<FormReader> readers;
    readers.reserve(count);
    for (std::size_t j = 0; j < count; ++j) {
        out[j] = DecodedGlyph{std::move(out[j].form)};
        readers.emplace_back(*this, bits[j], out[j].form, room + j * FORM_ROOM);
    }
    if (bytewise_) {
        // Far from its end a glyph's codes are its bytes.
        for (std::size_t j = 0; j < count; ++j) {
            FormReader& reader = readers[j];
            if (!reader.runnable()) {
                continue;
            }
            const std::size_t n =
                std::min<std::size_t>(reader.run_stop() / 8, MAX_FORM - LANE_STEP_ROOM);
#if defined(DECODER_BMI2)
            static const bool avx2 = has_avx2();
            if (avx2) {
                translate_bytes_avx2(byte_symbols_.data(), bits[j].data.data(), n, reader.out());
            } else
#endif
            {
                translate_bytes(byte_symbols_.data(), bits[j].data.data(), n, reader.out());
            }
            reader.rewind(8 * static_cast<std::uint64_t>(n), n);
        }
    } else {
        // Far from their ends the glyphs go through the lanes, each lane taking
        // the next glyph as soon as its own leaves; the rest of each glyph is
        // read as decode() reads it.
        Lane lanes[GROUP_LANES];
        std::size_t glyph_of[GROUP_LANES];
        std::size_t waiting = 0;
        const auto take = [&](int lane) {
            while (waiting < count) {
                const std::size_t j = waiting++;
                const FormReader& reader = readers[j];
                if (reader.runnable() && reader.size() + LANE_STEP_ROOM <= MAX_FORM) {
                    lanes[lane] =
                        Lane{bits[j].data.data(), reader.position(), reader.run_stop(),
                             reader.out(),        reader.size(),     MAX_FORM - LANE_STEP_ROOM};
                    glyph_of[lane] = j;
                    return true;
                }
            }
            return false;
        };
        int active = 0;
        while (active < GROUP_LANES && take(active)) {
            ++active;
        }
        while (active > 0) {
            run_lanes(lanes_.data(), active, lanes);
            for (int i = 0; i < active;) {
                Lane& lane = lanes[i];
                bool goes_on = lane.position <= lane.stop && lane.size <= lane.limit;
                if (goes_on &&
                    lanes_[Decoder::bits_at(lane.data, lane.position) >> (64 - LANE_BITS)] == 0) {
                    // A long code, read alone; where it cannot be read, the rest
                    // of the glyph tells why.
                    Cursor cursor{lane.data, lane.position, bits[glyph_of[i]].bit_count()};
                    std::uint8_t symbol = 0;
                    goes_on = read(cursor, symbol) == Status::SYMBOL;
                    if (goes_on) {
                        lane.out[lane.size++] = symbol;
                        lane.position = cursor.position;
                    }
                }
                if (goes_on) {
                    ++i;
                    continue;
                }
                readers[glyph_of[i]].rewind(lane.position, lane.size);
                if (take(i)) {
                    ++i;
                } else {
                    --active;
                    lanes[i] = lanes[active];
                    glyph_of[i] = glyph_of[active];
                }
            }
        }
    }
    CodeScan scans[GlyphDecoding::GROUP];
    const bool scanned = type != tarven::CUBIC_OUTLINE_NEW && count <= GlyphDecoding::GROUP;
    if (scanned) {
        std::uint8_t* forms[GlyphDecoding::GROUP];
        std::size_t sizes[GlyphDecoding::GROUP];
        for (std::size_t j = 0; j < count; ++j) {
            forms[j] = readers[j].out();
            sizes[j] = readers[j].size();
        }
        for (std::size_t j = 0; j < count; j += 4) {
            const std::size_t four = std::min<std::size_t>(4, count - j);
            if (type == tarven::CUBIC_OUTLINE) {
                scan_codes(four, forms + j, sizes + j, scans + j);
            } else {
                scan_polylines(four, forms + j, sizes + j, scans + j);
            }
        }
    }
    for (std::size_t j = 0; j < count; ++j) {
        faults[j] =
            finish_glyph(readers[j], type, bits[j], *this, out[j], scanned ? &scans[j] : nullptr);
    }
}

GlyphDecoding::GlyphDecoding(Source& file, const PackedFont& font, const Decoder& decoder)
    : file_(file), font_(font), decoder_(decoder), room_(GROUP * Decoder::FORM_ROOM) {}

std::optional<Error> GlyphDecoding::next(const DecodedGlyph*& glyph) {
    const std::size_t k = next_++;
    if (k < first_ || k >= first_ + ready_) {
        first_ = k;
        const std::size_t count = std::min(GROUP, font_.glyph_count() - k);
        std::size_t loaded = 0;
        while (loaded < count) {
            faults_[loaded] = decoder_.load(file_, font_, k + loaded, bits_[loaded]);
            if (faults_[loaded]) {
                break;
            }
            ++loaded;
        }
        decoder_.decode_group(font_.header.type, loaded, bits_, glyphs_, faults_, room_.data());
        for (std::size_t j = 0; j < loaded; ++j) {
            std::optional<Error>& fault = faults_[j];
            if (fault && fault->kind != ErrorKind::CANNOT_READ) {
                fault->message = glyph_label(static_cast<int>(k + j), font_.header.first_code) +
                                 ": " + fault->message;
            }
        }
        // A glyph that could not be read is given as its fault.
        ready_ = loaded < count ? loaded + 1 : loaded;
    }
    glyph = &glyphs_[k - first_];
    return faults_[k - first_];
}

Result<DecodedGlyph> decode_glyph(const PackedFont& font, const Bytes& file, std::size_t k) {
    const std::string label = glyph_label(static_cast<int>(k), font.header.first_code);
    if (k + 1 >= font.pointers.size() || font.pointers[k + 1] > file.size()) {
        return glyph_error(label + ": outside the file");
    }
    const Decoder decoder(font.coding_table);
    MemorySource source(file);
    GlyphBits bits;
    DecodedGlyph glyph;
    std::optional<Error> fault = decoder.load(source, font, k, bits);
    if (!fault) {
        fault = decoder.decode(font.header.type, bits, glyph);
    }
    if (fault) {
        return Error{fault->kind, label + ": " + fault->message};
    }
    return glyph;
}

Result<PackerCode> build_packer_code(const Grid& grid, std::size_t glyph_count, int first_code,
                                     const GlyphReader& read) {
    PackerCode result;
    tarven::core::ByteCounter counter;
    Bytes glyph;
    Bytes form(tarven::GLYPH_BUFFER_SIZE);
    for (std::size_t k = 0; k < glyph_count; ++k) {
        if (std::optional<Error> fault = read(k, glyph)) {
            return *fault;
        }
        const auto index = static_cast<int>(k);
        int form_length = 0;
        const bool fits = glyph.size() <= static_cast<std::size_t>(tarven::GLYPH_BUFFER_SIZE);
        if (!fits || tarven::core::transform_and_count(
                         grid, glyph.data(), static_cast<int>(glyph.size()), index, form.data(),
                         form_length, counter, result.raw_checksum)) {
            // The refusal again, to tell where it lies.
            Bytes unused;
            const std::optional<Error> fault = forward_transform(grid, glyph, index, unused);
            return Error{ErrorKind::BAD_GLYPH,
                         glyph_label(index, first_code) + ": " + (fault ? fault->message : "")};
        }
        result.form_bytes += static_cast<std::uint64_t>(form_length);
    }
    counter.total(result.counts.data());
    result.table = build_coding_table(result.counts, result.raw_checksum);
    result.coder.set_codes(assign_codes(result.table).data());
    return result;
}

void pack_form(const tarven::core::CodeTable& coder, const Bytes& form, Bytes& out) {
    const std::size_t start = out.size();
    out.resize(start + coder.room_for(form.size()));
    tarven::core::BitState state;
    std::uint8_t* end =
        tarven::core::put_codes(coder, form.data(), form.size(), state, out.data() + start);
    // Every byte value of a form the code was built from has a code.
    end = tarven::core::flush_bits(state, end);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

std::optional<Error> pack_font(const HeaderFields& header, std::size_t glyph_count,
                               const GlyphReader& read, Sink& out) {
    const Grid grid{header.type, header.width, header.height};
    Result<PackerCode> code = build_packer_code(grid, glyph_count, header.first_code, read);
    if (!code.ok()) {
        return code.error();
    }
    const PackerCode& packer = code.value();
    const int entry_count = static_cast<int>(glyph_count) + 1;
    Bytes head;
    append_header(head, tarven::PACKED_MAGIC[header.type], header.first_code, header.last_code,
                  font_of(header));
    head.resize(head.size() + static_cast<std::size_t>(tarven::POINTER_SIZE) * entry_count, 0);
    for (const tarven::CodingTableEntry& entry : packer.table) {
        head.insert(head.end(),
                    {entry.left_symbol, entry.right_symbol, entry.left_node, entry.right_node});
    }
    if (!out.write(head.data(), head.size())) {
        return Error{ErrorKind::CANNOT_WRITE, out.failure()};
    }
    Bytes pointers;
    std::uint64_t offset = head.size();
    Bytes glyph;
    Bytes form;
    Bytes packed;
    for (std::size_t k = 0; k < glyph_count; ++k) {
        if (offset > 0xFFFFFFFFu) {
            return Error{ErrorKind::BAD_GLYPH, "the packed font would pass 4 GiB"};
        }
        append_u32(pointers, static_cast<std::uint32_t>(offset));
        if (std::optional<Error> fault = read(k, glyph)) {
            return *fault;
        }
        // The first pass took every glyph, so every transform succeeds.
        forward_transform(grid, glyph, static_cast<int>(k), form);
        packed.clear();
        pack_form(packer.coder, form, packed);
        if (!out.write(packed.data(), packed.size())) {
            return Error{ErrorKind::CANNOT_WRITE, out.failure()};
        }
        offset += packed.size();
    }
    if (offset > 0xFFFFFFFFu) {
        return Error{ErrorKind::BAD_GLYPH, "the packed font would pass 4 GiB"};
    }
    append_u32(pointers, static_cast<std::uint32_t>(offset));
    if (!out.write_at(tarven::POINTER_TABLE_OFFSET, pointers.data(), pointers.size())) {
        return Error{ErrorKind::CANNOT_WRITE, out.failure()};
    }
    return std::nullopt;
}

Result<Bytes> pack_font(const OutlineFont& font) {
    const int entry_count = static_cast<int>(font.glyphs.size()) + 1;
    if (font.width <= 0 || font.width > tarven::MAX_GRID_SIZE || font.height <= 0 ||
        font.height > tarven::MAX_GRID_SIZE) {
        return Error{ErrorKind::BAD_HEADER,
                     "Unsupported input font size: " + std::to_string(font.width) + " x " +
                         std::to_string(font.height)};
    }
    if (entry_count > tarven::MAX_ENTRY_COUNT ||
        font.last_code - font.first_code + 2 != entry_count) {
        return Error{ErrorKind::BAD_HEADER, "code range " + std::to_string(font.first_code) +
                                                " to " + std::to_string(font.last_code) +
                                                " does not fit " +
                                                count_of(font.glyphs.size(), "glyph", "glyphs")};
    }
    HeaderFields header;
    header.type = font.type;
    header.first_code = font.first_code;
    header.last_code = font.last_code;
    header.width = font.width;
    header.height = font.height;
    header.entry_count = entry_count;
    MemorySink out;
    const std::optional<Error> fault = pack_font(
        header, font.glyphs.size(),
        [&font](std::size_t k, Bytes& glyph) -> std::optional<Error> {
            glyph = font.glyphs[k];
            return std::nullopt;
        },
        out);
    if (fault) {
        return *fault;
    }
    return std::move(out.bytes());
}

} // namespace kit
