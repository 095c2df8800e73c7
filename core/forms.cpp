#include "forms.h"
#include "cpu.h"
#include "glyph_grammar.h"
#include "layout.h"

#include <algorithm>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The SSE2 walks are built once more for processors with AVX2, where the
// compiler has three-operand instructions and an unsigned minimum.
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define FORMS_AVX2 1
#define FORMS_INLINE inline __attribute__((always_inline))
#else
#define FORMS_INLINE inline
#endif

namespace tarven {
namespace core {
namespace {

// The coordinate after p at difference d on an axis of s grid positions:
// p + d, less s when that reaches s.
int step(int p, int d, int s) {
    const int c = p + d;
    // A mask, not a branch: which one holds depends on the bytes.
    return c - (s & -static_cast<int>(c >= s));
}

Error glyph_error(const std::string& message) {
    return Error{ErrorKind::BAD_GLYPH, message};
}

// undelta() in two halves, to be inlined in the walk, for axes of 1 to 256
// positions. With t = p + d, two bytes can give d back: t itself, where it
// is a byte (t >= p), and t - s taken to 8 bits, where that lies below p.
// The rule's byte is t where t < s, else t - s. Where t is a byte and
// reaches s, t - s lies below p exactly when d < s, and t is taken
// otherwise; where t is no byte, only t - s can serve. So t - s is taken
// from s on where d < s and from 256 on where not: the one comparison that
// waits for p, and any bytes take the same steps.
inline int undelta_value(int p, int d, int s) {
    const int t = p + d;
    const int reach = d < s ? s : 256;
    return (t - (t >= reach ? s : 0)) & 0xFF;
}

// Where t is no byte, t - s gives d back when d < s, or when t - s is no
// byte either (its 8 bits then lie below p); where neither holds, no byte
// gives d and the rule's byte stands, inexact.
inline bool undelta_inexact(int p, int d, int s) {
    const int t = p + d;
    return (t > 255) & (d >= s) & (t < s + 256);
}

// The packer's walk over a linear form: `body(first, end)` for the points
// of each polyline with whole points, bytes [first, end), until a count of 0
// or less, a polyline that the glyph's end cuts short, or a body that gives
// false (then false).
template <typename Body> bool each_polyline(const std::uint8_t* in, int length, Body body) {
    int at = 0;
    for (;;) {
        const PolylineItem item = read_polyline(in, length, at);
        if (item.whole_points > 0) {
            const auto first = static_cast<std::size_t>(item.points_at);
            if (!body(first, first + 2 * static_cast<std::size_t>(item.whole_points))) {
                return false;
            }
        }
        if (item.kind != PolylineKind::POLYLINE) {
            return true;
        }
        at = item.next;
    }
}

// One polyline of inverse_linear_on_grid, bytes [first, end) of `in` into
// `to`, point by point from `point` on, x and y the point before it; false
// where a coordinate lies off the grid.
bool undelta_polyline_plain(const std::uint8_t* in, std::uint8_t* to, std::size_t point,
                            std::size_t end, int x, int y, int width, int height) {
    bool off_grid = false;
    for (; point < end; point += 2) {
        const int dx = in[point];
        const int dy = in[point + 1];
        off_grid |= (dx >= width) | (dy >= height);
        x += dx;
        x -= x >= width ? width : 0;
        y += dy;
        y -= y >= height ? height : 0;
        to[point] = static_cast<std::uint8_t>(x);
        to[point + 1] = static_cast<std::uint8_t>(y);
    }
    return !off_grid;
}

#if defined(__SSE2__)

// Below 2 * size in every 16-bit lane, to below size: one subtraction where
// the lane reaches it. With an unsigned minimum at hand: the smaller of the
// lane and the lane less size, which wraps around where it does not reach.
template <bool MINIMUM> FORMS_INLINE __m128i reduce_once(__m128i v, __m128i sizes, __m128i last) {
    if constexpr (MINIMUM) {
        using Lanes = std::uint16_t __attribute__((vector_size(16)));
        const auto lanes = reinterpret_cast<Lanes>(v);
        const Lanes less = lanes - reinterpret_cast<Lanes>(sizes);
        return reinterpret_cast<__m128i>(less < lanes ? less : lanes);
    } else {
        return _mm_sub_epi16(v, _mm_and_si128(_mm_cmpgt_epi16(v, last), sizes));
    }
}

// Four points' differences, each below its axis size, summed along the run
// in two steps of a scan, each sum taken modulo the axis size, and then the
// point before them added.
template <bool MINIMUM>
FORMS_INLINE __m128i undelta_four(__m128i d, __m128i before, __m128i sizes, __m128i last) {
    d = reduce_once<MINIMUM>(_mm_add_epi16(d, _mm_slli_si128(d, 4)), sizes, last);
    d = reduce_once<MINIMUM>(_mm_add_epi16(d, _mm_slli_si128(d, 8)), sizes, last);
    return reduce_once<MINIMUM>(_mm_add_epi16(d, before), sizes, last);
}

// undelta_polyline_plain four points at a time: their differences summed
// along the run in two steps of a scan, each sum taken modulo the axis size
// (on the grid every term lies below it, so one subtraction does), and only
// then the point before them added: the one step that waits from four
// points to the next. Off-grid differences are gathered and answered at the
// end, as the plain loop does. The last one to three points of a polyline
// go the same way where eight bytes can be read and written there within
// the form's `length`: behind the polyline's end the bytes of the form are
// written back unchanged.
template <bool MINIMUM>
FORMS_INLINE bool undelta_polyline_simd(const std::uint8_t* in, std::uint8_t* to, std::size_t point,
                                        std::size_t end, std::size_t length, int x, int y,
                                        int width, int height) {
    const __m128i sizes = _mm_set1_epi32(width | height << 16);
    const __m128i last = _mm_sub_epi16(sizes, _mm_set1_epi16(1));
    __m128i before = _mm_set1_epi32(x | y << 16);
    __m128i off_grid = _mm_setzero_si128();
    for (; point + 8 <= end; point += 8) {
        const __m128i d = _mm_unpacklo_epi8(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + point)), _mm_setzero_si128());
        off_grid = _mm_or_si128(off_grid, _mm_cmpgt_epi16(d, last));
        const __m128i c = undelta_four<MINIMUM>(d, before, sizes, last);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to + point), _mm_packus_epi16(c, c));
        before = _mm_shuffle_epi32(c, 0xFF);
    }
    if (point < end && point + 8 <= length) {
        const __m128i d = _mm_unpacklo_epi8(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + point)), _mm_setzero_si128());
        const __m128i inside = _mm_cmpgt_epi16(_mm_set1_epi16(static_cast<short>(end - point)),
                                               _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
        off_grid = _mm_or_si128(off_grid, _mm_and_si128(inside, _mm_cmpgt_epi16(d, last)));
        const __m128i c =
            _mm_or_si128(_mm_and_si128(inside, undelta_four<MINIMUM>(d, before, sizes, last)),
                         _mm_andnot_si128(inside, d));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to + point), _mm_packus_epi16(c, c));
        return _mm_movemask_epi8(off_grid) == 0;
    }
    const int ahead = _mm_cvtsi128_si32(before);
    // The rest of the polyline is taken back whether or not the lanes met a
    // point off the grid.
    const bool rest_on_grid =
        undelta_polyline_plain(in, to, point, end, ahead & 0xFFFF, ahead >> 16, width, height);
    return _mm_movemask_epi8(off_grid) == 0 && rest_on_grid;
}

