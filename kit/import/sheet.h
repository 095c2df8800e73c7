// Pictures of a font as SVG: a sheet of glyphs, one labelled cell per code,
// each showing the grid's bounds (a frame from (0, 0) to (width - 1,
// height - 1), y growing downward) with the glyph drawn on it; or lines of
// text set in the font. LINEAR_OUTLINE polylines are drawn as strokes,
// CUBIC_OUTLINE contours as one filled path under the non-zero rule.
#pragma once

#include "font.h"
#include "library.h"
#include "outline.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kit {

// Where a glyph's ink lies across, in grid units: from `left` to `right`;
// `any` is false while no point was added.
struct InkSpan {
    double left = 0;
    double right = 0;
    bool any = false;
    void add(double x);
};

// Takes a glyph's drawing to where its ink lies across: every point its
// contours pass through, and where its curves turn back between their ends.
class InkPen final : public Pen {
  public:
    InkSpan span;
    bool move_to(GridPoint p) override;
    bool line_to(GridPoint p) override;
    bool cubic_to(GridPoint c0, GridPoint c1, GridPoint end) override;
    bool end_contour(bool) override { return true; }

  private:
    double current_ = 0;
};

// Text for an XML attribute value or element: &, <, > and " escaped.
std::string xml_escaped(const std::string& text);

struct Sheet {
    std::string svg;
    double width = 0; // in pixels, one an SVG unit
    double height = 0;
    std::vector<std::string> warnings; // one line per glyph that did not read cleanly
};

// Pixels to a grid unit, kept to four decimals so that frames and glyphs
// share it exactly: by default the longer side of the grid frame is 48
// pixels.
double default_unit(const OutlineFont& font);
double rounded_unit(double unit);

// The pen of linear glyphs on a sheet of its default size, in grid units of
// a width x height grid.
double sheet_pen(int width, int height);

// True when `glyph`, a glyph of `font`, draws anything.
bool has_ink(const OutlineFont& font, const Bytes& glyph);

// Where a sheet of codes first..last puts things, in sheet pixels: cell i
// (code first + i) lies in row i / columns and column i % columns, its top
// at top + row * cell_height.
struct SheetLayout {
    int first = 0;
    int last = 0;
    int columns = 1;
    int rows = 1;
    double unit = 1; // pixels per grid unit
    double box_width = 0;
    double box_height = 0;
    double cell_width = 0;
    double cell_height = 0;
    double top = 0;
    double width = 0;
    double height = 0;
};
// `unit` pixels to a grid unit, by default default_unit(font). Known from
// the font's header alone, before any glyph is read.
SheetLayout sheet_layout(const OutlineFont& font, int first, int last,
                         std::optional<double> unit = std::nullopt);

// Why there is no sheet of codes first..last of `font`, or none: a
// CUBIC_OUTLINE_NEW font, whose glyph bytes are no drawing data, and a range
// that is empty or reaches outside the font are refused.
std::optional<Error> check_sheet_range(const OutlineFont& font, int first, int last);

// The sheet of codes first..last of `font`, headed by a title, in pieces, so
// that a viewer can draw the cells that show as they come into sight: the
// whole picture is sheet_head, sheet_cells of first..last and "</svg>\n". A
// cell's label is its code and, where the code page gives it a visible
// character, that character. Each cell is a <g class="cell" data-code="C">;
// its grid frame is a <rect class="bounds"> in sheet pixels, so that grid
// position (x, y) lies at (rect.x + x * rect.width / (width - 1), rect.y + y
// * rect.height / (height - 1)). The cells of codes from..to (a part of
// layout's range) in the sheet's own coordinates; only their glyphs in
// `font` are read.
std::string sheet_head(const OutlineFont& font, const SheetLayout& layout,
                       const std::string& title);
std::string sheet_cells(const OutlineFont& font, const SheetLayout& layout, int from, int to,
                        Codepage codepage, std::vector<std::string>& warnings);
// The cell of one code, its glyph given apart from `font`, whose glyphs are
// not read: a sheet of any size is written a cell at a time. The sheet ends
// with sheet_tail().
std::string sheet_cell(const OutlineFont& font, const SheetLayout& layout, int code,
                       const Bytes& glyph, Codepage codepage, std::vector<std::string>& warnings);
std::string sheet_tail();

// One line of text: the code of each character, none for a character that
// the code page has no code for.
using TextLine = std::vector<std::optional<int>>;

// The lines set in `font`, one under the other, as the font looks in use.
// Without `spacing` monospaced: every glyph advances by the grid's width.
// With it proportional: each glyph's ink starts where the one before ended
// plus `spacing` grid units, and a glyph without ink (a space) advances by
// half the grid's width. A code outside the font, or none, is drawn as an
// empty box. Refuses a CUBIC_OUTLINE_NEW font. `unit` pixels to a grid unit,
// by default default_unit(font). The picture's size is known, and handed to
// `check_size`, before anything is drawn: an error it returns ends the
// drawing.
//
// Each line is a <g class="line">; in it each glyph a <g class="glyph"
// data-code="C" transform="translate(X Y) scale(U)">, which puts grid
// position (0, 0) at (X, Y) and U pixels to a grid unit, and each missing
// code a <rect class="missing">.
using SizeCheck = std::function<std::optional<Error>(double width, double height)>;
Result<Sheet> render_text(const OutlineFont& font, const std::vector<TextLine>& lines,
                          std::optional<int> spacing, std::optional<double> unit = std::nullopt,
                          const SizeCheck& check_size = {});

} // namespace kit
