// A sheet of glyphs as SVG: one labelled cell per code, each showing the
// grid's bounds (a frame from (0, 0) to (width - 1, height - 1), y growing
// downward) with the glyph drawn on it: LINEAR_OUTLINE polylines as strokes,
// CUBIC_OUTLINE contours as one filled path under the non-zero rule.
#pragma once

#include "font.h"

#include <string>
#include <vector>

namespace kit {

struct Sheet {
    std::string svg;
    std::vector<std::string> warnings; // one line per glyph that did not read cleanly
};

// The sheet of codes first..last of `font`, headed by `title`. Refuses a
// CUBIC_OUTLINE_NEW font, whose glyph bytes are no drawing data, and a range
// that is empty or reaches outside the font.
//
// Each cell is a <g class="cell" data-code="C">; its grid frame is a
// <rect class="bounds"> in sheet pixels, so that grid position (x, y) lies
// at (rect.x + x * rect.width / (width - 1), rect.y + y * rect.height /
// (height - 1)).
Result<Sheet> render_sheet(const OutlineFont& font, int first, int last, const std::string& title);

} // namespace kit