#endif

// How the points of a polyline are taken on the way back.
enum class PolylineLanes { PLAIN, SSE2, AVX2 };

// The walk of inverse_linear_on_grid over the form's `length` bytes, in one
// piece with the loop over each polyline's points, so that nothing is set up
// again from one polyline to the next.
template <PolylineLanes LANES>
FORMS_INLINE bool polylines_on_grid(const std::uint8_t* in, std::uint8_t* to, int length, int width,
                                    int height) {
    int at = 0;
    for (;;) {
        const PolylineItem item = read_polyline(in, length, at);
        if (item.whole_points > 0) {
            const auto first = static_cast<std::size_t>(item.points_at);
            const std::size_t end = first + 2 * static_cast<std::size_t>(item.whole_points);
            const int x = in[first];
            const int y = in[first + 1];
            if ((x >= width) | (y >= height)) {
                return false;
            }
            bool on_grid = false;
#if defined(__SSE2__)
            if constexpr (LANES != PolylineLanes::PLAIN) {
                on_grid = undelta_polyline_simd<LANES == PolylineLanes::AVX2>(
                    in, to, first + 2, end, static_cast<std::size_t>(length), x, y, width, height);
            } else
#endif
            {
                on_grid = undelta_polyline_plain(in, to, first + 2, end, x, y, width, height);
            }
            if (!on_grid) {
                return false;
            }
        }
        if (item.kind != PolylineKind::POLYLINE) {
            return true;
        }
        at = item.next;
    }
}

