// Character codes of a font and the Unicode code points they stand for.
#pragma once

#include <optional>
#include <string>

namespace kit {

enum class Codepage {
    LATIN1, // every code is the code point of the same number (Latin-1 for 0..255)
    CP437,  // the old PC code page, 0..255, with its pictures for 1..31 and 127
};

// The code point that `code` stands for, or none when the code page has no
// character for it (negative codes, and codes past 255 in CP437).
std::optional<char32_t> code_point_of(Codepage codepage, int code);

// "latin1" or "cp437"; false for anything else.
bool parse_codepage(const std::string& name, Codepage& codepage);

} // namespace kit
