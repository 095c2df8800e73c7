// Command-line values shared by import and render.
#pragma once

#include <string>

namespace kit {

// A character code: decimal, 0x-prefixed hexadecimal, or a single character
// other than a digit standing for its own code. 0..32767.
bool parse_code(const std::string& text, int& code);

// A number of grid units between glyphs: 0..256.
bool parse_spacing(const std::string& text, int& spacing);

// "W" (a square grid) or "WxH", each 1..256.
bool parse_grid(const std::string& text, int& width, int& height);

} // namespace kit
