#include "transform.h"

#include "cpu.h"
#include "glyph_grammar.h"
#include "layout.h"

#include <cstring>
#include <new>
#include <string>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TRANSFORM_SSE2 1
#endif

namespace tarven {
namespace core {
namespace {

const char* const MODULE_NAME = "TARVEN";

// ---- LINEAR_OUTLINE ------------------------------------------------------

// The signed 16-bit little-endian number at `at`: one load where the machine
// is little-endian.
inline int signed_16_at(const std::uint8_t* at) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::int16_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
#else
    return static_cast<std::int16_t>(at[0] | at[1] << 8);
#endif
}

#if defined(TRANSFORM_SSE2)
// Sixteen bytes a step, from offset 2 to the last whole step; the x and y
// sizes alternate in the lanes as x and y bytes do. Answers where the plain
// loop goes on.
int delta_all_sse2(const std::uint8_t* raw, int length, std::uint8_t* out, std::uint8_t size_x,
                   std::uint8_t size_y) {
    const __m128i sizes = _mm_set1_epi16(static_cast<short>(size_x | size_y << 8));
    const __m128i zero = _mm_setzero_si128();
    int i = 2;
    for (; i + 16 <= length; i += 16) {
        const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + i));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + i - 2));
        // The byte before is the larger one where it still exceeds this one
        // after a subtraction that stops at zero.
        const __m128i wrap =
            _mm_andnot_si128(_mm_cmpeq_epi8(_mm_subs_epu8(before, now), zero), sizes);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_add_epi8(_mm_sub_epi8(now, before), wrap));
    }
    return i;
}
#endif

// Every byte from offset 2 on as if it were a coordinate after the one two
// bytes before it: x bytes stand at even offsets, y bytes at odd ones in
// every polyline, since counts and points are 2 bytes each. The walk then
// puts back what stays absolute.
void delta_all(const std::uint8_t* raw, int length, std::uint8_t* out, int width, int height) {
    const auto size_x = static_cast<std::uint8_t>(width);
    const auto size_y = static_cast<std::uint8_t>(height);
    int i = 2;
#if defined(TRANSFORM_SSE2)
    static const bool sse2 = cpu_has_sse2();
    if (sse2) {
        i = delta_all_sse2(raw, length, out, size_x, size_y);
    }
#endif
    for (; i + 1 < length; i += 2) {
        const std::uint8_t x = raw[i];
        const std::uint8_t px = raw[i - 2];
        const std::uint8_t y = raw[i + 1];
        const std::uint8_t py = raw[i - 1];
        out[i] = static_cast<std::uint8_t>(x - px + (x < px ? size_x : 0));
        out[i + 1] = static_cast<std::uint8_t>(y - py + (y < py ? size_y : 0));
    }
    if (i < length) {
        const std::uint8_t x = raw[i];
        const std::uint8_t px = raw[i - 2];
        out[i] = static_cast<std::uint8_t>(x - px + (x < px ? size_x : 0));
    }
}

// Points after the first of their polyline become differences from the point
// before them; counts, first points, a point cut short and everything from the
// terminator (or a negative count) on stay as they are.
void transform_linear(const Grid& grid, const std::uint8_t* raw, int length, std::uint8_t* out) {
    if (length > 2) {
        delta_all(raw, length, out, grid.width, grid.height);
    }
    // Whole polylines first, read without the general reader's cases; the
    // walk waits on each count for where the next one stands.
    const std::uint8_t* polyline = raw;
    const std::uint8_t* const end = raw + length;
    // The count is taken at full width, so that the step to the next count
    // is one address computation after its load.
    while (end - polyline >= 4) {
        const std::ptrdiff_t count = signed_16_at(polyline);
        if (count <= 0 || end - polyline < 2 + 2 * count) {
            break;
        }
        std::memcpy(out + (polyline - raw), polyline, 4); // the count and the first point
        polyline += 2 + 2 * count;
    }
    int at = static_cast<int>(polyline - raw);
    for (;;) {
        const PolylineItem item = read_polyline(raw, length, at);
        if (item.kind != PolylineKind::POLYLINE && item.whole_points == 0) {
            std::memcpy(out + at, raw + at, static_cast<std::size_t>(length - at));
            return;
        }
        std::memcpy(out + at, raw + at, 4); // the count and the first point
        if (item.kind == PolylineKind::CUT_SHORT) {
            const int behind = item.points_at + 2 * item.whole_points;
            std::memcpy(out + behind, raw + behind, static_cast<std::size_t>(length - behind));
            return;
        }
        at = item.next;
    }
}

