// Where an exported font puts the grid: font units (y growing upward) that
// are a whole number of units to each grid unit, so that every grid point
// lands on a whole font unit; a baseline; and for each glyph a whole-unit
// shift that starts its ink at the origin and an advance from its ink, as
// proportional text set by `render --text --spacing` has them.
#pragma once

#include "drawing.h"
#include "library.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kit {

// Font units to the em in every export, whatever the grid.
constexpr int UNITS_PER_EM = 1000;

struct Placement {
    int width = 1; // the grid
    int height = 1;
    int unit = 2;     // font units to a grid unit; even, so that half a grid's width is whole
    int baseline = 0; // the grid row (y growing downward) on which the baseline lies
    int spacing = 0;  // grid units between one glyph's ink and the next
    int units_per_em() const { return UNITS_PER_EM; }
    // The line: the grid's rows, a unit tall each, from half a unit above
    // row 0 to half a unit below the last, so that even a one-row grid has
    // an ascent and a descent.
    int top() const { return baseline * unit; } // grid row 0
    int ascender() const { return top() + unit / 2; }
    int descender() const { return ascender() - height * unit; }
    // Font units of grid point (x, y) of a glyph shifted by `shift` grid units.
    long x_of(int x, int shift) const { return (static_cast<long>(x) + shift) * unit; }
    long y_of(int y) const { return (static_cast<long>(baseline) - y) * unit; }
};

// The units and baseline of a width x height grid: an even number of units
// to a grid unit, about 1100 units (1.1 em) to the grid's height, so that
// fonts of one height are set at one size; fewer where a glyph's
// advance with `spacing`, or a stroke widened by `pen` grid units, would not
// fit OpenType's 16-bit coordinates and advances otherwise: every spacing
// of 0..256 and every pen of up to 256 grid units fits.
Placement place_grid(int width, int height, int baseline, int spacing, double pen = 0);

// The default gap between glyphs: a tenth of the grid's width, at least 1.
int default_spacing(int width);

struct GlyphPlace {
    int shift = 0;    // grid units added to every x
    long advance = 0; // font units
};

// A glyph with ink starts it at x = 0 and advances past it by the spacing; a
// glyph without ink advances half the grid's width.
GlyphPlace place_glyph(const Placement& placement, const InkSpan& ink);

// The code page of an export: the kit's Latin-1 and CP437, or none, which
// maps every code one to one onto Unicode's private use planes: code C of 0
// and above onto U+F0000 + C (plane 15), a negative one onto U+108000 + C
// (plane 16).
struct ExportCodepage {
    bool none = false;
    Codepage codepage = Codepage::LATIN1;
};
std::optional<char32_t> export_code_point(const ExportCodepage& codepage, int code);

// "uni0041" for U+0041, "u1F600" past U+FFFF: the glyph's name in every format.
std::string glyph_name(char32_t code_point);

} // namespace kit