bool polylines_on_grid_plain(const std::uint8_t* in, std::uint8_t* to, int length, int width,
                             int height) {
    return polylines_on_grid<PolylineLanes::PLAIN>(in, to, length, width, height);
}

#if defined(__SSE2__)
bool polylines_on_grid_sse2(const std::uint8_t* in, std::uint8_t* to, int length, int width,
                            int height) {
    return polylines_on_grid<PolylineLanes::SSE2>(in, to, length, width, height);
}
#endif

#if defined(FORMS_AVX2)
__attribute__((target("avx2"))) bool polylines_on_grid_avx2(const std::uint8_t* in,
                                                            std::uint8_t* to, int length, int width,
                                                            int height) {
    return polylines_on_grid<PolylineLanes::AVX2>(in, to, length, width, height);
}
#endif

// inverse_linear where every coordinate of the form lies on the grid, as in
// every form the packer makes of an on-grid glyph: there c = p + d, less S
// when that reaches S, is the one byte that gives d back. False, with `out`
// of no use, at the first polyline off the grid.
bool inverse_linear_on_grid(const Grid& grid, const Bytes& form, Bytes& out) {
    out = form;
    const std::uint8_t* const in = form.data();
    std::uint8_t* const to = out.data();
    const int length = static_cast<int>(form.size());
#if defined(FORMS_AVX2)
    static const bool avx2 = cpu_has_avx2();
    if (avx2) {
        return polylines_on_grid_avx2(in, to, length, grid.width, grid.height);
    }
#endif
#if defined(__SSE2__)
    static const bool sse2 = cpu_has_sse2();
    if (sse2) {
        return polylines_on_grid_sse2(in, to, length, grid.width, grid.height);
    }
#endif
    return polylines_on_grid_plain(in, to, length, grid.width, grid.height);
}