// ---- CUBIC_OUTLINE -------------------------------------------------------

bool on_grid(const Grid& grid, int x, int y) {
    return x >= 0 && x < grid.width && y >= 0 && y < grid.height;
}

// The refusal of the drawing code `item` of a glyph of `length` bytes: the
// packer's report, and where the fault lies for whoever shows more.
Error cubic_refusal(const char* message, int line, const DrawingItem& item, int point, int length) {
    std::string place;
    if (point >= 0) {
        place = "point (" + std::to_string(item.x[point]) + ", " + std::to_string(item.y[point]) +
                ") of the drawing code at byte " + std::to_string(item.at);
    } else if (item.kind == DrawingKind::BAD_CODE) {
        place = hex_byte(item.code) + " at byte " + std::to_string(item.at) + " is no drawing code";
    } else if (item.at >= length) {
        place = "no END_GLYPH within its " + count_of(length, "byte", "bytes");
    } else {
        place = "the drawing code at byte " + std::to_string(item.at) +
                " is cut short by the glyph's end";
    }
    return Error{ErrorKind::BAD_GLYPH, std::string(message) + ": " + place,
                 Report{message, MODULE_NAME, line}};
}

#if defined(TRANSFORM_SSE2)

// The on-grid mask bits that a LINE_TO's or CURVE_TO's points do not own,
// by code byte: with the mask of a code whose points lie on the grid they
// make all ones. Every other byte has all bits but one that the mask never
// has, so that one test sends it out of the walk's inner loop.
struct PointMasks {
    std::uint32_t unchecked[256];
    constexpr PointMasks() : unchecked() {
        for (std::uint32_t& mask : unchecked) {
            mask = ~(1u << 16);
        }
        unchecked[LINE_TO] = ~0xFu;
        unchecked[CURVE_TO] = ~0xFFFu;
    }
};
constexpr PointMasks POINT_MASKS{};

// The grid's bounds and sizes for the six coordinates of a code's points.
struct PointLanes {
    __m128i last_on_grid; // width - 1, height - 1, ...
    __m128i sizes;        // width, height, ...

    explicit PointLanes(const Grid& grid) {
        const auto w = static_cast<short>(grid.width);
        const auto h = static_cast<short>(grid.height);
        last_on_grid = _mm_setr_epi16(static_cast<short>(w - 1), static_cast<short>(h - 1),
                                      static_cast<short>(w - 1), static_cast<short>(h - 1),
                                      static_cast<short>(w - 1), static_cast<short>(h - 1), 0, 0);
        sizes = _mm_setr_epi16(w, h, w, h, w, h, 0, 0);
    }
};

// Bytes a code may need from its first byte on: the code, and 16 bytes of
// points of which up to 12 are its own.
constexpr int CODE_READ_AHEAD = 1 + 16;

inline std::uint32_t point_at(const std::uint8_t* at) {
    std::uint32_t point;
    std::memcpy(&point, at, sizeof point);
    return point;
}

