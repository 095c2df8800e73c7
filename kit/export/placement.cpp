#include "placement.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kit {

namespace {

// OpenType's bounds: a point whose differences to any other fit 16 bits, an
// advance of 16 bits unsigned that readers take as signed.
constexpr long MAX_COORDINATE = 16383;
constexpr long MAX_ADVANCE = 32767;

// Font units the grid's height spans, about: 1.1 em.
constexpr int GRID_HEIGHT_UNITS = UNITS_PER_EM * 11 / 10;

} // namespace

Placement place_grid(int width, int height, int baseline, int spacing, double pen) {
    Placement placement;
    placement.width = width;
    placement.height = height;
    placement.baseline = baseline;
    placement.spacing = spacing;
    const int longer = std::max(width, height);
    // The grid's height spans about 1.1 em, so that the capitals of a font
    // drawn as most are (two thirds of the grid above the baseline) stand
    // about 0.7 em tall, and every font of one height gets one unit.
    const int pairs = (GRID_HEIGHT_UNITS + height) / (2 * height); // 550 / height, rounded
    placement.unit = 2 * std::max(1, pairs);
    // A shifted glyph's points lie within the grid's longer side of the
    // origin, a widened stroke half the pen further, a curve's flattening
    // one unit more; its advance is its ink and the spacing.
    const long reach = longer + static_cast<long>(std::ceil(pen / 2)) + 1;
    const long advance = width + spacing + static_cast<long>(std::ceil(pen)) + 1;
    const long fits = std::min(MAX_COORDINATE / reach, MAX_ADVANCE / advance);
    if (placement.unit > fits) {
        placement.unit = static_cast<int>(std::max(2L, fits - fits % 2));
    }
    return placement;
}

int default_spacing(int width) {
    return std::max(1, (width + 5) / 10);
}

GlyphPlace place_glyph(const Placement& placement, const InkSpan& ink) {
    GlyphPlace place;
    if (!ink.any) {
        place.advance = static_cast<long>(placement.unit) * placement.width / 2;
        return place;
    }
    const long left = static_cast<long>(std::floor(ink.left));
    const long right = static_cast<long>(std::ceil(ink.right));
    place.shift = static_cast<int>(-left);
    place.advance = (right - left + placement.spacing) * placement.unit;
    return place;
}

std::optional<char32_t> export_code_point(const ExportCodepage& codepage, int code) {
    if (!codepage.none) {
        return code_point_of(codepage.codepage, code);
    }
    return static_cast<char32_t>(code >= 0 ? 0xF0000 + code : 0x108000 + code);
}

std::string glyph_name(char32_t code_point) {
    char text[16];
    std::snprintf(text, sizeof text, code_point > 0xFFFF ? "u%05X" : "uni%04X",
                  static_cast<unsigned>(code_point));
    return text;
}

} // namespace kit
