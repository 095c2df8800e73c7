// Command-line values shared by import and render.
#pragma once

#include "codepage.h"

#include <string>

namespace kit {

// A character code, 0..32767: decimal, 0x-prefixed hexadecimal, or a
// character taken through `codepage` to its code: one character other than
// a digit (UTF-8), or its code point as U+ and hexadecimal digits (U+00C9).
bool parse_code(const std::string& text, int& code, Codepage codepage = Codepage::LATIN1);

// A number of grid units between glyphs: 0..256.
bool parse_spacing(const std::string& text, int& spacing);

// "W" (a square grid) or "WxH", each 1..256.
bool parse_grid(const std::string& text, int& width, int& height);

} // namespace kit