// The drawing codes of the walk below while the glyph has CODE_READ_AHEAD
// bytes left and every point is on the grid, without the general reader's
// checks. LINE_TO and CURVE_TO, the bulk of a glyph, go without a branch on
// which of the two they are: each is taken as three points, its coordinates
// tested and differenced side by side, and the code byte and eight bytes of
// differences stored, of which the code's own count. Its size, 5 or 13, is
// 1 + 4 * code, as the two codes equal their points: one step that the walk
// waits on from code to code. The stores stay within the glyph's length, as
// the form never outgrows what was read. Every code with points ends with
// its last point, so the current point is the four bytes before the next
// code. Stops at END_GLYPH, at anything that needs a check, or near the
// glyph's end, and leaves the walk's state where the general reader goes on.
void cubic_fast_path_sse2(const Grid& grid, const std::uint8_t* raw, int length, std::uint8_t* out,
                          int& at_out, int& written_out, int& current_x, int& current_y) {
    if (length - at_out < CODE_READ_AHEAD) {
        return;
    }
    const PointLanes lanes(grid);
    const std::uint8_t* at = raw + at_out;
    const std::uint8_t* const last_start = raw + (length - CODE_READ_AHEAD);
    std::uint8_t* to = out + written_out;
    std::uint32_t current = static_cast<std::uint16_t>(current_x) |
                            static_cast<std::uint32_t>(static_cast<std::uint16_t>(current_y)) << 16;
    while (at <= last_start) {
        const std::size_t code = *at;
        // x1 y1 x2 y2 x3 y3 as signed 16-bit numbers; on the grid they are at
        // most the last position as unsigned ones.
        const __m128i points = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
        const auto on_grid = static_cast<std::uint32_t>(_mm_movemask_epi8(
            _mm_cmpeq_epi16(_mm_subs_epu16(points, lanes.last_on_grid), _mm_setzero_si128())));
        if ((POINT_MASKS.unchecked[code] | on_grid) == ~0u) {
            const __m128i before = _mm_or_si128(_mm_slli_si128(points, 4),
                                                _mm_cvtsi32_si128(static_cast<int>(current)));
            __m128i d = _mm_sub_epi16(points, before);
            d = _mm_add_epi16(d, _mm_and_si128(_mm_srai_epi16(d, 15), lanes.sizes));
            *to = static_cast<std::uint8_t>(code);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(to + 1), _mm_packus_epi16(d, d));
            at += 1 + 4 * code;
            to += 1 + 2 * code;
            current = point_at(at - 4);
        } else if (code == MARK) {
            *to++ = MARK;
            at += 1;
        } else if (code == MOVE_TO && (on_grid & 0xFu) == 0xFu) {
            to[0] = MOVE_TO;
            to[1] = at[1];
            to[2] = at[3];
            current = point_at(at + 1);
            at += 5;
            to += 3;
        } else {
            break;
        }
    }
    at_out = static_cast<int>(at - raw);
    written_out = static_cast<int>(to - out);
    current_x = static_cast<std::int16_t>(current & 0xFFFF);
    current_y = static_cast<std::int16_t>(current >> 16);
}

#endif

inline int coordinate_at(const std::uint8_t* at) {
    return static_cast<std::int16_t>(at[0] | at[1] << 8);
}

// On the grid: 0 <= c < size as one unsigned comparison; 1 or 0, so that
// the tests of a code's points join without a branch.
inline unsigned within(int c, int size) {
    return static_cast<unsigned>(c) < static_cast<unsigned>(size) ? 1u : 0u;
}

// The difference of two on-grid coordinates, modulo the axis size.
inline std::uint8_t grid_delta(int c, int p, int size) {
    const int d = c - p;
    return static_cast<std::uint8_t>(d + (size & -static_cast<int>(d < 0)));
}

