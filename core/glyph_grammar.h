// Readers of the two glyph grammars. Each reads one item at a time within a
// glyph's bytes and never past `length`; what an item means is the caller's.
//
// Polylines (LINEAR_OUTLINE): a signed 16-bit little-endian count, then
// count points of an x byte and a y byte; a count of 0 ends the glyph. An
// outline glyph and its packed-stream form have the same layout.
//
// Drawing codes (CUBIC_OUTLINE): a DrawingCode byte followed by its points,
// up to END_GLYPH. In an outline glyph a coordinate is a signed 16-bit
// little-endian number; in the packed-stream form it is one byte.
#pragma once

#include "format.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace tarven {
namespace core {

// ---- Polylines ------------------------------------------------------------

enum class PolylineKind : std::uint8_t {
    POLYLINE,       // count > 0 and all its points within the glyph
    TERMINATOR,     // a count of 0: the polylines end
    NEGATIVE_COUNT, // a count below 0: nothing of the glyph is a polyline any more
    CUT_SHORT,      // the count, or some of the points, reach past the glyph's end
};

struct PolylineItem {
    PolylineKind kind;
    int count_at;     // offset of the count
    int count;        // as read; 0 when the count itself is cut short
    int points_at;    // offset of the first point (count_at + 2)
    int whole_points; // points wholly within the glyph; count for POLYLINE
    int next;         // offset behind the item: where the next count stands
};

// The item at offset `at` (0 <= at <= length) of a polylines stream.
inline PolylineItem read_polyline(const std::uint8_t* bytes, int length, int at) {
    PolylineItem item{PolylineKind::CUT_SHORT, at, 0, at + 2, 0, length};
    if (length - at < 2) {
        item.points_at = length;
        return item;
    }
    item.count = static_cast<std::int16_t>(bytes[at] | bytes[at + 1] << 8);
    if (item.count == 0) {
        item.kind = PolylineKind::TERMINATOR;
        item.next = at + 2;
    } else if (item.count < 0) {
        item.kind = PolylineKind::NEGATIVE_COUNT;
        item.next = at + 2;
    } else if ((length - item.points_at) / 2 >= item.count) {
        item.kind = PolylineKind::POLYLINE;
        item.whole_points = item.count;
        item.next = item.points_at + 2 * item.count;
    } else {
        item.whole_points = (length - item.points_at) / 2;
    }
    return item;
}

// The same grammar fed one byte at a time, as a decoder meets the bytes of a
// packed-stream form.
class PolylineWalker {
  public:
    // Takes the next byte; false when the polylines had already ended, so
    // that the byte lies behind the terminating count.
    bool add(std::uint8_t byte) {
        if (ended_) {
            return false;
        }
        if (count_bytes_ < 2) {
            count_ = static_cast<std::uint16_t>(count_ | byte << (8 * count_bytes_));
            if (++count_bytes_ == 2) {
                const auto count = static_cast<std::int16_t>(count_);
                if (count <= 0) {
                    ended_ = true;
                } else {
                    point_bytes_left_ = 2 * static_cast<long>(count);
                }
            }
            return true;
        }
        if (--point_bytes_left_ == 0) {
            count_bytes_ = 0;
            count_ = 0;
        }
        return true;
    }
    // Takes the next `count` bytes in order, as add() one by one; returns
    // how many it took: all of them, unless the polylines end among them,
    // with the last byte of the terminating count. Point bytes are passed
    // over without a look.
    std::size_t add_all(const std::uint8_t* bytes, std::size_t count) {
        std::size_t taken = 0;
        while (taken < count && !ended_) {
            if (count_bytes_ == 2 && point_bytes_left_ > 1) {
                const std::size_t skip = std::min<std::size_t>(
                    count - taken, static_cast<std::size_t>(point_bytes_left_ - 1));
                point_bytes_left_ -= static_cast<long>(skip);
                taken += skip;
                continue;
            }
            add(bytes[taken++]);
        }
        return taken;
    }
    // A count of 0 or below has been read.
    bool ended() const { return ended_; }