// Polylines: along the packer's walk, every difference after the first point
// of a polyline back to a coordinate. The walk stops at a count of 0 or
// less, and behind the last whole point of a polyline that the glyph's end
// cuts short; the rest stays.
void inverse_linear(const Grid& grid, const Bytes& form, InverseGlyph& result, bool quick) {
    result.off_grid = false;
    result.not_reproducible = false;
    if (quick && inverse_linear_on_grid(grid, form, result.glyph)) {
        return;
    }
    result.glyph = form;
    // Through pointers and sizes of its own: stores of bytes could be the
    // vectors' or the grid's.
    const std::uint8_t* const in = form.data();
    std::uint8_t* const to = result.glyph.data();
    const int width = grid.width;
    const int height = grid.height;
    bool exact = true;
    bool any_off_grid = false;
    each_polyline(in, static_cast<int>(form.size()), [&](std::size_t first, std::size_t end) {
        int x = in[first];
        int y = in[first + 1];
        for (std::size_t point = first + 2; point < end; point += 2) {
            x = undelta_value(x, in[point], width);
            y = undelta_value(y, in[point + 1], height);
            to[point] = static_cast<std::uint8_t>(x);
            to[point + 1] = static_cast<std::uint8_t>(y);
        }
        // The flags in a pass of their own, off the chain from one point to
        // the next: each point against the one before it.
        bool off_grid = (in[first] >= width) | (in[first + 1] >= height);
        unsigned inexact = 0; // or-ed without a branch, both tests always made
        for (std::size_t point = first + 2; point < end; point += 2) {
            const int dx = in[point];
            const int dy = in[point + 1];
            off_grid = off_grid | (dx >= width) | (dy >= height);
            inexact |= static_cast<unsigned>(undelta_inexact(to[point - 2], dx, width)) |
                       static_cast<unsigned>(undelta_inexact(to[point - 1], dy, height));
        }
        exact = exact & !inexact;
        any_off_grid = any_off_grid || off_grid;
        return true;
    });
    result.off_grid = any_off_grid;
    result.not_reproducible = !exact;
}

#if defined(__SSE2__)

// For each code byte: the bits of the on-grid test's 16-bit mask that its
// points leave unchecked, and the 16 above it, for LINE_TO and CURVE_TO;
// none for any other code, which thus never passes the test.
struct UncheckedLanes {
    std::uint32_t of[256];
    constexpr UncheckedLanes() : of() {
        for (int code = 0; code < 256; ++code) {
            of[code] = code == tarven::LINE_TO    ? 0xFFFFFFF0u
                       : code == tarven::CURVE_TO ? 0xFFFFF000u
                                                  : 0u;
        }
    }
};
constexpr UncheckedLanes UNCHECKED_LANES;

// The start of inverse_cubic_plain's walk while the longest code fits in
// what is left of the form and the outline stream stays well within its
// bound: LINE_TO and CURVE_TO go without a branch on which of the two they
// are, as the two codes equal their points. Each is read as three points,
// tested against the grid, and summed along the code before the current
// point is added, so that the walk waits on one sum and one subtraction from
// code to code; the code byte and 16 bytes of points are stored, of which the
// code's own. Stops at anything else than those codes, MOVE_TO and MARK on
// the grid, and leaves the walk's state where the plain walk goes on, which
// judges what stopped it.
template <bool MINIMUM>
FORMS_INLINE void inverse_cubic_simd(const Grid& grid, const std::uint8_t* in, std::size_t length,
                                     std::uint8_t* to, std::size_t& at_out,
                                     std::size_t& written_out, int& x_out, int& y_out) {
    // Eight bytes read behind the code byte, 13 bytes of the stream and 17
    // stored; the room for the stores is that of a form byte coming back as
    // two.
    constexpr std::size_t READ_AHEAD = 9;
    constexpr std::size_t LONGEST = 13;
    if (length < READ_AHEAD) {
        return;
    }
    const __m128i sizes = _mm_set1_epi32(grid.width | grid.height << 16);
    const __m128i last = _mm_sub_epi16(sizes, _mm_set1_epi16(1));
    const std::uint8_t* at = in + at_out;
    const std::uint8_t* const last_start = in + (length - READ_AHEAD);
    std::uint8_t* const first_out = to;
    to += written_out;
    std::uint8_t* const last_out = first_out + (tarven::GLYPH_BUFFER_SIZE - LONGEST);
    __m128i current = _mm_set1_epi32(x_out | y_out << 16);
    while (at <= last_start && to <= last_out) {
        const std::size_t code = *at;
        __m128i d = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at + 1)),
                                      _mm_setzero_si128());
        const auto on_grid =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi16(d, last))) ^ 0xFFFFu;
        if ((UNCHECKED_LANES.of[code] | on_grid) == 0xFFFFFFFFu) {
            d = reduce_once<MINIMUM>(_mm_add_epi16(d, _mm_slli_si128(d, 4)), sizes, last);
            d = reduce_once<MINIMUM>(_mm_add_epi16(d, _mm_slli_si128(d, 8)), sizes, last);
            // The code's whole step, to its last point: the first for
            // LINE_TO, the third for CURVE_TO, picked by the code itself
            // through memory (fewer steps than masks, and none of them on
            // the chain); taken before the current point is added, so that
            // the next code waits on one sum only.
            alignas(16) std::int32_t steps[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(steps), d);
            const __m128i whole = _mm_set1_epi32(steps[code - 1]);
            const __m128i points = reduce_once<MINIMUM>(_mm_add_epi16(d, current), sizes, last);
            current = reduce_once<MINIMUM>(_mm_add_epi16(whole, current), sizes, last);
            *to = static_cast<std::uint8_t>(code);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 1), points);
            at += 1 + 2 * code;
            to += 1 + 4 * code;
        } else if (code == tarven::MARK) {
            *to++ = tarven::MARK;
            at += 1;
        } else if (code == tarven::MOVE_TO && (on_grid & 0xFu) == 0xFu) {
            *to = tarven::MOVE_TO;
            current = _mm_shuffle_epi32(d, 0x00);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 1), current);
            at += 3;
            to += 5;
        } else {
            break;
        }
    }
    at_out = static_cast<std::size_t>(at - in);
    written_out = static_cast<std::size_t>(to - first_out);
    const int point = _mm_cvtsi128_si32(current);
    x_out = point & 0xFFFF;
    y_out = point >> 16;
}

