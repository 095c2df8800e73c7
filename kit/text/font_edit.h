// Outline fonts cut down to some codes, and several combined into one; both
// write the plain layout (header, pointer table, the glyphs back to back)
// and keep each glyph's bytes. A glyph at a time, so that fonts of any size
// take little memory.
#pragma once

#include "layout.h"
#include "library.h"
#include "source.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kit {

struct CodeRange {
    int first;
    int last;
};

struct EditSummary {
    HeaderFields header;
    std::size_t glyph_count = 0;
    std::size_t empty_glyphs = 0;
    std::uint64_t font_size = 0;
};

// The outline font in `font` with the code range from the lowest code of
// `codes` to the highest, within its own: the glyphs of the codes in `codes`
// as they are, every other glyph empty. BAD_MAGIC for a packed font; BAD_HEADER
// when no code of `codes` lies in the font's range.
Result<EditSummary> subset_font(Source& font, const std::vector<CodeRange>& codes, Sink& out);

// Which font's glyph a code takes when two fonts hold different glyphs for it.
enum class Winner { NONE, FIRST, LAST };

struct MergeInput {
    std::string name; // for messages
    Source* file;
};

// One outline font of the fonts' common type and grid over all their codes:
// for each code the glyph of the font that holds one (empty glyphs hold
// none). Two different glyphs for one code are an error (BAD_SOURCE) unless
// `winner` chooses. A fault of one of the fonts, or its glyph that differs,
// sets `culprit` to its index; a fault of the fonts together, or of writing,
// to fonts.size().
Result<EditSummary> merge_fonts(const std::vector<MergeInput>& fonts, Winner winner, Sink& out,
                                std::size_t& culprit);

} // namespace kit
