// Hershey stroke fonts in the JHF text form: one glyph per record, glyph n
// standing for code point 32 + n.
#pragma once

#include "font.h"
#include "library.h"
#include "shape.h"

#include <vector>

namespace kit {

// One Hershey glyph in its own units: x grows to the right from the glyph's
// centre line, y grows downward (cap height about -12, baseline 9).
struct HersheyGlyph {
    int left = 0;                            // left bound of the glyph's advance
    int right = 0;                           // right bound
    std::vector<std::vector<Point>> strokes; // each one pen-down run
};

// True when the bytes start like a JHF record: a five-column number and a
// three-column vertex count, in printable text.
bool looks_like_jhf(const Bytes& source);

// Every glyph of a JHF file, in file order. A record's data may continue on
// the lines after it. Errors name the line.
Result<std::vector<HersheyGlyph>> parse_jhf(const Bytes& source);

// The first code point of a JHF file's glyphs.
constexpr char32_t JHF_FIRST_CODE_POINT = 32;

} // namespace kit