void inverse_cubic_sse2(const Grid& grid, const std::uint8_t* in, std::size_t length,
                        std::uint8_t* to, std::size_t& at, std::size_t& written, int& x, int& y) {
    inverse_cubic_simd<false>(grid, in, length, to, at, written, x, y);
}

#if defined(FORMS_AVX2)
__attribute__((target("avx2"))) void inverse_cubic_avx2(const Grid& grid, const std::uint8_t* in,
                                                        std::size_t length, std::uint8_t* to,
                                                        std::size_t& at, std::size_t& written,
                                                        int& x, int& y) {
    inverse_cubic_simd<true>(grid, in, length, to, at, written, x, y);
}
#endif

#endif

// inverse_cubic of a form as the packer makes it of an on-grid glyph: every
// code a drawing code with its points on the grid, END_GLYPH last, at most
// 16384 bytes of outline stream. False, with `out` of no use, for any other
// form, which inverse_cubic reads again to tell what it holds.
bool inverse_cubic_plain(const Grid& grid, const Bytes& form, Bytes& out) {
    const std::size_t length = form.size();
    out.resize(2 * length);
    const std::uint8_t* const in = form.data();
    std::uint8_t* const to = out.data();
    const int width = grid.width;
    const int height = grid.height;
    std::size_t written = 0;
    std::size_t at = 0;
    int x = 0;
    int y = 0;
#if defined(FORMS_AVX2)
    static const bool avx2 = cpu_has_avx2();
    if (avx2) {
        inverse_cubic_avx2(grid, in, length, to, at, written, x, y);
    } else
#endif
    {
#if defined(__SSE2__)
        static const bool sse2 = cpu_has_sse2();
        if (sse2) {
            inverse_cubic_sse2(grid, in, length, to, at, written, x, y);
        }
#endif
    }
    const auto put = [&](int px, int py) {
        to[written] = static_cast<std::uint8_t>(px);
        to[written + 1] = static_cast<std::uint8_t>(px >> 8);
        to[written + 2] = static_cast<std::uint8_t>(py);
        to[written + 3] = static_cast<std::uint8_t>(py >> 8);
        written += 4;
    };
    while (at < length && written <= static_cast<std::size_t>(tarven::GLYPH_BUFFER_SIZE)) {
        const std::uint8_t code = in[at];
        const int points = points_of(code);
        if (points < 0 || length - at - 1 < 2 * static_cast<std::size_t>(points)) {
            return false;
        }
        to[written++] = code;
        if (code == tarven::END_GLYPH) {
            out.resize(written);
            return at + 1 == length;
        }
        if (code == tarven::MOVE_TO) {
            x = in[at + 1];
            y = in[at + 2];
            if ((x >= width) | (y >= height)) {
                return false;
            }
            put(x, y);
        } else {
            for (int p = 0; p < points; ++p) {
                const int dx = in[at + 1 + 2 * p];
                const int dy = in[at + 2 + 2 * p];
                if ((dx >= width) | (dy >= height)) {
                    return false;
                }
                x = step(x, dx, width);
                y = step(y, dy, height);
                put(x, y);
            }
        }
        at += 1 + 2 * static_cast<std::size_t>(points);
    }
    return false;
}