// The drawing codes of the walk below while the longest code fits in what is
// left of the glyph and every point lies on the grid, read without the
// general reader's checks. Stops at END_GLYPH, at anything that needs a
// check, or near the glyph's end, and leaves the walk's state where the
// general reader goes on.
void cubic_fast_path_plain(const Grid& grid, const std::uint8_t* raw, int length, std::uint8_t* out,
                           int& at_out, int& written_out, int& current_x, int& current_y) {
    constexpr int LONGEST_CODE = 1 + 3 * 2 * OUTLINE_COORDINATE_SIZE;
    const int width = grid.width;
    const int height = grid.height;
    int at = at_out;
    int written = written_out;
    int cx = current_x;
    int cy = current_y;
    while (length - at >= LONGEST_CODE) {
        const std::uint8_t code = raw[at];
        if (code == LINE_TO || code == MOVE_TO) {
            const int x = coordinate_at(raw + at + 1);
            const int y = coordinate_at(raw + at + 3);
            if (!within(x, width) || !within(y, height)) {
                break;
            }
            out[written] = code;
            out[written + 1] =
                code == MOVE_TO ? static_cast<std::uint8_t>(x) : grid_delta(x, cx, width);
            out[written + 2] =
                code == MOVE_TO ? static_cast<std::uint8_t>(y) : grid_delta(y, cy, height);
            cx = x;
            cy = y;
            at += 5;
            written += 3;
        } else if (code == CURVE_TO) {
            const int x1 = coordinate_at(raw + at + 1);
            const int y1 = coordinate_at(raw + at + 3);
            const int x2 = coordinate_at(raw + at + 5);
            const int y2 = coordinate_at(raw + at + 7);
            const int x3 = coordinate_at(raw + at + 9);
            const int y3 = coordinate_at(raw + at + 11);
            if (!(within(x1, width) & within(y1, height) & within(x2, width) & within(y2, height) &
                  within(x3, width) & within(y3, height))) {
                break;
            }
            out[written] = CURVE_TO;
            out[written + 1] = grid_delta(x1, cx, width);
            out[written + 2] = grid_delta(y1, cy, height);
            out[written + 3] = grid_delta(x2, x1, width);
            out[written + 4] = grid_delta(y2, y1, height);
            out[written + 5] = grid_delta(x3, x2, width);
            out[written + 6] = grid_delta(y3, y2, height);
            cx = x3;
            cy = y3;
            at += 13;
            written += 7;
        } else if (code == MARK) {
            out[written] = MARK;
            at += 1;
            written += 1;
        } else {
            break;
        }
    }
    at_out = at;
    written_out = written;
    current_x = cx;
    current_y = cy;
}

void cubic_fast_path(const Grid& grid, const std::uint8_t* raw, int length, std::uint8_t* out,
                     int& at_out, int& written_out, int& current_x, int& current_y) {
#if defined(TRANSFORM_SSE2)
    static const bool sse2 = cpu_has_sse2();
    if (sse2) {
        cubic_fast_path_sse2(grid, raw, length, out, at_out, written_out, current_x, current_y);
        return;
    }
#endif
    cubic_fast_path_plain(grid, raw, length, out, at_out, written_out, current_x, current_y);
}

std::optional<Error> transform_cubic(const Grid& grid, const std::uint8_t* raw, int length,
                                     std::uint8_t* out, int& form_length) {
    form_length = 0;
    if (length == 0) {
        return std::nullopt; // an empty code slot
    }
    int at = 0;
    int written = 0;
    int current_x = 0;
    int current_y = 0;
    cubic_fast_path(grid, raw, length, out, at, written, current_x, current_y);
    for (;;) {
        const DrawingItem item = read_drawing_code(raw, length, at, OUTLINE_COORDINATE_SIZE);
        if (item.kind == DrawingKind::BAD_CODE) {
            return cubic_refusal("Error in the input data", 252, item, -1, length);
        }
        for (int p = 0; p < item.whole_points; ++p) {
            if (!on_grid(grid, item.x[p], item.y[p])) {
                return cubic_refusal("Coordinates out of bounds", item.code == MOVE_TO ? 238 : 246,
                                     item, p, length);
            }
        }
        if (item.kind == DrawingKind::CUT_SHORT) {
            return cubic_refusal("Error in the input data", 254, item, -1, length);
        }
        out[written++] = item.code;
        if (item.code == MOVE_TO) {
            out[written++] = static_cast<std::uint8_t>(item.x[0]);
            out[written++] = static_cast<std::uint8_t>(item.y[0]);
            current_x = item.x[0];
            current_y = item.y[0];
        } else {
            // Each point after the current one: a CURVE_TO's second point is
            // a difference from its first.
            for (int p = 0; p < item.whole_points; ++p) {
                out[written++] = delta(item.x[p], current_x, grid.width);
                out[written++] = delta(item.y[p], current_y, grid.height);
                current_x = item.x[p];
                current_y = item.y[p];
            }
        }
        if (item.kind == DrawingKind::END_GLYPH) {
            form_length = written;
            return std::nullopt;
        }
        at = item.next;
    }
}

