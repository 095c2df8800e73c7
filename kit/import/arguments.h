// Command-line values shared by import and render.
#pragma once

#include "library.h"

#include <optional>
#include <string>

namespace kit {

// Every number of the command line is read here, so that each takes the
// same forms. A whole number from `low` to `high`: digits only, hexadecimal
// ones where `base` is 16; no sign, no space, no prefix. None when the text
// is no such number or lies outside the range.
std::optional<long> parse_whole(const std::string& text, long low, long high, int base = 10);

// A decimal number from `low` to `high`: digits with an optional fraction
// ("2", "0.5", ".5", "2.") and an optional exponent ("5e-2"); no sign, no
// space, no hexadecimal.
std::optional<double> parse_decimal(const std::string& text, double low, double high);

// A character code, 0..32767: decimal, 0x-prefixed hexadecimal, or a
// character taken through `codepage` to its code: one character other than
// a digit (UTF-8), or its code point as U+ and hexadecimal digits (U+00C9).
bool parse_code(const std::string& text, int& code, Codepage codepage = Codepage::LATIN1);

// A number of grid units between glyphs: 0..256.
bool parse_spacing(const std::string& text, int& spacing);

// "W" (a square grid) or "WxH", each 1..256.
bool parse_grid(const std::string& text, int& width, int& height);

} // namespace kit
