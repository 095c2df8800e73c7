// OpenType fonts with CFF outlines, and TrueType fonts: the glyph data (CFF
// charstrings, or glyf) streamed glyph by glyph, the small tables after it.
// Glyph 0 is .notdef, glyph k + 1 the font's glyph k.
#include "own_fields.h"
#include "sfnt.h"
#include "sfnt_outline.h"
#include "writers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kit {

namespace {

// The widest step is from -16383 to 16383, which is 32766 and still below the signed 16-bit limit
// of 32767.
constexpr long MAX_COORDINATE = 16383; // so that every difference fits 16 bits
// hmtx would hold an unsigned 16-bit advance, but the width in a charstring is a signed number, so
// 32767 is the most that suits both.
constexpr long MAX_ADVANCE = 32767;

// ---- CFF pieces -------------------------------------------------------------

// A charstring number (Type 2): whole, -32768..32767; at most three bytes
// from `at`, returning the end.
std::uint8_t* number_at(std::uint8_t* at, long v) {
    // The first byte tells the length, and the ranges of first bytes do not meet: 32 to 246 is a
    // whole number, 247 to 250 starts a positive pair and 251 to 254 a negative one. So 0 becomes
    // 139, and 500 becomes 248, 136, since 500 - 108 = 392 = 1 * 256 + 136. The caller must have
    // three bytes free at `at`, as nothing here checks for room.
    if (v >= -107 && v <= 107) {
        *at++ = static_cast<std::uint8_t>(v + 139);
    } else if (v >= 108 && v <= 1131) {
        *at++ = static_cast<std::uint8_t>(247 + (v - 108) / 256);
        *at++ = static_cast<std::uint8_t>((v - 108) % 256);
    } else if (v >= -1131 && v <= -108) {
        *at++ = static_cast<std::uint8_t>(251 + (-v - 108) / 256);
        *at++ = static_cast<std::uint8_t>((-v - 108) % 256);
    } else {
        // The low 16 bits in two's complement, high byte first after the prefix 28: -2000 becomes
        // 28, 0xF8, 0x30. A number outside 16 bits would lose its upper part here, which the
        // limits on coordinates and advances prevent for glyphs.
        const auto u = static_cast<unsigned>(v) & 0xFFFF;
        *at++ = 28;
        *at++ = static_cast<std::uint8_t>(u >> 8);
        *at++ = static_cast<std::uint8_t>(u);
    }
    return at;
}

// The same encoding as number_at, but appended to a growing buffer. DICT integers share these
// forms with charstrings, and the Private DICT is written with it.
void put_number(Bytes& out, long v) {
    if (v >= -107 && v <= 107) {
        put_u8(out, static_cast<unsigned>(v + 139));
    } else if (v >= 108 && v <= 1131) {
        put_u8(out, static_cast<unsigned>(247 + (v - 108) / 256));
        put_u8(out, static_cast<unsigned>((v - 108) % 256));
    } else if (v >= -1131 && v <= -108) {
        // The magnitude is stored less 108, so -300 becomes 251, 192: 300 - 108 = 192 leaves
        // nothing for the first byte.
        put_u8(out, static_cast<unsigned>(251 + (-v - 108) / 256));
        put_u8(out, static_cast<unsigned>((-v - 108) % 256));
    } else {
        put_u8(out, 28);
        put_i16(out, v);
    }
}

// A DICT integer of five bytes, so that it can be filled in later.
void put_dict_long(Bytes& out, long v) {
    // Prefix 29 and four bytes, high byte first, even for small numbers. The constant length lets
    // cff_head measure the Top DICT before its offsets are known, and lets finish overwrite the
    // font's box in place.
    put_u8(out, 29);
    put_u32(out, static_cast<std::uint32_t>(v));
}

// A DICT real number, as decimal nibbles.
void put_dict_real(Bytes& out, double v) {
    char text[32];
    // The number goes through its decimal text, one nibble a character: 0.001 gives 0, A, 0, 0, 1
    // and the end mark F, hence the bytes 30, 0x0A, 0x00, 0x1F.
    std::snprintf(text, sizeof text, "%.10g", v);
    std::vector<unsigned> nibbles;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c >= '0' && *c <= '9') {
            nibbles.push_back(static_cast<unsigned>(*c - '0'));
        } else if (*c == '.') {
            nibbles.push_back(0xA);
        } else if (*c == '-') {
            nibbles.push_back(0xE);
        } else if (*c == 'e' && c[1] == '-') {
            // The exponent's mark and its minus sign share one nibble, so the sign is stepped over
            // here; otherwise it would be written again as the minus of a number.
            nibbles.push_back(0xC);
            ++c;
        } else if (*c == 'e') {
            nibbles.push_back(0xB);
            c += c[1] == '+' ? 1 : 0;
        }
    }
    // F ends the number. A second F fills the last byte when the count is odd, so that the loop
    // below can take nibbles in pairs without reading past the end.
    nibbles.push_back(0xF);
    if (nibbles.size() % 2 != 0) {
        nibbles.push_back(0xF);
    }
    put_u8(out, 30);
    for (std::size_t i = 0; i < nibbles.size(); i += 2) {
        put_u8(out, nibbles[i] << 4 | nibbles[i + 1]);
    }
}