  private:
    bool ended_ = false;
    int count_bytes_ = 0;
    std::uint16_t count_ = 0;
    long point_bytes_left_ = 0;
};

// ---- Drawing codes --------------------------------------------------------

// Points that follow a drawing code: 1 for MOVE_TO and LINE_TO, 3 for
// CURVE_TO, 0 for MARK and END_GLYPH; -1 for a byte that is no drawing code.
constexpr int points_of(std::uint8_t code) {
    return code == MOVE_TO || code == LINE_TO  ? 1
           : code == CURVE_TO                  ? 3
           : code == MARK || code == END_GLYPH ? 0
                                               : -1;
}

// Bytes of one coordinate: in an outline glyph, and in a packed-stream form.
constexpr int OUTLINE_COORDINATE_SIZE = 2;
constexpr int FORM_COORDINATE_SIZE = 1;

enum class DrawingKind : std::uint8_t {
    CODE,      // MOVE_TO, LINE_TO, CURVE_TO or MARK with all its points
    END_GLYPH, // the stream ends here
    BAD_CODE,  // a byte that is no drawing code where a code belongs
    CUT_SHORT, // no code byte left, or its points reach past the glyph's end
};

struct DrawingItem {
    DrawingKind kind;
    std::uint8_t code; // the code byte; 0 when none is left
    int at;            // offset of the code byte
    int whole_points;  // points read wholly, in order; all of them for CODE
    int x[3];          // as read: signed 16-bit in an outline glyph, 0..255 in a form
    int y[3];
    int next; // offset behind the item
};

// The item at offset `at` (0 <= at <= length) of a drawing-code stream whose
// coordinates take `coordinate_size` bytes each.
inline DrawingItem read_drawing_code(const std::uint8_t* bytes, int length, int at,
                                     int coordinate_size) {
    DrawingItem item{DrawingKind::CUT_SHORT, 0, at, 0, {0, 0, 0}, {0, 0, 0}, length};
    if (at >= length) {
        return item;
    }
    item.code = bytes[at];
    const int points = points_of(item.code);
    int in = at + 1;
    item.next = in;
    if (points < 0) {
        item.kind = DrawingKind::BAD_CODE;
        return item;
    }
    const int point_size = 2 * coordinate_size;
    for (int p = 0; p < points; ++p) {
        if (length - in < point_size) {
            item.next = length;
            return item;
        }
        if (coordinate_size == OUTLINE_COORDINATE_SIZE) {
            item.x[p] = static_cast<std::int16_t>(bytes[in] | bytes[in + 1] << 8);
            item.y[p] = static_cast<std::int16_t>(bytes[in + 2] | bytes[in + 3] << 8);
        } else {
            item.x[p] = bytes[in];
            item.y[p] = bytes[in + 1];
        }
        in += point_size;
        item.whole_points = p + 1;
    }
    item.kind = item.code == END_GLYPH ? DrawingKind::END_GLYPH : DrawingKind::CODE;
    item.next = in;
    return item;
}

// The drawing codes of a packed-stream form fed one byte at a time, as a
// decoder meets them: tells when END_GLYPH stands where a code belongs. A
// byte that is no drawing code is taken as a code without points; telling
// it apart is left to whoever inverts the form.
class DrawingCodeWalker {
  public:
    void add(std::uint8_t byte) {
        if (coordinate_bytes_left_ > 0) {
            --coordinate_bytes_left_;
            return;
        }
        if (byte == END_GLYPH) {
            ended_ = true;
        }
        const int points = points_of(byte);
        coordinate_bytes_left_ = points > 0 ? 2 * FORM_COORDINATE_SIZE * points : 0;
    }
    // Takes the next `count` bytes in order, as add() one by one; returns
    // how many it took: all of them, unless END_GLYPH stands among them where
    // a code belongs, which is the last one taken. Coordinate bytes are
    // passed over without a look. PolylineWalker's loop again, on purpose: one
    // template for both decoded cubic glyphs more slowly.
    std::size_t add_all(const std::uint8_t* bytes, std::size_t count) {
        std::size_t taken = 0;
        while (taken < count && !ended_) {
            if (coordinate_bytes_left_ > 0) {
                const std::size_t skip = std::min<std::size_t>(
                    count - taken, static_cast<std::size_t>(coordinate_bytes_left_));
                coordinate_bytes_left_ -= static_cast<int>(skip);
                taken += skip;
                continue;
            }
            add(bytes[taken++]);
        }
        return taken;
    }
    bool ended() const { return ended_; }

  private:
    bool ended_ = false;
    int coordinate_bytes_left_ = 0;
};

} // namespace core
} // namespace tarven