// ---- CUBIC_OUTLINE_NEW ---------------------------------------------------

// The scramble at cycle position j: counter_a = (-j) mod 17 and counter_b =
// j mod 19, so that a glyph with index g starts at the j with j = -g mod 17
// and j = g mod 19, and each byte moves one position on. The pattern repeats
// every 17 * 19 positions.
constexpr int SCRAMBLE_CYCLE = SCRAMBLE_TABLE_A_SIZE * SCRAMBLE_TABLE_B_SIZE;

struct ScrambleKeys {
    std::uint8_t subtract[SCRAMBLE_CYCLE];  // counter_b
    std::uint8_t exclusive[SCRAMBLE_CYCLE]; // table_a[counter_a] ^ table_b[counter_b]
    std::uint8_t add[SCRAMBLE_CYCLE];       // counter_a
    int start[SCRAMBLE_CYCLE];              // cycle position of glyph index g mod 323

    constexpr ScrambleKeys() : subtract(), exclusive(), add(), start() {
        for (int j = 0; j < SCRAMBLE_CYCLE; ++j) {
            const int a = (SCRAMBLE_CYCLE - j) % SCRAMBLE_TABLE_A_SIZE;
            const int b = j % SCRAMBLE_TABLE_B_SIZE;
            subtract[j] = static_cast<std::uint8_t>(b);
            exclusive[j] = static_cast<std::uint8_t>(scramble_table_a[a] ^ scramble_table_b[b]);
            add[j] = static_cast<std::uint8_t>(a);
        }
        for (int g = 0; g < SCRAMBLE_CYCLE; ++g) {
            for (int j = 0; j < SCRAMBLE_CYCLE; ++j) {
                if ((j + g) % SCRAMBLE_TABLE_A_SIZE == 0 && (j - g) % SCRAMBLE_TABLE_B_SIZE == 0) {
                    start[g] = j;
                    break;
                }
            }
        }
    }
};
constexpr ScrambleKeys SCRAMBLE_KEYS{};

void scramble_run(const std::uint8_t* raw, int count, std::uint8_t* out, int j) {
    const std::uint8_t* subtract = SCRAMBLE_KEYS.subtract + j;
    const std::uint8_t* exclusive = SCRAMBLE_KEYS.exclusive + j;
    const std::uint8_t* add = SCRAMBLE_KEYS.add + j;
    int i = 0;
#if defined(TRANSFORM_SSE2)
    static const bool sse2 = cpu_has_sse2();
    for (; sse2 && i + 16 <= count; i += 16) {
        const auto load = [](const std::uint8_t* from) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        };
        const __m128i x =
            _mm_xor_si128(_mm_sub_epi8(load(raw + i), load(subtract + i)), load(exclusive + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_add_epi8(x, load(add + i)));
    }
#endif
    for (; i < count; ++i) {
        out[i] = static_cast<std::uint8_t>(((raw[i] - subtract[i]) ^ exclusive[i]) + add[i]);
    }
}

void transform_cubic_new(const std::uint8_t* raw, int length, std::uint8_t* out, int glyph_index) {
    int j = SCRAMBLE_KEYS.start[glyph_index % SCRAMBLE_CYCLE];
    int at = 0;
    while (at < length) {
        const int run = length - at < SCRAMBLE_CYCLE - j ? length - at : SCRAMBLE_CYCLE - j;
        scramble_run(raw + at, run, out + at, j);
        at += run;
        j = 0;
    }
}

} // namespace

std::optional<Error> transform_glyph(const Grid& grid, const std::uint8_t* raw, int length,
                                     int glyph_index, std::uint8_t* out, int& form_length) {
    // An empty glyph, whose buffers may be null pointers: an empty form.
    if (length == 0) {
        form_length = 0;
        return std::nullopt;
    }
    switch (grid.type) {
    case LINEAR_OUTLINE:
        transform_linear(grid, raw, length, out);
        break;
    case CUBIC_OUTLINE:
        return transform_cubic(grid, raw, length, out, form_length);
    case CUBIC_OUTLINE_NEW:
        transform_cubic_new(raw, length, out, glyph_index);
        break;
    }
    form_length = length;
    return std::nullopt;
}