// An INDEX of the given items, with the smallest offset size.
Bytes cff_index(const std::vector<std::string>& items) {
    Bytes out;
    put_u16(out, static_cast<unsigned>(items.size()));
    // An empty INDEX is its zero count alone, two bytes without an offset size or offsets. The
    // global subroutines are written this way.
    if (items.empty()) {
        return out;
    }
    // INDEX offsets count from 1, so the last one is the data's length plus 1, and that value
    // decides the offset size. Items of 254 bytes together still take one-byte offsets, while 255
    // bytes reach offset 256 and need two.
    std::uint64_t total = 1;
    for (const std::string& item : items) {
        total += item.size();
    }
    const unsigned size = total <= 0xFF ? 1 : total <= 0xFFFF ? 2 : total <= 0xFFFFFF ? 3 : 4;
    put_u8(out, size);
    std::uint64_t offset = 1;
    auto put_offset = [&](std::uint64_t value) {
        for (unsigned i = size; i-- > 0;) {
            out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    };
    // One more offset is written than there are items: the first is 1, and each later one marks
    // the end of an item and the start of the next. Items of 3 and 5 bytes give 1, 4, 9.
    put_offset(offset);
    for (const std::string& item : items) {
        offset += item.size();
        put_offset(offset);
    }
    for (const std::string& item : items) {
        out.insert(out.end(), item.begin(), item.end());
    }
    return out;
}

// Operator numbers of the Type 2 charstring format; each fits the single byte that charstring
// writes for it.
enum CharstringOperator : unsigned { RLINETO = 5, RRCURVETO = 8, ENDCHAR = 14, RMOVETO = 21 };

// The charstring of one glyph: its width, then its contours by rmoveto,
// rlineto and rrcurveto, at most 48 numbers to an operator.
Bytes charstring(long width, const std::vector<FontContour>& contours) {
    // The count sizes the buffer, since number_at writes through a bare pointer. A point costs two
    // numbers of up to three bytes and at most one operator, hence 7 bytes; the constant 8 covers
    // the width and the final endchar.
    std::size_t points = 0;
    for (const FontContour& contour : contours) {
        points += contour.size();
    }
    // At most three bytes a number and an operator a point, written in
    // place and cut to size at the end.
    Bytes out(8 + 7 * points + 2 * contours.size());
    // The width is an extra number before the first operator's own, be that rmoveto or, in a glyph
    // without contours, endchar. cff_head sets nominalWidthX to 0, so the advance is stored as it
    // is, with no difference to take.
    std::uint8_t* at = number_at(out.data(), width);
    long x = 0;
    long y = 0;
    // Writes a point as its step from the one before and moves the current position there. The
    // position carries over between contours, so a contour's rmoveto starts from the last point of
    // the contour before it, not from the origin.
    auto delta = [&](const FontPoint& p) {
        at = number_at(at, p.x - x);
        at = number_at(at, p.y - y);
        x = p.x;
        y = p.y;
    };
    for (const FontContour& contour : contours) {
        // A contour needs at least one point here. No line back to the start is written, because
        // the format closes a contour at the next rmoveto or at endchar.
        delta(contour[0]);
        *at++ = RMOVETO;
        std::size_t i = 1;
        while (i < contour.size()) {
            // Point i is the first of a segment: either the end of a line, or the first control
            // point of a cubic, whose second control and end follow directly.
            const bool curve = contour[i].kind == FontPoint::CUBIC_CONTROL;
            const std::size_t step = curve ? 3 : 1;
            int batched = 0;
            // A batch ends where lines change to curves or back, and at the operand limit: 24
            // lines of two numbers or 8 curves of six make 48. A run of 30 lines thus becomes one
            // rlineto of 24 and one of 6.
            while (i < contour.size() && (contour[i].kind == FontPoint::CUBIC_CONTROL) == curve &&
                   batched < (curve ? 8 : 24)) {
                // A curve takes three points without testing for the contour's end, so controls
                // must come as two followed by an end point. A contour that stopped after a
                // control would be read past its end.
                for (std::size_t k = 0; k < step; ++k) {
                    delta(contour[i + k]);
                }
                i += step;
                ++batched;
            }
            *at++ = curve ? RRCURVETO : RLINETO;
        }
    }
    *at++ = ENDCHAR;
    // The buffer was sized for the longest numbers, so the unused tail is dropped; left in place
    // it would count as part of the charstring.
    out.resize(static_cast<std::size_t>(at - out.data()));
    return out;
}

// ---- TrueType pieces --------------------------------------------------------

// Flags of a glyf point.
constexpr unsigned ON_CURVE = 0x01, X_SHORT = 0x02, Y_SHORT = 0x04, X_SAME_OR_POSITIVE = 0x10,
                   Y_SAME_OR_POSITIVE = 0x20;

// A simple glyph of the glyf table, padded to four bytes; empty without
// contours.
Bytes glyf_glyph(const std::vector<FontContour>& contours, long x_min, long y_min, long x_max,
                 long y_max) {
    Bytes out;
    // Returning before the header matters: without points the caller's bounds are still the
    // extremes of long that encode starts from. An empty entry also leaves two equal offsets in
    // loca, which is how a blank glyph is marked.
    if (contours.empty()) {
        return out;
    }
    std::size_t points = 0;
    for (const FontContour& contour : contours) {
        points += contour.size();
    }
    out.reserve(16 + 2 * contours.size() + 5 * points);
    put_i16(out, static_cast<long>(contours.size()));
    put_i16(out, x_min);
    put_i16(out, y_min);
    put_i16(out, x_max);
    put_i16(out, y_max);
    unsigned end = 0;
    for (const FontContour& contour : contours) {
        // The table wants the index of each contour's last point, counted through the whole glyph:
        // contours of 4 and 3 points give 3 and 6.
        end += static_cast<unsigned>(contour.size());
        put_u16(out, end - 1);
    }
    put_u16(out, 0); // no instructions
    // The format stores the flags, the x steps and the y steps as three arrays one after another,
    // so they are gathered apart and joined once the last point is done.
    Bytes flags;
    Bytes xs;
    Bytes ys;
    flags.reserve(points);
    xs.reserve(2 * points);
    ys.reserve(2 * points);
    long x = 0;
    long y = 0;
    // Encodes one step in the shortest of three forms. A zero step sets `same` and adds no byte;
    // up to 255 either way takes one byte of magnitude, with `same` now meaning positive; anything
    // larger takes two signed bytes and sets neither bit. So 20 gives both bits and the byte 20,
    // -20 the short bit alone and the same byte, and 300 two bytes.
    auto coordinate = [](long d, unsigned is_short, unsigned same, unsigned& flag, Bytes& to) {
        if (d == 0) {
            flag |= same;
        } else if (d >= -255 && d <= 255) {
            flag |= is_short | (d > 0 ? same : 0);
            put_u8(to, static_cast<unsigned>(d < 0 ? -d : d));
        } else {
            put_i16(to, d);
        }
    };
    for (const FontContour& contour : contours) {
        for (const FontPoint& p : contour) {
            // Points without the flag are the control points of quadratic curves, the only curves
            // that glyf holds.
            unsigned flag = p.kind == FontPoint::ON ? ON_CURVE : 0u;
            coordinate(p.x - x, X_SHORT, X_SAME_OR_POSITIVE, flag, xs);
            coordinate(p.y - y, Y_SHORT, Y_SAME_OR_POSITIVE, flag, ys);
            put_u8(flags, flag);
            // The position is kept from contour to contour, since the format measures the first
            // point of a contour from the last point of the one before.
            x = p.x;
            y = p.y;
        }
    }
    out.insert(out.end(), flags.begin(), flags.end());
    out.insert(out.end(), xs.begin(), xs.end());
    out.insert(out.end(), ys.begin(), ys.end());
    // Rounds up to a multiple of four with zero bytes, so 30 bytes become 32, and the next glyph
    // starts on a four-byte boundary.
    out.resize((out.size() + 3) / 4 * 4, 0);
    return out;
}

// ---- The small tables -------------------------------------------------------

// UTF-16 big-endian of UTF-8 text.
Bytes utf16_of(const std::string& text) {
    Bytes out;
    // Text that code_points_of gives no value for becomes an empty string rather than a fault.
    for (char32_t c : code_points_of(text).value_or(std::u32string())) {
        if (c > 0xFFFF) {
            // Characters past 0xFFFF become a surrogate pair. U+1F600 less 0x10000 is 0xF600; its
            // upper ten bits are 0x3D and its lower ten 0x200, which gives 0xD83D and 0xDE00.
            c -= 0x10000;
            put_u16(out, 0xD800 + static_cast<unsigned>(c >> 10));
            put_u16(out, 0xDC00 + static_cast<unsigned>(c & 0x3FF));
        } else {
            put_u16(out, static_cast<unsigned>(c));
        }
    }
    return out;
}

// Used for both the name table and the CFF Top DICT, so that the two give the same full name.
std::string full_name(const ExportFont& font) {
    return font.family + " " + font.style;
}

Bytes name_table(const ExportFont& font) {
    // Family, subfamily, unique, full, version, PostScript; the typographic
    // family and style where the four-style model's differ from them.
    std::vector<std::pair<unsigned, std::string>> names = {
        {1, font.style_family}, {2, font.style_name}, {3, "tarven-kit: " + font.postscript_name},
        {4, full_name(font)},   {5, "Version 1.000"}, {6, font.postscript_name}};
    // The typographic names are added only when they say something new. They go at the end because
    // name records must stand in ascending order of their ids.
    if (font.style_family != font.family || font.style_name != font.style) {
        names.emplace_back(16, font.family);
        names.emplace_back(17, font.style);
    }
    std::vector<Bytes> strings;
    for (const auto& name : names) {
        strings.push_back(utf16_of(name.second));
    }
    Bytes out;
    const unsigned count = static_cast<unsigned>(strings.size());
    put_u16(out, 0);
    put_u16(out, count);
    // Where the strings start: a header of 6 bytes and 12 for each record, so 78 with six names
    // and 102 with eight.
    put_u16(out, 6 + 12 * count);
    unsigned offset = 0;
    for (unsigned i = 0; i < count; ++i) {
        put_u16(out, 3);     // Windows
        put_u16(out, 1);     // Unicode BMP
        put_u16(out, 0x409); // English (United States)
        put_u16(out, names[i].first);
        put_u16(out, static_cast<unsigned>(strings[i].size()));
        // Offsets count from the start of the string area, not of the table. The strings are
        // written below in the same order as their records, which is what makes the running sum
        // right.
        put_u16(out, offset);
        offset += static_cast<unsigned>(strings[i].size());
    }
    for (const Bytes& string : strings) {
        out.insert(out.end(), string.begin(), string.end());
    }
    return out;
}

// The Unicode blocks of OS/2's ulUnicodeRange bits: first, last, bit.
struct UnicodeBlock {
    char32_t first;
    // The last character belongs to the block, so a block of one character would have `first`
    // equal to `last`.
    char32_t last;
    unsigned bit;
};
// Sorted by `first` and without overlaps, as the binary search in unicode_ranges requires; a new
// block must go in at its place. Gaps between blocks are allowed, and several blocks may share a
// bit.
constexpr UnicodeBlock UNICODE_BLOCKS[] = {
    {0x0, 0x7F, 0},          {0x80, 0xFF, 1},         {0x100, 0x17F, 2},
    {0x180, 0x24F, 3},       {0x250, 0x2AF, 4},       {0x2B0, 0x2FF, 5},
    {0x300, 0x36F, 6},       {0x370, 0x3FF, 7},       {0x400, 0x4FF, 9},
    {0x500, 0x52F, 9},       {0x530, 0x58F, 10},      {0x590, 0x5FF, 11},
    {0x600, 0x6FF, 13},      {0x700, 0x74F, 71},      {0x750, 0x77F, 13},
    {0x780, 0x7BF, 72},      {0x7C0, 0x7FF, 14},      {0x900, 0x97F, 15},
    {0x980, 0x9FF, 16},      {0xA00, 0xA7F, 17},      {0xA80, 0xAFF, 18},
    {0xB00, 0xB7F, 19},      {0xB80, 0xBFF, 20},      {0xC00, 0xC7F, 21},
    {0xC80, 0xCFF, 22},      {0xD00, 0xD7F, 23},      {0xD80, 0xDFF, 73},
    {0xE00, 0xE7F, 24},      {0xE80, 0xEFF, 25},      {0xF00, 0xFFF, 70},
    {0x1000, 0x109F, 74},    {0x10A0, 0x10FF, 26},    {0x1100, 0x11FF, 28},
    {0x1200, 0x137F, 75},    {0x1380, 0x139F, 75},    {0x13A0, 0x13FF, 76},
    {0x1400, 0x167F, 77},    {0x1680, 0x169F, 78},    {0x16A0, 0x16FF, 79},
    {0x1700, 0x171F, 84},    {0x1720, 0x173F, 84},    {0x1740, 0x175F, 84},
    {0x1760, 0x177F, 84},    {0x1780, 0x17FF, 80},    {0x1800, 0x18AF, 81},
    {0x1900, 0x194F, 93},    {0x1950, 0x197F, 94},    {0x1980, 0x19DF, 95},
    {0x19E0, 0x19FF, 80},    {0x1A00, 0x1A1F, 96},    {0x1B00, 0x1B7F, 27},
    {0x1B80, 0x1BBF, 112},   {0x1C00, 0x1C4F, 113},   {0x1C50, 0x1C7F, 114},
    {0x1D00, 0x1D7F, 4},     {0x1D80, 0x1DBF, 4},     {0x1DC0, 0x1DFF, 6},
    {0x1E00, 0x1EFF, 29},    {0x1F00, 0x1FFF, 30},    {0x2000, 0x206F, 31},
    {0x2070, 0x209F, 32},    {0x20A0, 0x20CF, 33},    {0x20D0, 0x20FF, 34},
    {0x2100, 0x214F, 35},    {0x2150, 0x218F, 36},    {0x2190, 0x21FF, 37},
    {0x2200, 0x22FF, 38},    {0x2300, 0x23FF, 39},    {0x2400, 0x243F, 40},
    {0x2440, 0x245F, 41},    {0x2460, 0x24FF, 42},    {0x2500, 0x257F, 43},
    {0x2580, 0x259F, 44},    {0x25A0, 0x25FF, 45},    {0x2600, 0x26FF, 46},
    {0x2700, 0x27BF, 47},    {0x27C0, 0x27EF, 38},    {0x27F0, 0x27FF, 37},
    {0x2800, 0x28FF, 82},    {0x2900, 0x297F, 37},    {0x2980, 0x29FF, 38},
    {0x2A00, 0x2AFF, 38},    {0x2B00, 0x2BFF, 37},    {0x2C00, 0x2C5F, 97},
    {0x2C60, 0x2C7F, 29},    {0x2C80, 0x2CFF, 8},     {0x2D00, 0x2D2F, 26},
    {0x2D30, 0x2D7F, 98},    {0x2D80, 0x2DDF, 75},    {0x2DE0, 0x2DFF, 9},
    {0x2E00, 0x2E7F, 31},    {0x2E80, 0x2EFF, 59},    {0x2F00, 0x2FDF, 59},
    {0x2FF0, 0x2FFF, 59},    {0x3000, 0x303F, 48},    {0x3040, 0x309F, 49},
    {0x30A0, 0x30FF, 50},    {0x3100, 0x312F, 51},    {0x3130, 0x318F, 52},
    {0x3190, 0x319F, 59},    {0x31A0, 0x31BF, 51},    {0x31C0, 0x31EF, 61},
    {0x31F0, 0x31FF, 50},    {0x3200, 0x32FF, 54},    {0x3300, 0x33FF, 55},
    {0x3400, 0x4DBF, 59},    {0x4DC0, 0x4DFF, 99},    {0x4E00, 0x9FFF, 59},
    {0xA000, 0xA48F, 83},    {0xA490, 0xA4CF, 83},    {0xA500, 0xA63F, 12},
    {0xA640, 0xA69F, 9},     {0xA700, 0xA71F, 5},     {0xA720, 0xA7FF, 29},
    {0xA800, 0xA82F, 100},   {0xA840, 0xA87F, 53},    {0xA880, 0xA8DF, 115},
    {0xA900, 0xA92F, 116},   {0xA930, 0xA95F, 117},   {0xAA00, 0xAA5F, 118},
    {0xAC00, 0xD7AF, 56},    {0xD800, 0xDFFF, 57},    {0xE000, 0xF8FF, 60},
    {0xF900, 0xFAFF, 61},    {0xFB00, 0xFB4F, 62},    {0xFB50, 0xFDFF, 63},
    {0xFE00, 0xFE0F, 91},    {0xFE10, 0xFE1F, 65},    {0xFE20, 0xFE2F, 64},
    {0xFE30, 0xFE4F, 65},    {0xFE50, 0xFE6F, 66},    {0xFE70, 0xFEFF, 67},
    {0xFF00, 0xFFEF, 68},    {0xFFF0, 0xFFFF, 69},    {0x10000, 0x1007F, 101},
    {0x10080, 0x100FF, 101}, {0x10100, 0x1013F, 101}, {0x10140, 0x1018F, 102},
    {0x10190, 0x101CF, 119}, {0x101D0, 0x101FF, 120}, {0x10280, 0x1029F, 121},
    {0x102A0, 0x102DF, 121}, {0x10300, 0x1032F, 85},  {0x10330, 0x1034F, 86},
    {0x10380, 0x1039F, 103}, {0x103A0, 0x103DF, 104}, {0x10400, 0x1044F, 87},
    {0x10450, 0x1047F, 105}, {0x10480, 0x104AF, 106}, {0x10800, 0x1083F, 107},
    {0x10900, 0x1091F, 58},  {0x10920, 0x1093F, 121}, {0x10A00, 0x10A5F, 108},
    {0x12000, 0x123FF, 110}, {0x12400, 0x1247F, 110}, {0x1D000, 0x1D0FF, 88},
    {0x1D100, 0x1D1FF, 88},  {0x1D200, 0x1D24F, 88},  {0x1D300, 0x1D35F, 109},
    {0x1D360, 0x1D37F, 111}, {0x1D400, 0x1D7FF, 89},  {0x1F000, 0x1F02F, 122},
    {0x1F030, 0x1F09F, 122}, {0x20000, 0x2A6DF, 59},  {0x2F800, 0x2FA1F, 61},
    {0xE0000, 0xE007F, 92},  {0xE0100, 0xE01EF, 91},  {0xF0000, 0xFFFFD, 90},
    {0x100000, 0x10FFFD, 90}};

// The ulUnicodeRange bits of the characters: a block's bit where the font
// has one of its characters, and bit 57 for any past the Basic
// Multilingual Plane.
std::array<std::uint32_t, 4> unicode_ranges(const std::vector<char32_t>& code_points) {
    std::array<std::uint32_t, 4> bits{};
    // The 128 bits lie in four words, lowest first: bit 57 is bit 25 of the second word.
    auto set = [&](unsigned bit) { bits[bit / 32] |= 1u << (bit % 32); };
    for (char32_t c : code_points) {
        // Finds the first block that starts after the character, so the one before it is the only
        // one that can hold it. The test of `last` then sorts out the gaps: 0x850 lands on the
        // block 0x7C0 to 0x7FF, lies past its end and sets no bit.
        const auto* block =
            std::upper_bound(std::begin(UNICODE_BLOCKS), std::end(UNICODE_BLOCKS), c,
                             [](char32_t point, const UnicodeBlock& b) { return point < b.first; });
        if (block != std::begin(UNICODE_BLOCKS) && c <= (block - 1)->last) {
            set((block - 1)->bit);
        }
        if (c >= 0x10000 && c < 0x110000) {
            set(57);
        }
    }
    return bits;
}

// The character map: format 4 for the Basic Multilingual Plane, and format
// 12 for all characters where some lie beyond it.
Bytes cmap_table(std::vector<std::pair<char32_t, unsigned>> map) {
    // A stretch of consecutive characters whose glyphs are consecutive too, so that one difference
    // maps the whole of it.
    struct Run {
        char32_t first;
        char32_t last;
        unsigned glyph; // of the first
    };
    // Runs grow only from ascending characters, and both formats want their ranges sorted. The map
    // need not arrive in order: character_map adds the no-break space at its end.
    std::sort(map.begin(), map.end());
    std::vector<Run> runs;
    for (const auto& [point, glyph] : map) {
        // Both the character and the glyph must follow on. The pairs 0x41 to 34, 0x42 to 35 and
        // 0x43 to 40 give two runs, 0x41 to 0x42 from glyph 34 and 0x43 alone at glyph 40.
        if (!runs.empty() && runs.back().last + 1 == point &&
            runs.back().glyph + (point - runs.back().first) == glyph) {
            runs.back().last = point;
        } else {
            runs.push_back(Run{point, point, glyph});
        }
    }
    const bool beyond = !map.empty() && map.back().first > 0xFFFF;

    Bytes format4;
    std::vector<Run> segments;
    for (const Run& run : runs) {
        // 0xFFFF is left to the closing segment, so a run that reaches or passes it is cut at
        // 0xFFFE, and a run that starts there or later has no part in format 4.
        if (run.first <= 0xFFFE) {
            segments.push_back(Run{run.first, std::min<char32_t>(run.last, 0xFFFE), run.glyph});
        }
    }
    // Format 4 must end with a segment for 0xFFFF. It also means that there is at least one
    // segment, even for a font without characters.
    segments.push_back(Run{0xFFFF, 0xFFFF, 0});
    const auto count = static_cast<unsigned>(segments.size());
    const SearchFields search = search_fields(count, 2);
    put_u16(format4, 4);
    // The subtable's length: 14 bytes of header, 2 of padding, and four arrays with two bytes for
    // each segment. Three segments make 40.
    put_u16(format4, 16 + 8 * count);
    put_u16(format4, 0);
    put_u16(format4, 2 * count);
    put_u16(format4, search.range);
    put_u16(format4, search.selector);
    put_u16(format4, search.shift);
    for (const Run& segment : segments) {
        put_u16(format4, static_cast<unsigned>(segment.last));
    }
    // The padding word that the format puts between the last characters and the first ones; the 16
    // in the length counts it.
    put_u16(format4, 0);
    for (const Run& segment : segments) {
        put_u16(format4, static_cast<unsigned>(segment.first));
    }
    for (const Run& segment : segments) {
        // The difference is added to the character modulo 65536 to give the glyph. For 0x41 at
        // glyph 34 it is 34 - 65 = -31, stored as 0xFFE1. The closing segment takes 1, so that
        // 0xFFFF wraps round to glyph 0.
        const unsigned delta =
            segment.first == 0xFFFF
                ? 1
                : (segment.glyph - static_cast<unsigned>(segment.first)) & 0xFFFF;
        put_u16(format4, delta);
    }
    // A zero range offset tells readers to use the difference alone, without a glyph array. That
    // works because glyphs are consecutive within a run.
    for (std::size_t i = 0; i < segments.size(); ++i) {
        put_u16(format4, 0);
    }

    Bytes format12;
    // Written from the uncut runs, so it repeats the characters of format 4 and adds those beyond
    // them: a reader uses one of the subtables, not both. The length is 16 bytes of header and 12
    // for each run.
    if (beyond) {
        put_u16(format12, 12);
        put_u16(format12, 0);
        put_u32(format12, static_cast<std::uint32_t>(16 + 12 * runs.size()));
        put_u32(format12, 0);
        put_u32(format12, static_cast<std::uint32_t>(runs.size()));
        for (const Run& run : runs) {
            put_u32(format12, run.first);
            put_u32(format12, run.last);
            put_u32(format12, run.glyph);
        }
    }
    Bytes out;
    const unsigned tables = beyond ? 2 : 1;
    put_u16(out, 0);
    put_u16(out, tables);
    put_u16(out, 3);
    put_u16(out, 1);
    // Subtables start behind the records: at byte 12 with one record, at 20 with two. The format
    // 12 subtable follows format 4 directly, hence its offset adds format4.size(). The records
    // stand in ascending order of encoding, 1 before 10.
    put_u32(out, 4 + 8 * tables);
    if (beyond) {
        put_u16(out, 3);
        put_u16(out, 10);
        put_u32(out, static_cast<std::uint32_t>(4 + 8 * tables + format4.size()));
    }
    out.insert(out.end(), format4.begin(), format4.end());
    out.insert(out.end(), format12.begin(), format12.end());
    return out;
}

// A glyph's program for the glyph data, with what the tables after it need
// of the glyph.
struct SfntGlyph : PreparedGlyph {
    // Kept with the program because prepare has no other way to report a fault; glyph hands it on
    // when that glyph's turn comes. With a fault set, the other fields are not to be used.
    std::optional<Error> fault;
    std::uint8_t flags = 0; // OWN_REVERSED or OWN_REVERSED_CLOSED
    Bytes data;
    long advance = 0;
    // Meaningful only when points is above zero; a blank glyph keeps the starting extremes of
    // encode here.
    long x_min = 0, y_min = 0, x_max = 0, y_max = 0;
    std::size_t points = 0;
    std::size_t contours = 0;
};

// Calls must come in the order begin, glyph for each glyph in code order, finish. begin opens the
// glyph table and writes .notdef; glyph appends one program and collects metrics, characters and
// flags; finish fills in what cff_head left zero and writes the other tables from the collected
// values. make_glyph is the part that does not depend on earlier glyphs, so prepare can run it
// ahead, while add_program must run in glyph order.
class OpentypeWriter : public FormatWriter {
  public:
    OpentypeWriter(Sink& out, bool truetype) : out_(out), truetype_(truetype) {}

    std::optional<Error> begin(const ExportFont& font) override {
        // Only the address is kept, so the font must stay alive and unmoved until finish has
        // returned.
        font_ = &font;
        // SfntFile takes the complete list before a table is written, so it must match what finish
        // writes: a table added there needs its tag here too.
        std::vector<std::uint32_t> tags = {tag_of("OS/2"), OWN_TABLE_TAG,  tag_of("cmap"),
                                           tag_of("head"), tag_of("hhea"), tag_of("hmtx"),
                                           tag_of("maxp"), tag_of("name"), tag_of("post")};
        if (truetype_) {
            tags.push_back(tag_of("glyf"));
            tags.push_back(tag_of("loca"));
        } else {
            tags.push_back(tag_of("CFF "));
        }
        file_ = std::make_unique<SfntFile>(out_, truetype_ ? 0x00010000 : tag_of("OTTO"), tags);
        if (!file_->begin()) {
            return failure();
        }
        if (!file_->start_table(truetype_ ? tag_of("glyf") : tag_of("CFF "))) {
            return failure();
        }
        // The CFF head has to come before .notdef, since the charstrings follow it in the same
        // table and data_start_ is set on the way. For TrueType data_start_ stays 0, as glyf
        // begins with the first glyph.
        if (!truetype_ && !append(cff_head())) {
            return failure();
        }
        std::optional<Error> fault = add_notdef();
        // The filler becomes glyph 1, without contours and with an advance of half the grid. It is
        // counted in glyph_total but has no entry in the own table.
        if (!fault && filler()) {
            fault = add_contours(font.placement.unit * font.placement.width / 2, {});
        }
        return fault;
    }

    std::optional<Error> glyph(const ExportGlyph& glyph) override {
        if (glyph.code_point) {
            code_points_.push_back(*glyph.code_point);
            // .notdef takes glyph 0, so the font's first glyph, index 0, becomes glyph 1.
            map_.emplace_back(*glyph.code_point, static_cast<unsigned>(glyph.index + 1));
        }
        // shifts_ and flags_ get one entry for each glyph of the font and none for .notdef, unlike
        // advances_ and lsbs_, which start with .notdef.
        shifts_.push_back(glyph.place.shift);
        flags_.push_back(static_cast<std::uint8_t>((glyph.drawing->no_bytes ? OWN_NO_BYTES : 0) |
                                                   (glyph.kept ? OWN_KEPT_BYTES : 0)));
        if (glyph.kept) {
            put_u16(kept_, static_cast<unsigned>(glyph.kept->size()));
            kept_.insert(kept_.end(), glyph.kept->begin(), glyph.kept->end());
        }
        SfntGlyph made;
        // The cast is unchecked, so `prepared` must come from the prepare of a writer of this
        // class. Without it the same make_glyph runs here, which gives the same program.
        const SfntGlyph* program = static_cast<const SfntGlyph*>(glyph.prepared);
        if (!program) {
            make_glyph(glyph, made);
            program = &made;
        }
        std::optional<Error> fault = program->fault;
        if (!fault) {
            // make_glyph is const and cannot reach flags_, so the reversal it recorded in the
            // program is merged into this glyph's entry here.
            flags_.back() |= program->flags;
            fault = add_program(*program);
        }
        if (fault) {
            fault->message = "code " + std::to_string(glyph.code) + ": " + fault->message;
            return fault;
        }
        // The contours test keeps a blank H from setting a height, as its bounds were never
        // narrowed. Without an inked H the value stays unset and os2 falls back to the grid's top.
        if (program->contours > 0 && glyph.code_point == U'H') {
            cap_height_ = program->y_max;
        }
        if (program->contours > 0 && glyph.code_point == U'x') {
            x_height_ = program->y_max;
        }
        return std::nullopt;
    }

    // Reads only font_ and truetype_ and changes no member, so glyphs may be prepared in any order
    // once begin has run. A fault is not returned here but travels in the program.
    std::unique_ptr<PreparedGlyph> prepare(const ExportGlyph& glyph) const override {
        auto program = std::make_unique<SfntGlyph>();
        make_glyph(glyph, *program);
        return program;
    }

    std::optional<Error> finish(ExportReport& report) override {
        // The closing offset, where the last glyph ends. It brings offsets_ to glyph_total() + 1
        // entries, exactly the room that cff_head reserved, and both formats need it to know the
        // last glyph's length.
        offsets_.push_back(static_cast<std::uint32_t>(file_->table_size() - data_start_));
        if (!truetype_) {
            Bytes offsets;
            // INDEX offsets count from 1, while offsets_ counts from the first glyph's data, so
            // .notdef goes from 0 to 1.
            for (std::uint32_t offset : offsets_) {
                put_u32(offsets, offset + 1);
            }
            Bytes box;
            for (long v : {x_min_, y_min_, x_max_, y_max_}) {
                put_u32(box, static_cast<std::uint32_t>(v));
            }
            if (!file_->fill(offsets_at_, offsets)) {
                return failure();
            }
            // The four box numbers lie 5 bytes apart, each a prefix of 29 and four bytes of value.
            // Only the values are overwritten, one at a time, so the prefixes between them stay.
            for (int i = 0; i < 4; ++i) {
                if (!file_->fill(box_at_ + 5 * static_cast<std::uint64_t>(i),
                                 Bytes(box.begin() + 4 * i, box.begin() + 4 * i + 4))) {
                    return failure();
                }
            }
        }
        if (!file_->end_table()) {
            return failure();
        }
        // loca keeps the offsets as they are, in 32 bits, which head announces with its long
        // format. It has its own table and so waits until glyf has ended.
        if (truetype_) {
            Bytes loca;
            for (std::uint32_t offset : offsets_) {
                put_u32(loca, offset);
            }
            if (!table(tag_of("loca"), loca)) {
                return failure();
            }
        }
        // These tables come last because they hold totals over the glyphs: bounds, advances,
        // characters and flags. The chain stops at the first write that fails, and file_ then
        // supplies the message.
        if (!table(tag_of("head"), head()) || !table(tag_of("hhea"), hhea()) ||
            !table(tag_of("hmtx"), hmtx()) || !table(tag_of("maxp"), maxp()) ||
            !table(tag_of("OS/2"), os2()) || !table(tag_of("cmap"), cmap_table(character_map())) ||
            !table(tag_of("name"), name_table(*font_)) || !table(tag_of("post"), post()) ||
            !table(OWN_TABLE_TAG, own()) || !file_->finish()) {
            return failure();
        }
        report.bytes = file_->size();
        return std::nullopt;
    }

  private:
    // The font's characters, and the no-break space on the space's glyph
    // where the font has a space and no no-break space of its own: text
    // of most programs holds one.
    std::vector<std::pair<char32_t, unsigned>> character_map() const {
        std::vector<std::pair<char32_t, unsigned>> map = map_;
        const auto find = [&](char32_t c) {
            return std::find_if(map_.begin(), map_.end(),
                                [c](const auto& entry) { return entry.first == c; });
        };
        // Returns the first entry for a character, or the end. It searches map_ and not the copy,
        // so adding to `map` below does not disturb the result.
        const auto space = find(U' ');
        if (space != map_.end() && find(U'\u00A0') == map_.end()) {
            map.emplace_back(U'\u00A0', space->second);
        }
        return map;
    }

    Error failure() const { return Error{ErrorKind::CANNOT_WRITE, file_->failure()}; }
    bool append(const Bytes& bytes) { return file_->append(bytes); }
    bool table(std::uint32_t tag, const Bytes& bytes) {
        return file_->start_table(tag) && file_->append(bytes) && file_->end_table();
    }
    // CFF readers want a glyph besides .notdef: a font of no glyphs gets an
    // empty one, the predefined charset's "space".
    bool filler() const { return !truetype_ && font_->glyph_count == 0; }
    // Must equal the number of add_program calls, because cff_head reserves offsets by it before a
    // glyph is written. 95 glyphs make 96; a font of none makes 1 in TrueType and 2 in CFF.
    std::size_t glyph_total() const { return font_->glyph_count + 1 + (filler() ? 1 : 0); }

    // The CFF table up to the first charstring, with the charstrings'
    // offsets and the font's box left zero.
    Bytes cff_head() {
        const ExportFont& font = *font_;
        std::vector<std::string> names;
        // One name for each glyph, in glyph order and without skipping any, so that the charset
        // can cover them with a single range. A code without a character passes 0 to glyph_name.
        for (std::size_t k = 0; k < font.glyph_count; ++k) {
            names.push_back(
                glyph_name(export_code_point(font.options.codepage,
                                             font.header.first_code + static_cast<int>(k))
                               .value_or(0)));
        }
        // The Top DICT's names follow the glyph names: Notice, FullName,
        // FamilyName and Weight, which programs that embed the font in a
        // document name it by.
        const auto names_at = static_cast<long>(391 + names.size());
        // names_at was taken before these four were added, so it is the string number of the
        // first. With 95 glyphs their names are strings 391 to 485 and this one is 486. The order
        // must stay that of the operators 1 to 4 in top_dict.
        names.push_back("Made with tarven-kit");
        names.push_back(full_name(font));
        names.push_back(font.family);
        names.push_back(font.weight);
        const Bytes name_index = cff_index({font.postscript_name});
        const Bytes string_index = cff_index(names);
        const Bytes global_subrs = cff_index({});
        // A font of .notdef alone takes the predefined charset 0, which
        // readers expect of it rather than a charset of no names.
        Bytes charset;
        if (font.glyph_count > 0) {
            // Charset format 2 has ranges of a first string and the count of those after it. One
            // range does: 95 glyphs give 391 and 94. .notdef is implied and not counted.
            put_u8(charset, 2);
            put_u16(charset, 391); // the first string of our own
            put_u16(charset, static_cast<unsigned>(font.glyph_count - 1));
        }
        Bytes private_dict;
        // With both widths 0, the number at the front of a charstring is the advance itself;
        // charstring relies on this.
        put_number(private_dict, 0);
        put_u8(private_dict, 20); // defaultWidthX
        put_number(private_dict, 0);
        put_u8(private_dict, 21); // nominalWidthX

        // The Top DICT has a fixed size: its offsets take five bytes each.
        auto top_dict = [&](long charset_at, long charstrings_at, long private_at) {
            Bytes dict;
            // The box stands first in the dictionary so that box_at_ can point to it without a
            // search. Its zeros are replaced by finish, when the bounds of the glyphs are known.
            for (int i = 0; i < 4; ++i) {
                put_dict_long(dict, 0);
            }
            put_u8(dict, 5); // FontBBox
            // The matrix scales font units to an em of 1, so 1000 units to the em give 0.001.
            // Zeros are written as the one-byte integer 139 instead of a real number.
            const double scale = 1.0 / font.placement.units_per_em();
            for (double v : {scale, 0.0, 0.0, scale, 0.0, 0.0}) {
                if (v == 0) {
                    put_u8(dict, 139);
                } else {
                    put_dict_real(dict, v);
                }
            }
            put_u8(dict, 12);
            put_u8(dict, 7); // FontMatrix
            put_dict_long(dict, charset_at);
            put_u8(dict, 15); // charset
            put_dict_long(dict, charstrings_at);
            put_u8(dict, 17); // CharStrings
            // The operator takes the dictionary's size first and its offset second.
            put_dict_long(dict, static_cast<long>(private_dict.size()));
            put_dict_long(dict, private_at);
            put_u8(dict, 18); // Private
            for (unsigned op = 1; op <= 4; ++op) {
                put_dict_long(dict, names_at + op - 1);
                put_u8(dict, op); // Notice, FullName, FamilyName, Weight
            }
            return dict;
        };
        // A trial run with zero offsets gives the true length, since the offsets take five bytes
        // whatever they are and nothing else in the dictionary depends on them. This breaks the
        // circle of offsets that depend on the size of the dictionary holding them.
        const std::size_t dict_size = top_dict(0, 0, 0).size();
        // An INDEX of one item: count, offset size, two offsets of one byte, then the dictionary.
        // It has to agree with the bytes written by hand below. At 1000 units to the em the
        // dictionary takes 82 bytes, so the offsets are 1 and 83, and the whole is 87 bytes.
        const std::size_t top_index_size = 2 + 1 + 2 * 1 + dict_size;
        // Offsets count from the start of the table, and 4 is its header. The sum follows the
        // order in which the pieces are appended below, so a piece moved there must move here too.
        const long charset_at = static_cast<long>(4 + name_index.size() + top_index_size +
                                                  string_index.size() + global_subrs.size());
        const long private_at = charset_at + static_cast<long>(charset.size());
        const long charstrings_at = private_at + static_cast<long>(private_dict.size());
        const Bytes dict = top_dict(charset.empty() ? 0 : charset_at, charstrings_at, private_at);

        Bytes out;
        for (unsigned b : {1, 0, 4, 4}) {
            put_u8(out, b); // version 1.0, header size, absolute offset size
        }
        out.insert(out.end(), name_index.begin(), name_index.end());
        put_u16(out, 1);
        put_u8(out, 1);
        put_u8(out, 1);
        put_u8(out, static_cast<unsigned>(1 + dict.size()));
        // One past the dictionary's start skips the prefix of the first box number, so that finish
        // writes onto its value.
        box_at_ = out.size() + 1;
        out.insert(out.end(), dict.begin(), dict.end());
        out.insert(out.end(), string_index.begin(), string_index.end());
        out.insert(out.end(), global_subrs.begin(), global_subrs.end());
        out.insert(out.end(), charset.begin(), charset.end());
        out.insert(out.end(), private_dict.begin(), private_dict.end());
        // The head of the charstrings' INDEX, whose items then stream in one by one. Its offset
        // size is fixed at 4, since the total length is not known yet.
        put_u16(out, static_cast<unsigned>(glyph_total()));
        put_u8(out, 4);
        offsets_at_ = out.size();
        // Room for one offset more than there are glyphs, filled by finish from offsets_.
        out.resize(out.size() + 4 * (glyph_total() + 1), 0);
        // Offsets of glyphs are taken from here, so the CFF head does not count in them.
        data_start_ = out.size();
        return out;
    }

    // .notdef, which programs show for a character the font lacks: a box
    // from the baseline to the grid's top, half the grid wide, drawn as the
    // font's strokes are (single, open or widened), or for outlines a frame
    // of a tenth of its shorter side.
    std::optional<Error> add_notdef() {
        const Placement& p = font_->placement;
        // At least one grid unit wide, even on a narrow grid or with wide spacing. A grid 16 wide
        // with a spacing of 2 gives 8 - 2 = 6, and the spacing added back makes the advance 8 grid
        // units.
        const int right = std::max(1, p.width / 2 - p.spacing);
        const int bottom = p.baseline;
        // Rows are counted downwards, so the top is row 0. With the baseline itself on row 0 the
        // box would have no height, so its top moves one row up.
        const int top = p.baseline > 0 ? 0 : -1;
        GlyphPlace place;
        place.advance = static_cast<long>(right + p.spacing) * p.unit;
        if (font_->header.type == tarven::LINEAR_OUTLINE) {
            GlyphDrawing box;
            DrawnContour stroke;
            stroke.start = GridPoint{0, bottom};
            for (const GridPoint& corner : {GridPoint{right, bottom}, GridPoint{right, top},
                                            GridPoint{0, top}, GridPoint{0, bottom}}) {
                DrawnSegment segment;
                segment.end = corner;
                stroke.segments.push_back(segment);
            }
            box.contours.push_back(stroke);
            // The box goes through the same conversion and options as the font's own strokes, so
            // its form follows the chosen StrokeForm.
            Result<std::vector<FontContour>> contours =
                sfnt_contours(box, p, place, glyph_options());
            if (!contours.ok()) {
                return contours.error();
            }
            return add_contours(place.advance, contours.value());
        }
        const long x1 = p.x_of(right, 0);
        const long y0 = p.y_of(bottom);
        const long y1 = p.y_of(top);
        // A tenth of the shorter side, but at least one unit so that the frame does not vanish. A
        // box of 600 by 1200 gets 60, and its inner edge runs from 60 to 540 across.
        const long t = std::max(1L, std::min(x1, y1 - y0) / 10);
        // The points are listed counter-clockwise. Reversing all but the first turns the direction
        // and keeps the starting corner. The frame's inner rectangle runs against the outer one,
        // which leaves a hole when the contours are filled by winding.
        auto rectangle = [](long left, long low, long r, long high, bool counter_clockwise) {
            FontContour c{{left, low}, {r, low}, {r, high}, {left, high}};
            if (!counter_clockwise) {
                std::reverse(c.begin() + 1, c.end());
            }
            return c;
        };
        // Outer contours counter-clockwise in CFF, clockwise in TrueType.
        return add_contours(place.advance, {rectangle(0, y0, x1, y1, !truetype_),
                                            rectangle(t, y0 + t, x1 - t, y1 - t, truetype_)});
    }

    SfntGlyphOptions glyph_options() const {
        SfntGlyphOptions options;
        options.type = font_->header.type;
        options.strokes = font_->options.strokes;
        // The pen counts as one grid unit where the options carry none.
        options.pen = font_->options.pen.value_or(1);
        options.tolerance = font_->options.tolerance;
        options.truetype = truetype_;
        return options;
    }

    // The glyph's contours in this format's direction, checked, and its
    // program: everything of it that the glyphs before it do not change.
    void make_glyph(const ExportGlyph& glyph, SfntGlyph& program) const {
        Result<std::vector<FontContour>> contours =
            sfnt_contours(*glyph.drawing, font_->placement, glyph.place, glyph_options());
        if (!contours.ok()) {
            program.fault = contours.error();
            return;
        }
        // Outlines run as their source drew them, which may be the other
        // format's way (a TrueType font imported has its outer contours
        // clockwise): where the glyph's area has the wrong sign for this
        // format, its contours are reversed, and the own table says so.
        if (font_->header.type == tarven::CUBIC_OUTLINE) {
            // Twice the signed area by the shoelace sum over all contours, control points taken as
            // corners, since only the sign is used. The square (0,0), (10,0), (10,10), (0,10)
            // gives 200, positive for counter-clockwise. The modulo joins the last point to the
            // first, and the products are formed in long long.
            long long area = 0;
            for (const FontContour& contour : contours.value()) {
                for (std::size_t i = 0; i < contour.size(); ++i) {
                    const FontPoint& a = contour[i];
                    const FontPoint& b = contour[(i + 1) % contour.size()];
                    area += static_cast<long long>(a.x) * b.y - static_cast<long long>(b.x) * a.y;
                }
            }
            // CFF: outer contours counter-clockwise, a positive area.
            if (truetype_ ? area > 0 : area < 0) {
                // Decided before the loop changes the points, and once for the whole glyph,
                // because a single flag in the own table must describe all its contours. An area
                // of exactly 0 has no wrong sign, so those contours stay as drawn.
                const bool closed = ends_on_start(contours.value());
                for (FontContour& contour : contours.value()) {
                    reverse_contour(contour, closed);
                }
                program.flags |= closed ? OWN_REVERSED_CLOSED : OWN_REVERSED;
            }
        }
        // Tested before encode, since the charstring and the 16-bit entry in advances_ would
        // otherwise cut the advance short without a word.
        if (glyph.place.advance > MAX_ADVANCE) {
            program.fault = Error{ErrorKind::BAD_GLYPH,
                                  "its advance passes the 32767 units that OpenType holds: use a "
                                  "smaller --spacing"};
            return;
        }
        program.fault = encode(glyph.place.advance, contours.value(), program);
    }

    // The way in for .notdef and the filler, which have no ExportGlyph. They skip the lists of
    // shifts, flags and characters and add only data and metrics.
    std::optional<Error> add_contours(long advance, const std::vector<FontContour>& contours) {
        SfntGlyph program;
        if (std::optional<Error> fault = encode(advance, contours, program)) {
            return fault;
        }
        return add_program(program);
    }

    // The glyph's box and its charstring or glyf entry.
    std::optional<Error> encode(long advance, const std::vector<FontContour>& contours,
                                SfntGlyph& program) const {
        // Starting from the opposite extremes lets the first point set all four bounds. Without
        // points they stay like this, which is why glyf_glyph returns early and add_program tests
        // `points` before using them.
        long x_min = std::numeric_limits<long>::max();
        long y_min = x_min;
        long x_max = std::numeric_limits<long>::min();
        long y_max = x_max;
        std::size_t points = 0;
        for (const FontContour& contour : contours) {
            for (const FontPoint& p : contour) {
                // Checked for each point before encoding, as the writers of both formats store
                // steps in 16 bits and do not test them.
                if (std::abs(p.x) > MAX_COORDINATE || std::abs(p.y) > MAX_COORDINATE) {
                    return Error{ErrorKind::BAD_GLYPH,
                                 "a point lies too far off the grid for OpenType's coordinates"};
                }
                x_min = std::min(x_min, p.x);
                y_min = std::min(y_min, p.y);
                x_max = std::max(x_max, p.x);
                y_max = std::max(y_max, p.y);
            }
            points += contour.size();
        }
        program.data = truetype_ ? glyf_glyph(contours, x_min, y_min, x_max, y_max)
                                 : charstring(advance, contours);
        program.advance = advance;
        program.x_min = x_min;
        program.y_min = y_min;
        program.x_max = x_max;
        program.y_max = y_max;
        program.points = points;
        program.contours = contours.size();
        return std::nullopt;
    }

    // The glyph's program at the end of the glyph data, and its part of the
    // font's metrics and bounds.
    std::optional<Error> add_program(const SfntGlyph& program) {
        const long advance = program.advance;
        const long x_min = program.x_min;
        const long y_min = program.y_min;
        const long x_max = program.x_max;
        const long y_max = program.y_max;
        const bool ink = program.points > 0;
        // Taken before the append, so that it is the glyph's start. Blank TrueType glyphs add no
        // data, and the next glyph then gets the same offset.
        offsets_.push_back(static_cast<std::uint32_t>(file_->table_size() - data_start_));
        if (!append(program.data)) {
            return failure();
        }
        // Keeps the offsets within 32 bits, including the closing one and the 1 that finish adds
        // for CFF. As it runs after each glyph, the cast above works on a size already tested.
        if (file_->table_size() > 0xFFFFFFF0u) {
            return Error{ErrorKind::BAD_GLYPH, "the font passes 4 GiB, the most an sfnt holds"};
        }
        advances_.push_back(static_cast<std::uint16_t>(advance));
        // The left bearing is the left edge of the ink, matching the flag in head that puts the
        // bearing at x 0; a blank glyph gets 0.
        lsbs_.push_back(static_cast<std::int16_t>(ink ? x_min : 0));
        advance_max_ = std::max(advance_max_, advance);
        if (ink) {
            // The first glyph with ink sets the bounds outright. Comparing with the initial zeros
            // would be wrong: ink that starts at x 40 throughout the font would still report a
            // minimum of 0.
            if (!any_ink_) {
                x_min_ = x_min;
                y_min_ = y_min;
                x_max_ = x_max;
                y_max_ = y_max;
                min_lsb_ = x_min;
                // The room right of the ink: an advance of 600 with ink up to 550 leaves 50. It is
                // negative where the ink passes the advance.
                min_rsb_ = advance - x_max;
                max_extent_ = x_max;
            }
            any_ink_ = true;
            x_min_ = std::min(x_min_, x_min);
            y_min_ = std::min(y_min_, y_min);
            x_max_ = std::max(x_max_, x_max);
            y_max_ = std::max(y_max_, y_max);
            min_lsb_ = std::min(min_lsb_, x_min);
            min_rsb_ = std::min(min_rsb_, advance - x_max);
            max_extent_ = std::max(max_extent_, x_max);
        }
        max_points_ = std::max(max_points_, program.points);
        max_contours_ = std::max(max_contours_, program.contours);
        return std::nullopt;
    }

    Bytes head() const {
        const ExportFont& font = *font_;
        Bytes out;
        put_u32(out, 0x00010000);
        put_u32(out, 0x00010000); // font revision 1.0
        put_u32(out, 0);          // checksum adjustment, by SfntFile::finish
        // The fixed magic number that every head table carries.
        put_u32(out, 0x5F0F3CF5);
        put_u16(out, 0x000B); // baseline at y 0, left bearing at x 0, whole ppem
        put_u16(out, static_cast<unsigned>(font.placement.units_per_em()));
        for (int i = 0; i < 2; ++i) {
            // Created and modified: one fixed date, 2024-01-01, so that every
            // run gives the same bytes.
            put_u32(out, 0);
            // Each time is a 64-bit count of seconds, written as two halves with the upper one
            // zero.
            put_u32(out, 3786912000u);
        }
        put_i16(out, x_min_);
        put_i16(out, y_min_);
        put_i16(out, x_max_);
        put_i16(out, y_max_);
        put_u16(out, style_bits(true));
        put_u16(out, 8);                 // smallest readable size
        put_i16(out, 2);                 // font direction hint
        put_i16(out, truetype_ ? 1 : 0); // long loca offsets
        put_i16(out, 0);
        return out;
    }

    // macStyle (bold 1, italic 2) or fsSelection (italic 1, bold 32, regular 64).
    unsigned style_bits(bool mac) const {
        const bool bold = font_->bold;
        const bool italic = font_->italic;
        if (mac) {
            return (bold ? 1u : 0u) | (italic ? 2u : 0u);
        }
        // The regular bit is set only when neither bold nor italic is, as fsSelection does not
        // allow it beside them. macStyle has no such bit and stays 0.
        return !bold && !italic ? 64u : (bold ? 32u : 0u) | (italic ? 1u : 0u);
    }

    Bytes hhea() const {
        const Placement& p = font_->placement;
        Bytes out;
        put_u32(out, 0x00010000);
        put_i16(out, p.ascender());
        put_i16(out, p.descender());
        put_i16(out, 0); // line gap: the line box is the grid's height already
        put_u16(out, static_cast<unsigned>(advance_max_));
        put_i16(out, min_lsb_);
        put_i16(out, min_rsb_);
        put_i16(out, max_extent_);
        put_i16(out, 1); // caret upright
        put_i16(out, 0);
        put_i16(out, 0);
        for (int i = 0; i < 5; ++i) {
            put_i16(out, 0);
        }
        // The number of full entries in hmtx. Giving the glyph total means that each glyph has its
        // own advance and bearing there, with no shortened tail.
        put_u16(out, static_cast<unsigned>(glyph_total()));
        return out;
    }

    Bytes hmtx() const {
        Bytes out;
        // Both lists grow together in add_program, one entry a glyph from .notdef on, so their
        // length is the glyph total that hhea announces.
        for (std::size_t g = 0; g < advances_.size(); ++g) {
            put_u16(out, advances_[g]);
            put_i16(out, lsbs_[g]);
        }
        return out;
    }

    Bytes maxp() const {
        Bytes out;
        // CFF fonts use version 0.5, which ends after the glyph count. TrueType needs version 1.0
        // with its 13 further fields, five written one by one and eight zeros.
        put_u32(out, truetype_ ? 0x00010000 : 0x00005000);
        put_u16(out, static_cast<unsigned>(glyph_total()));
        if (truetype_) {
            put_u16(out, static_cast<unsigned>(max_points_));
            put_u16(out, static_cast<unsigned>(max_contours_));
            put_u16(out, 0); // composite points
            put_u16(out, 0); // composite contours
            put_u16(out, 2); // zones
            for (int i = 0; i < 8; ++i) {
                put_u16(out, 0); // no instructions, no composites
            }
        }
        return out;
    }

    Bytes os2() const {
        const ExportFont& font = *font_;
        const Placement& p = font.placement;
        const long em = p.units_per_em();
        long total = 0;
        long counted = 0;
        // The average leaves out glyphs of no advance but includes .notdef. Half the count is
        // added below for rounding: 1802 over 3 glyphs gives 1803 / 3 = 601.
        for (std::uint16_t advance : advances_) {
            if (advance > 0) {
                total += advance;
                ++counted;
            }
        }
        std::vector<char32_t> characters;
        // Taken from character_map and not map_, so that an added no-break space counts here just
        // as it does in cmap.
        for (const auto& entry : character_map()) {
            characters.push_back(entry.first);
        }
        char32_t first = 0xFFFF;
        char32_t last = 0;
        for (char32_t c : characters) {
            // The fields hold 16 bits, so characters beyond are reported as 0xFFFF. A font with
            // 0x20 to 0x7E and 0x1F600 gives 0x20 and 0xFFFF.
            first = std::min<char32_t>(first, std::min<char32_t>(c, 0xFFFF));
            last = std::max<char32_t>(last, std::min<char32_t>(c, 0xFFFF));
        }
        if (characters.empty()) {
            first = 0;
        }
        Bytes out;
        put_u16(out, 4);
        put_i16(out, counted > 0 ? (total + counted / 2) / counted : 0);
        put_u16(out, static_cast<unsigned>(font.weight_class));
        put_u16(out, static_cast<unsigned>(font.width_class));
        put_u16(out, 0); // installable
        // Shares of the em in the table's order: size and offset of subscripts, the same of
        // superscripts, then the strikeout's thickness and height. An em of 1000 gives 650, 600,
        // 0, 70, then 650, 600, 0, 350, then 50 and 260.
        for (long v : {em * 65 / 100, em * 60 / 100, 0L, em * 7 / 100, em * 65 / 100, em * 60 / 100,
                       0L, em * 35 / 100, em / 20, em * 26 / 100}) {
            put_i16(out, v); // sub- and superscripts, strikeout
        }
        put_i16(out, 0);                // family class
        out.resize(out.size() + 10, 0); // PANOSE: any
        for (std::uint32_t bits : unicode_ranges(characters)) {
            put_u32(out, bits);
        }
        out.insert(out.end(), {'N', 'O', 'N', 'E'});
        put_u16(out, style_bits(false));
        put_u16(out, static_cast<unsigned>(first));
        put_u16(out, static_cast<unsigned>(last));
        put_i16(out, p.ascender());
        put_i16(out, p.descender());
        put_i16(out, 0);
        // Programs may clip at these two, so they reach out to the ink where it passes the grid.
        // The lower one is stored as a positive distance: a descender of -200 with ink down to
        // -250 gives 250. The 0 keeps a negative value out of the unsigned field.
        put_u16(out, static_cast<unsigned>(std::max<long>({p.ascender(), y_max_, 0})));
        put_u16(out, static_cast<unsigned>(std::max<long>({-p.descender(), -y_min_, 0})));
        const ExportCodepage& codepage = font.options.codepage;
        const bool latin1 = !codepage.none && codepage.codepage == Codepage::LATIN1;
        const bool cp437 = !codepage.none && codepage.codepage == Codepage::CP437;
        put_u32(out, latin1 ? 1u : 0u);      // code page 1252
        put_u32(out, cp437 ? 1u << 31 : 0u); // code page 437
        put_i16(out, x_height_.value_or(0));
        put_i16(out, cap_height_.value_or(p.top()));
        put_u16(out, 0);  // default character: .notdef
        put_u16(out, 32); // break character
        put_u16(out, 0);  // no context
        return out;
    }

    Bytes post() const {
        Bytes out;
        // Version 3 carries no glyph names, so the table is only its 32 bytes of header.
        put_u32(out, 0x00030000);
        put_u32(out, 0); // italic angle
        // The underline lies one grid unit below the baseline and is half a unit thick.
        put_i16(out, -font_->placement.unit);
        put_i16(out, font_->placement.unit / 2);
        put_u32(out, 0); // proportional
        for (int i = 0; i < 4; ++i) {
            put_u32(out, 0);
        }
        return out;
    }

    Bytes own() const {
        const ExportFont& font = *font_;
        const Placement& p = font.placement;
        Bytes out;
        put_u16(out, OWN_TABLE_VERSION);
        put_u16(out, font.header.type);
        put_i16(out, font.header.first_code);
        put_i16(out, font.header.last_code);
        put_u16(out, static_cast<unsigned>(p.width));
        put_u16(out, static_cast<unsigned>(p.height));
        put_u16(out, static_cast<unsigned>(p.unit));
        put_i16(out, p.baseline);
        const OwnStrokes strokes = font.header.type != tarven::LINEAR_OUTLINE   ? OwnStrokes::NONE
                                   : font.options.strokes == StrokeForm::SINGLE ? OwnStrokes::SINGLE
                                   : font.options.strokes == StrokeForm::OPEN   ? OwnStrokes::OPEN
                                                                              : OwnStrokes::OUTLINE;
        put_u8(out, static_cast<unsigned>(strokes));
        // Set for cubic outlines written as TrueType, whose curves can only be stored as
        // quadratics and so are not the source's own points.
        put_u8(out, truetype_ && font.header.type == tarven::CUBIC_OUTLINE ? 1 : 0);
        // Three bytes a glyph, from the font's first glyph on: the signed shift, then the flags.
        // The flags also say which glyphs have bytes in kept_, which follow at the end in the same
        // order, so the two must stay in step.
        for (std::size_t k = 0; k < shifts_.size(); ++k) {
            put_i16(out, shifts_[k]);
            put_u8(out, flags_[k]);
        }
        const Bytes layout = layout_bytes(font.layout);
        out.insert(out.end(), layout.begin(), layout.end());
        out.insert(out.end(), kept_.begin(), kept_.end());
        return out;
    }

    Sink& out_;
    bool truetype_;
    std::unique_ptr<SfntFile> file_;
    const ExportFont* font_ = nullptr;
    std::uint64_t offsets_at_ = 0; // CFF: of the charstrings' offsets in the table
    std::uint64_t box_at_ = 0;     // CFF: of the first FontBBox number in the table
    std::uint64_t data_start_ = 0; // of the first glyph's data in the table
    // One entry for each glyph written, .notdef included, and a last one from finish for the end
    // of the data.
    std::vector<std::uint32_t> offsets_;
    std::vector<std::uint16_t> advances_;
    std::vector<std::int16_t> lsbs_;
    std::vector<int> shifts_;
    std::vector<std::uint8_t> flags_;
    // The glyphs flagged OWN_KEPT_BYTES, each its length and its bytes, held
    // until the table is written: only they take memory beyond a piece.
    Bytes kept_;
    std::vector<char32_t> code_points_;
    std::vector<std::pair<char32_t, unsigned>> map_; // character, glyph
    std::optional<long> cap_height_;                 // the top of H's ink
    std::optional<long> x_height_;                   // the top of x's ink
    // Tells bounds of zero that were measured from those that were merely never set.
    bool any_ink_ = false;
    long x_min_ = 0, y_min_ = 0, x_max_ = 0, y_max_ = 0;
    long min_lsb_ = 0, min_rsb_ = 0, max_extent_ = 0, advance_max_ = 0;
    std::size_t max_points_ = 0;
    std::size_t max_contours_ = 0;
};

} // namespace

// The writer keeps a reference to the sink, which must outlive it.
std::unique_ptr<FormatWriter> opentype_writer(Sink& out, bool truetype) {
    return std::make_unique<OpentypeWriter>(out, truetype);
}

} // namespace kit