// Drawing codes: one byte per coordinate back to 16 bits, absolute after
// MOVE_TO, from the current point on after LINE_TO and CURVE_TO.
std::optional<Error> inverse_cubic(const Grid& grid, const Bytes& form, InverseGlyph& result,
                                   bool quick) {
    Bytes& out = result.glyph;
    result.off_grid = false;
    result.not_reproducible = false;
    if (quick && inverse_cubic_plain(grid, form, out)) {
        return std::nullopt;
    }
    // A form byte comes back as at most two: room for all of them.
    out.resize(2 * form.size());
    // Through a pointer of its own: stores of bytes could be the vector's.
    std::uint8_t* const to = out.data();
    std::size_t written = 0;
    const auto fail = [&out](const std::string& message) {
        out.clear();
        return glyph_error(message);
    };
    const int length = static_cast<int>(form.size());
    int current_x = 0;
    int current_y = 0;
    int at = 0;
    while (length > 0) {
        const DrawingItem item = read_drawing_code(form.data(), length, at, FORM_COORDINATE_SIZE);
        if (item.kind == DrawingKind::CUT_SHORT && item.at >= length) {
            return fail("the packed-stream form has no END_GLYPH");
        }
        if (item.kind == DrawingKind::BAD_CODE) {
            return fail("the packed-stream form holds " + hex_byte(item.code) +
                        " where a drawing code belongs, at byte " + std::to_string(item.at));
        }
        to[written++] = item.code;
        for (int p = 0; p < item.whole_points; ++p) {
            if (item.x[p] >= grid.width || item.y[p] >= grid.height) {
                return fail(std::string(item.code == tarven::MOVE_TO ? "point" : "difference") +
                            " (" + std::to_string(item.x[p]) + ", " + std::to_string(item.y[p]) +
                            ") at byte " + std::to_string(item.at) +
                            " of the packed-stream form lies off the grid");
            }
            if (item.code == tarven::MOVE_TO) {
                current_x = item.x[p];
                current_y = item.y[p];
            } else {
                current_x = step(current_x, item.x[p], grid.width);
                current_y = step(current_y, item.y[p], grid.height);
            }
            // Both 16-bit, low byte first; on the grid the high bytes are 0.
            to[written] = static_cast<std::uint8_t>(current_x);
            to[written + 1] = static_cast<std::uint8_t>(current_x >> 8);
            to[written + 2] = static_cast<std::uint8_t>(current_y);
            to[written + 3] = static_cast<std::uint8_t>(current_y >> 8);
            written += 4;
        }
        if (item.kind == DrawingKind::CUT_SHORT) {
            return fail("the packed-stream form ends inside the drawing code at byte " +
                        std::to_string(item.at));
        }
        if (written > static_cast<std::size_t>(tarven::GLYPH_BUFFER_SIZE)) {
            return fail("the outline stream grows past 16384 bytes");
        }
        if (item.kind == DrawingKind::END_GLYPH) {
            if (item.next != length) {
                return fail("the packed-stream form goes on after its END_GLYPH");
            }
            break;
        }
        at = item.next;
    }
    out.resize(written);
    return std::nullopt;
}

