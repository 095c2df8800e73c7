// Outline fonts that FreeType opens (TrueType, OpenType/CFF, Type 1, ...),
// read as shapes in font units with y turned to grow downward.
#pragma once

#include "font.h"
#include "library.h"
#include "shape.h"

#include <optional>
#include <vector>

namespace kit {

struct FaceGlyph {
    bool present = false; // the font maps the code point to a glyph
    Shape shape;          // closed contours, in font units, y downward
    double advance = 0;   // horizontal advance, in font units
};

struct FaceGlyphs {
    double ascender = 0;           // above the baseline, font units (positive up)
    double descender = 0;          // below the baseline, font units (negative down)
    std::vector<FaceGlyph> glyphs; // one per requested code point
};

// True when this build can read such fonts.
bool freetype_available();

// The outlines of `code_points` (none: not present) from the font in
// `source`, through its Unicode character map. `codes` are the character
// codes they stand for, for messages.
Result<FaceGlyphs> load_face_glyphs(const Bytes& source,
                                    const std::vector<std::optional<char32_t>>& code_points,
                                    const std::vector<int>& codes);

} // namespace kit
