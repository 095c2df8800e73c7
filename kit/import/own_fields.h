// What an export carries of its source in fields of its own, so that
// `import` gives the source back: the font type, the code range, the grid,
// the units, the baseline and each glyph's shift. In a UFO as keys of the
// font's and each glyph's lib; in OpenType and TrueType as the table `Trvn`.
#pragma once

#include "font.h"
#include "library.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kit {

constexpr const char* UFO_KEY_FONT_TYPE = "org.tarven.kit.fontType";
constexpr const char* UFO_KEY_FIRST_CODE = "org.tarven.kit.firstCode";
constexpr const char* UFO_KEY_LAST_CODE = "org.tarven.kit.lastCode";
constexpr const char* UFO_KEY_GRID_WIDTH = "org.tarven.kit.gridWidth";
constexpr const char* UFO_KEY_GRID_HEIGHT = "org.tarven.kit.gridHeight";
constexpr const char* UFO_KEY_UNIT = "org.tarven.kit.unitsPerGridUnit";
constexpr const char* UFO_KEY_BASELINE = "org.tarven.kit.baseline";
constexpr const char* UFO_KEY_CODE = "org.tarven.kit.code";   // a glyph's
constexpr const char* UFO_KEY_SHIFT = "org.tarven.kit.shift"; // a glyph's
// A glyph's, true for an empty code slot: a glyph of 0 bytes.
constexpr const char* UFO_KEY_NO_BYTES = "org.tarven.kit.noBytes";
// A glyph's bytes (data), where its contours do not give them back: MARK
// codes, bytes behind its end, widened strokes, TrueType curves.
constexpr const char* UFO_KEY_BYTES = "org.tarven.kit.bytes";
// The font's layout in its file (data, as the table Trvn holds it), where
// it is not its glyphs back to back behind the pointer table.
constexpr const char* UFO_KEY_LAYOUT = "org.tarven.kit.layout";
// The font's, for a linear font: "open" (strokes as open contours) or
// "outline" (widened to closed ones).
constexpr const char* UFO_KEY_STROKES = "org.tarven.kit.strokes";

// The table `Trvn`, big-endian as every OpenType table:
//   uint16 version (1), uint16 font type, int16 first code, int16 last code,
//   uint16 grid width, uint16 grid height, uint16 units per grid unit,
//   int16 baseline, uint8 stroke form (0 none, 1 single, 2 outline, 3 open),
//   uint8 curves (0 cubic as they are, 1 quadratic approximations),
//   then for each code's glyph, first code first, int16 shift and uint8
//   flags (OWN_NO_BYTES: an empty code slot, a glyph of 0 bytes;
//   OWN_KEPT_BYTES: the glyph's bytes follow below; OWN_REVERSED or
//   OWN_REVERSED_CLOSED: the glyph's contours run the other way, see
//   reverse_contour).
// Then, where an export carries them (an older one ends here), the layout:
//   uint8 kind (OwnLayout::Kind); for GAP_AND_TRAILER uint32 length and the
//   bytes between the pointer table and the first glyph, uint32 length and
//   the bytes behind the last glyph; for WHOLE uint32 length and the file.
// And for each glyph flagged OWN_KEPT_BYTES, in code order, uint16 length
// and its bytes.
// An sfnt table's 4-byte tag from its four characters.
constexpr std::uint32_t tag_of(const char (&name)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(name[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(name[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(name[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(name[3]));
}

constexpr std::uint32_t OWN_TABLE_TAG = tag_of("Trvn");
constexpr int OWN_TABLE_HEAD_SIZE = 18;
constexpr std::uint16_t OWN_TABLE_VERSION = 1;

constexpr int OWN_GLYPH_SIZE = 3;
constexpr std::uint8_t OWN_NO_BYTES = 1;
constexpr std::uint8_t OWN_KEPT_BYTES = 2;
constexpr std::uint8_t OWN_REVERSED = 4;
constexpr std::uint8_t OWN_REVERSED_CLOSED = 8;

// What a font's file holds beyond its glyphs back to back behind the
// pointer table, so that import writes the very file again.
struct OwnLayout {
    enum Kind : std::uint8_t {
        BACK_TO_BACK = 0,    // the file write_outline_font makes
        GAP_AND_TRAILER = 1, // bytes before the first glyph, behind the last, or both
        WHOLE = 2,           // glyph data in the tables or past the end: the file itself
    };
    Kind kind = BACK_TO_BACK;
    Bytes gap;
    Bytes trailer;
    Bytes whole;
};

// The layout as the table Trvn and the UFO's lib hold it.
Bytes layout_bytes(const OwnLayout& layout);
// The layout at the start of `bytes`, and how many bytes it took; false
// where they are no layout.
bool read_layout(const std::uint8_t* bytes, std::size_t length, OwnLayout& layout,
                 std::size_t& taken);
// The layout of an outline font's file: its header's entry count, where
// its pointer table puts the first glyph and the end of the last, the
// file's size, and a reader of its bytes.
OwnLayout layout_of(int entry_count, std::uint64_t first, std::uint64_t end, std::uint64_t size,
                    const std::function<bool(std::uint64_t, std::uint8_t*, std::size_t)>& read);
// The file of `font` in `layout`.
Bytes file_in_layout(const OutlineFont& font, const OwnLayout& layout);

// Base64, as property lists hold data.
std::string base64_of(const Bytes& bytes);
std::optional<Bytes> bytes_of_base64(const std::string& text);

enum class OwnStrokes : std::uint8_t { NONE = 0, SINGLE = 1, OUTLINE = 2, OPEN = 3 };

// A point of a glyph's contour in font units (y growing upward): on the
// curve, or a control point of a cubic or a quadratic curve.
struct FontPoint {
    enum Kind : std::uint8_t { ON, CUBIC_CONTROL, QUADRATIC_CONTROL };
    long x = 0;
    long y = 0;
    Kind kind = ON;
};

using FontContour = std::vector<FontPoint>;

// A closed contour p0, x1..xm run the other way. `closed`, for contours
// that end on their start (xm = p0): p0, xm-1..x1, p0. Otherwise (the
// closing line from xm to p0 implied) p0, xm..x1, p0, the closing line
// written out so that the first segment, line or curve, comes back whole.
// restore_contour undoes either exactly.
inline void reverse_contour(FontContour& contour, bool closed) {
    if (closed && contour.size() > 2) {
        std::reverse(contour.begin() + 1, contour.end() - 1);
    } else if (!closed && contour.size() > 1) {
        std::reverse(contour.begin() + 1, contour.end());
        contour.push_back(contour.front());
    }
}

inline void restore_contour(FontContour& contour, bool closed) {
    if (closed) {
        reverse_contour(contour, true);
    } else if (contour.size() > 2) {
        contour.pop_back();
        std::reverse(contour.begin() + 1, contour.end());
    }
}

// True when every contour ends on its start point.
inline bool ends_on_start(const std::vector<FontContour>& contours) {
    return std::all_of(contours.begin(), contours.end(), [](const FontContour& c) {
        return c.empty() || (c.back().x == c.front().x && c.back().y == c.front().y &&
                             c.back().kind == FontPoint::ON);
    });
}

} // namespace kit