// The scramble's counters at every position of a glyph, laid out once so
// that a glyph is undone by plain byte arithmetic over arrays: at position
// j of the run, counter_a = -j mod 17 and counter_b = j mod 19. Glyph g
// starts its run at the one position of the 323 that holds g's counters.
class ScrambleRun {
  public:
    static constexpr int PERIOD = tarven::SCRAMBLE_TABLE_A_SIZE * tarven::SCRAMBLE_TABLE_B_SIZE;
    static constexpr std::size_t LENGTH = PERIOD + tarven::GLYPH_BUFFER_SIZE;

    ScrambleRun() {
        for (std::size_t j = 0; j < LENGTH; ++j) {
            const int a = static_cast<int>(
                (tarven::SCRAMBLE_TABLE_A_SIZE - j % tarven::SCRAMBLE_TABLE_A_SIZE) %
                tarven::SCRAMBLE_TABLE_A_SIZE);
            const int b = static_cast<int>(j % tarven::SCRAMBLE_TABLE_B_SIZE);
            counter_a_[j] = static_cast<std::uint8_t>(a);
            counter_b_[j] = static_cast<std::uint8_t>(b);
            mask_[j] = tarven::scramble_table_a[a] ^ tarven::scramble_table_b[b];
        }
        for (int j = 0; j < PERIOD; ++j) {
            // The glyph index, modulo 323, whose counters start at j: one
            // with counter_b's remainder whose remainder by 17 fits too.
            for (int g = counter_b_[j]; g < PERIOD; g += tarven::SCRAMBLE_TABLE_B_SIZE) {
                if (g % tarven::SCRAMBLE_TABLE_A_SIZE == counter_a_[j]) {
                    start_[g] = static_cast<std::uint16_t>(j);
                }
            }
        }
    }
    void undo(int glyph_index, const std::uint8_t* in, std::size_t size, std::uint8_t* out) const {
#if defined(__SSE2__)
        static const bool sse2 = cpu_has_sse2();
#endif
        std::size_t at = start_[glyph_index % PERIOD];
        while (size > 0) {
            const std::size_t piece = std::min<std::size_t>(size, tarven::GLYPH_BUFFER_SIZE);
            const std::uint8_t* const a = counter_a_ + at;
            const std::uint8_t* const mask = mask_ + at;
            const std::uint8_t* const b = counter_b_ + at;
            std::size_t i = 0;
#if defined(__SSE2__)
            for (; sse2 && i + 16 <= piece; i += 16) {
                const auto load = [](const std::uint8_t* from) {
                    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
                };
                const __m128i x =
                    _mm_xor_si128(_mm_sub_epi8(load(in + i), load(a + i)), load(mask + i));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_add_epi8(x, load(b + i)));
            }
#endif
            // Eight bytes at a time, each byte's difference and sum kept
            // from carrying into the next.
            constexpr std::uint64_t HIGH = 0x8080808080808080u;
            for (; i + 8 <= piece; i += 8) {
                std::uint64_t x = 0;
                std::uint64_t y = 0;
                std::uint64_t m = 0;
                std::uint64_t z = 0;
                std::memcpy(&x, in + i, 8);
                std::memcpy(&y, a + i, 8);
                std::memcpy(&m, mask + i, 8);
                std::memcpy(&z, b + i, 8);
                x = (((x | HIGH) - (y & ~HIGH)) ^ ((x ^ ~y) & HIGH)) ^ m;
                x = ((x & ~HIGH) + (z & ~HIGH)) ^ ((x ^ z) & HIGH);
                std::memcpy(out + i, &x, 8);
            }
            for (; i < piece; ++i) {
                out[i] = static_cast<std::uint8_t>(((in[i] - a[i]) ^ mask[i]) + b[i]);
            }
            in += piece;
            out += piece;
            size -= piece;
            at = (at + piece) % PERIOD;
        }
    }

  private:
    std::uint8_t counter_a_[LENGTH];
    std::uint8_t mask_[LENGTH];
    std::uint8_t counter_b_[LENGTH];
    std::uint16_t start_[PERIOD];
};

