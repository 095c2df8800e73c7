/*
 * Translates between font character codes and Unicode code points, and between code points and
 * UTF-8 text. One forward mapping serves both directions for CP437: the reverse lookup searches
 * it, so a change to the tables changes both. Latin-1 needs no table, as the number passes
 * straight through. Nothing here keeps state between calls, and input that cannot be mapped or
 * decoded comes back as an empty optional.
 */
#include "codepage.h"

namespace tarven {
namespace core {

namespace {

// CP437 codes 0..31: the pictures the PC showed for them (0 shows nothing).
constexpr char32_t CP437_LOW[32] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

// CP437 codes 128..255.
constexpr char32_t CP437_HIGH[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

constexpr char32_t CP437_HOUSE = 0x2302; // code 127

} // namespace

// An empty result differs from U+0000: code 0 has a value in both code pages, namely 0. LATIN1
// sets no upper limit here, while the reverse direction stops at 32767.
std::optional<char32_t> code_point_of(Codepage codepage, int code) {
    if (code < 0) {
        return std::nullopt;
    }
    if (codepage == Codepage::LATIN1) {
        return static_cast<char32_t>(code);
    }
    if (code < 32) {
        return CP437_LOW[code];
    }
    if (code < 127) {
        return static_cast<char32_t>(code);
    }
    if (code == 127) {
        return CP437_HOUSE;
    }
    // The upper table starts at code 128, so code 130 reads element 2, U+00E9.
    if (code < 256) {
        return CP437_HIGH[code - 128];
    }
    return std::nullopt;
}

// The match is exact, including case. When it fails, `codepage` keeps the value it had.
bool parse_codepage(const std::string& name, Codepage& codepage) {
    if (name == "latin1") {
        codepage = Codepage::LATIN1;
        return true;
    }
    if (name == "cp437") {
        codepage = Codepage::CP437;
        return true;
    }
    return false;
}

std::optional<int> code_of(Codepage codepage, char32_t code_point) {
    if (codepage == Codepage::LATIN1) {
        // The limit is tested while the value is still unsigned, so the cast to int below cannot
        // turn negative.
        if (code_point > 32767) {
            return std::nullopt;
        }
        return static_cast<int>(code_point);
    }
    // A linear search over at most 256 codes.
    for (int code = 0; code < 256; ++code) {
        if (code_point_of(Codepage::CP437, code) == code_point) {
            return code;
        }
    }
    return std::nullopt;
}

bool is_visible(char32_t c) {
    const bool control = c <= 0x20 || (c >= 0x7F && c <= 0xA0);
    const bool format = c == 0xAD || (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) ||
                        (c >= 0x205F && c <= 0x206F) || c == 0x3000 || c == 0xFEFF;
    // The mask ignores the plane number and the lowest bit, so it catches the last two code points
    // of every plane: 0x1FFFE and 0x1FFFF both give 0xFFFE.
    const bool none = (c >= 0xD800 && c <= 0xDFFF) || (c & 0xFFFE) == 0xFFFE || c > 0x10FFFF;
    return !control && !format && !none;
}

// The value is encoded without a check for surrogates or the upper limit, so callers must pass a
// real character. U+20AC takes the three-byte branch and becomes E2 82 AC.
std::string utf8_of(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// One bad sequence rejects the whole text, with no partial result. Empty text gives an empty
// string, not none.
std::optional<std::u32string> code_points_of(const std::string& utf8) {
    std::u32string out;
    for (std::size_t at = 0; at < utf8.size();) {
        const unsigned char lead = static_cast<unsigned char>(utf8[at]);
        // The number of continuation bytes.
        const int more = lead < 0x80    ? 0
                         : lead >= 0xF0 ? 3
                         : lead >= 0xE0 ? 2
                         : lead >= 0xC0 ? 1
                                        : -1;
        // A stray continuation byte has `more` at -1, which must be ruled out before the cast to
        // an unsigned type. The remaining size counts the lead byte, so it has to exceed `more`;
        // this keeps the reads in the loop below inside the string.
        if (more < 0 || lead >= 0xF8 || utf8.size() - at <= static_cast<std::size_t>(more)) {
            return std::nullopt;
        }
        // The least code point that needs them: anything below is overlong.
        static const char32_t LEAST[4] = {0, 0x80, 0x800, 0x10000};
        // The mask drops the length marker from the lead byte: with two continuation bytes it is
        // 0x0F, so 0xE2 leaves 2.
        char32_t c = more == 0 ? lead : lead & (0x3F >> more);
        for (int i = 1; i <= more; ++i) {
            const unsigned char next = static_cast<unsigned char>(utf8[at + i]);
            if ((next & 0xC0) != 0x80) {
                return std::nullopt;
            }
            c = (c << 6) | (next & 0x3F);
        }
        // The range is checked only once all bits are joined. C0 80, for example, decodes to 0,
        // below the 0x80 that a two-byte form must reach, and is refused.
        if (c < LEAST[more] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            return std::nullopt;
        }
        out += c;
        at += 1 + static_cast<std::size_t>(more);
    }
    return out;
}

} // namespace core
} // namespace tarven
