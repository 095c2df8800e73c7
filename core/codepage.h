// Character codes of a font and the Unicode code points they stand for, in
// the code pages that fonts of this format were made for: the kit, libtarven
// and the bindings map codes to characters through these.
#pragma once

#include <optional>
#include <string>

namespace tarven {
namespace core {

enum class Codepage {
    LATIN1, // every code is the code point of the same number (Latin-1 for 0..255)
    CP437,  // the old PC code page, 0..255, with its pictures for 1..31 and 127
};

// The code point that `code` stands for, or none when the code page has no
// character for it (negative codes, and codes past 255 in CP437).
std::optional<char32_t> code_point_of(Codepage codepage, int code);

// "latin1" or "cp437"; false for anything else.
bool parse_codepage(const std::string& name, Codepage& codepage);

// The code that stands for `code_point` in `codepage`: in LATIN1 the same
// number up to 32767, in CP437 the code of its picture or letter. None
// when the code page has no code for it.
std::optional<int> code_of(Codepage codepage, char32_t code_point);

// True for a code point that shows as a character of its own: not a
// control, a blank, a format character or no character at all.
bool is_visible(char32_t code_point);

// The UTF-8 bytes of a code point (one that is_visible or any other
// character; surrogates are none).
std::string utf8_of(char32_t code_point);

// The code points of UTF-8 text; none when the text is not well-formed
// UTF-8 (overlong forms, surrogates and code points past U+10FFFF
// included).
std::optional<std::u32string> code_points_of(const std::string& utf8);

} // namespace core
} // namespace tarven