std::uint32_t byte_sum(const std::uint8_t* bytes, std::size_t count) {
    std::uint32_t sum = 0;
    std::size_t i = 0;
#if defined(TRANSFORM_SSE2)
    static const bool sse2 = cpu_has_sse2();
    // Sixteen bytes at a time into two 64-bit sums; a glyph's bytes add up
    // to far less than 2^32.
    __m128i sums = _mm_setzero_si128();
    for (; sse2 && i + 16 <= count; i += 16) {
        const __m128i piece = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        sums = _mm_add_epi64(sums, _mm_sad_epu8(piece, _mm_setzero_si128()));
    }
    sum = static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums)) +
          static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
#endif
    for (; i < count; ++i) {
        sum += bytes[i];
    }
    return sum;
}

ByteCounter::ByteCounter(bool in_pairs, int pair_tables)
    : pair_entries_(pair_tables == 1 ? PAIR_VALUES : 2 * PAIR_VALUES),
      pairs_(in_pairs ? new (std::nothrow) std::uint32_t[pair_entries_] : nullptr) {
    clear();
}

void ByteCounter::clear() {
    if (pairs_) {
        std::memset(pairs_.get(), 0, pair_entries_ * sizeof pairs_[0]);
    }
    std::memset(singles_, 0, sizeof singles_);
}

void ByteCounter::add(const std::uint8_t* bytes, std::size_t count) {
    std::size_t i = 0;
    if (pairs_) {
        std::uint32_t* const first = pairs_.get();
        std::uint32_t* const second = first + (pair_entries_ - PAIR_VALUES);
        for (; i + 8 <= count; i += 8) {
            std::uint16_t pair[4];
            std::memcpy(pair, bytes + i, sizeof pair);
            ++first[pair[0]];
            ++second[pair[1]];
            ++first[pair[2]];
            ++second[pair[3]];
        }
    }
    for (; i < count; ++i) {
        ++singles_[bytes[i]];
    }
}

void ByteCounter::total(std::uint32_t counts[SYMBOL_COUNT]) const {
    std::memcpy(counts, singles_, sizeof singles_);
    if (!pairs_) {
        return;
    }
    // A pair's first byte stands at the lower address, whatever the
    // machine's byte order: it is the pair's value modulo 256 on a
    // little-endian machine and its value / 256 on a big-endian one, and
    // either way both of its bytes are counted.
    for (std::uint32_t entry = 0; entry < pair_entries_; ++entry) {
        const std::uint32_t pair = entry % PAIR_VALUES;
        counts[pair & 0xFF] += pairs_[entry];
        counts[pair >> 8] += pairs_[entry];
    }
}

std::optional<Error> transform_and_count(const Grid& grid, const std::uint8_t* raw, int length,
                                         int glyph_index, std::uint8_t* out, int& form_length,
                                         ByteCounter& counter, std::uint32_t& raw_checksum) {
    if (std::optional<Error> failure =
            transform_glyph(grid, raw, length, glyph_index, out, form_length)) {
        return failure;
    }
    raw_checksum += byte_sum(raw, static_cast<std::size_t>(length));
    counter.add(out, static_cast<std::size_t>(form_length));
    return std::nullopt;
}

std::optional<Error> transform_and_count(const Grid& grid, const std::uint8_t* raw, int length,
                                         int glyph_index, std::uint8_t* out, int& form_length,
                                         ByteCounter& counter, RawDigest& raw_digest) {
    if (std::optional<Error> failure =
            transform_glyph(grid, raw, length, glyph_index, out, form_length)) {
        return failure;
    }
    raw_digest.add_glyph(raw, static_cast<std::size_t>(length), glyph_index);
    counter.add(out, static_cast<std::size_t>(form_length));
    return std::nullopt;
}

} // namespace core
} // namespace tarven