// The scramble undone: at position i, counter_a = (index - i) mod 17 and
// counter_b = (index + i) mod 19.
void unscramble(const Bytes& form, int glyph_index, Bytes& out, bool quick) {
    if (!quick) {
        out = form;
        int counter_a = glyph_index % tarven::SCRAMBLE_TABLE_A_SIZE;
        int counter_b = glyph_index % tarven::SCRAMBLE_TABLE_B_SIZE;
        for (std::uint8_t& b : out) {
            const std::uint8_t a = tarven::scramble_table_a[counter_a];
            const std::uint8_t t = tarven::scramble_table_b[counter_b];
            b = static_cast<std::uint8_t>((((b - counter_a) & 0xFF) ^ t ^ a) + counter_b);
            if (--counter_a < 0) {
                counter_a = tarven::SCRAMBLE_TABLE_A_SIZE - 1;
            }
            if (++counter_b == tarven::SCRAMBLE_TABLE_B_SIZE) {
                counter_b = 0;
            }
        }
        return;
    }
    static const ScrambleRun run;
    out.resize(form.size());
    if (!form.empty()) {
        run.undo(glyph_index, form.data(), form.size(), out.data());
    }
}

} // namespace

std::uint8_t undelta(int p, int d, int s, bool& exact) {
    exact = exact & !undelta_inexact(p, d, s);
    return static_cast<std::uint8_t>(undelta_value(p, d, s));
}

std::optional<Error> forward_transform(const Grid& grid, const Bytes& glyph, int glyph_index,
                                       Bytes& form) {
    if (glyph.size() > static_cast<std::size_t>(tarven::GLYPH_BUFFER_SIZE)) {
        Error error = glyph_error("Data too long !: " + std::to_string(glyph.size()) + " bytes");
        error.report = Report{"Data too long !", "TARVEN", 110};
        return error;
    }
    form.resize(glyph.size());
    int form_length = 0;
    if (std::optional<Error> failure =
            transform_glyph(grid, glyph.data(), static_cast<int>(glyph.size()), glyph_index,
                            form.data(), form_length)) {
        return failure;
    }
    form.resize(static_cast<std::size_t>(form_length));
    return std::nullopt;
}

Result<Bytes> forward_transform(const Grid& grid, const Bytes& glyph, int glyph_index) {
    Bytes form;
    if (std::optional<Error> fault = forward_transform(grid, glyph, glyph_index, form)) {
        return *fault;
    }
    return form;
}

namespace {

std::optional<Error> inverse(const Grid& grid, const Bytes& form, int glyph_index,
                             InverseGlyph& out, bool quick) {
    switch (grid.type) {
    case tarven::LINEAR_OUTLINE:
        inverse_linear(grid, form, out, quick);
        return std::nullopt;
    case tarven::CUBIC_OUTLINE:
        return inverse_cubic(grid, form, out, quick);
    case tarven::CUBIC_OUTLINE_NEW:
        unscramble(form, glyph_index, out.glyph, quick);
        out.off_grid = false;
        out.not_reproducible = false;
        return std::nullopt;
    }
    return glyph_error("unknown font type");
}

} // namespace

std::optional<Error> inverse_transform(const Grid& grid, const Bytes& form, int glyph_index,
                                       InverseGlyph& out) {
    return inverse(grid, form, glyph_index, out, true);
}

std::optional<Error> inverse_transform_by_items(const Grid& grid, const Bytes& form,
                                                int glyph_index, InverseGlyph& out) {
    return inverse(grid, form, glyph_index, out, false);
}

Result<InverseGlyph> inverse_transform(const Grid& grid, const Bytes& form, int glyph_index) {
    InverseGlyph out;
    if (std::optional<Error> fault = inverse_transform(grid, form, glyph_index, out)) {
        return *fault;
    }
    return out;
}

} // namespace core
} // namespace tarven
