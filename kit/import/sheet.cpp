/*
 * Draws outline fonts as SVG, either as a sheet of labelled cells or as lines of text. Both feed a
 * glyph's bytes to walk_glyph with a pen that builds path data in grid units, and a transform
 * scales the result to pixels. A sheet is made in steps: check_sheet_range, then sheet_layout,
 * then sheet_head, the cells and sheet_tail joined in that order. render_text does it all in one
 * call, placing and measuring every glyph before it draws any. The unit, in pixels per grid unit,
 * is rounded once and shared by layout, pen width and transform so that they agree.
 */
#include "sheet.h"

#include "library.h"
#include "outline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace kit {

namespace {

constexpr double BOX_PIXELS = 48;   // the longer side of a cell's grid frame
constexpr double PAD = 8;           // around the frame inside a cell
constexpr double LABEL_HEIGHT = 12; // above the frame
// Narrow fonts get a wider cell than their frame needs; sheet_cell centres the frame in it.
constexpr double MIN_CELL_WIDTH = 44;
constexpr double TITLE_HEIGHT = 22;
constexpr double MARGIN = 8;
constexpr double STROKE_PIXELS = 1.6; // linear glyphs
constexpr int MAX_COLUMNS = 16;
constexpr double LINE_GAP = 0.25; // between lines of text, of the grid frame's height

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", value);
    std::string out = text;
    // Four decimals are printed, so the zeros stripped are those after the point: 100 goes from
    // 100.0000 to 100. and then to 100.
    while (out.back() == '0') {
        out.pop_back();
    }
    if (out.back() == '.') {
        out.pop_back();
    }
    // A tiny negative value prints as -0.0000 and strips down to -0.
    return out == "-0" ? "0" : out;
}

std::string escaped(const std::string& text) {
    std::string out;
    // Going byte by byte leaves UTF-8 text whole, as no byte of a longer sequence equals one of
    // these four characters.
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string label_of(int code, Codepage codepage) {
    std::string label = std::to_string(code);
    const std::optional<char32_t> character = code_point_of(codepage, code);
    if (character && is_visible(*character)) {
        label += ' ';
        label += utf8_of(*character);
    }
    // Escaped after the character is added, since the character itself may be markup: in an ASCII
    // codepage code 60 gives "60 &lt;".
    return escaped(label);
}

std::string point_text(const GridPoint& p) {
    return std::to_string(p.x) + " " + std::to_string(p.y);
}

bool on_grid(const GridPoint& p, const OutlineFont& font) {
    return p.x >= 0 && p.x < font.width && p.y >= 0 && p.y < font.height;
}

// Takes a glyph's drawing to SVG path data in grid units, noting points off
// the grid.
class SvgPen : public Pen {
  public:
    explicit SvgPen(const OutlineFont& font) : font_(font) {}
    bool off_grid = false;

  protected:
    // Once set, the flag stays set for the rest of the glyph. The pen keeps a reference to the
    // font, which must outlive it.
    void note(const GridPoint& p) { off_grid = off_grid || !on_grid(p, font_); }

  private:
    const OutlineFont& font_;
};

// LINEAR_OUTLINE strokes as one path; a lone point as a dot twice the pen's
// width, to be seen.
class StrokePen final : public SvgPen {
  public:
    StrokePen(const OutlineFont& font, double stroke) : SvgPen(font), stroke_(stroke) {}
    std::string path;
    std::string dots;
    // Nothing is written yet: whether this point starts a stroke or is a dot shows only once a
    // line or the contour's end follows.
    bool move_to(GridPoint p) override {
        note(p);
        start_ = p;
        lines_ = false;
        return true;
    }
    bool line_to(GridPoint p) override {
        note(p);
        // The first line writes the held start point, later ones only extend the path: two lines
        // give M0 0L5 0L5 5.
        if (!lines_) {
            path += "M" + point_text(start_);
            lines_ = true;
        }
        path += "L" + point_text(p);
        return true;
    }
    bool cubic_to(GridPoint, GridPoint, GridPoint) override { return true; }
    bool end_contour(bool) override {
        // No line came after the move, so the contour is a lone point. The radius is the full
        // stroke width.
        if (!lines_) {
            dots += "<circle cx=\"" + std::to_string(start_.x) + "\" cy=\"" +
                    std::to_string(start_.y) + "\" r=\"" + number(stroke_) + "\"/>";
        }
        return true;
    }

  private:
    double stroke_;
    GridPoint start_;
    bool lines_ = false;
};

// CUBIC_OUTLINE contours as one path, each closed.
class FillPen final : public SvgPen {
  public:
    using SvgPen::SvgPen;
    std::string path;
    bool move_to(GridPoint p) override {
        note(p);
        // Each move closes the contour before it, and cubic_drawing adds the last Z. Two contours
        // give M...ZM... here and M...ZM...Z in the drawing.
        path += (path.empty() ? "M" : "ZM") + point_text(p);
        return true;
    }
    bool line_to(GridPoint p) override {
        note(p);
        path += "L" + point_text(p);
        return true;
    }
    bool cubic_to(GridPoint c0, GridPoint c1, GridPoint end) override {
        // Control points count as well, so a curve can be reported for a control point off the
        // grid though its ink stays inside.
        note(c0);
        note(c1);
        note(end);
        path += "C" + point_text(c0) + " " + point_text(c1) + " " + point_text(end);
        return true;
    }
    bool end_contour(bool) override { return true; }
};

// The warnings of a glyph drawn: why it does not read cleanly, then points
// off the grid.
void warn(int code, const GlyphReading& reading, bool off_grid,
          std::vector<std::string>& warnings) {
    const std::string where = "code " + std::to_string(code) + ": ";
    // One glyph can give both warnings; a glyph with a fault is still drawn as far as the pen got.
    if (!reading.fault.empty()) {
        warnings.push_back(where + reading.fault);
    }
    if (off_grid) {
        warnings.push_back(where + "points off the grid");
    }
}

// The drawing of one glyph in grid units, or "" when it draws nothing.
std::string linear_drawing(const Bytes& bytes, int code, const OutlineFont& font, double stroke,
                           std::vector<std::string>& warnings) {
    StrokePen pen(font, stroke);
    // The walk first: it is what finds the points off the grid.
    const GlyphReading reading = walk_glyph(tarven::LINEAR_OUTLINE, bytes, pen);
    warn(code, reading, pen.off_grid, warnings);
    std::string out;
    if (!pen.path.empty()) {
        out += "<path d=\"" + pen.path + "\" fill=\"none\" stroke=\"#000\" stroke-width=\"" +
               number(stroke) + "\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/>";
    }
    return out + pen.dots;
}

std::string cubic_drawing(const Bytes& bytes, int code, const OutlineFont& font,
                          std::vector<std::string>& warnings) {
    FillPen pen(font);
    // The walk first: it is what finds the points off the grid.
    const GlyphReading reading = walk_glyph(tarven::CUBIC_OUTLINE, bytes, pen);
    warn(code, reading, pen.off_grid, warnings);
    if (pen.path.empty()) {
        return "";
    }
    // With the nonzero rule a contour running against the one around it cuts a hole, while
    // overlapping contours of one direction stay filled.
    return "<path d=\"" + pen.path + "Z\" fill=\"#000\" fill-rule=\"nonzero\"/>";
}

// Pixels per grid unit that put the longer side of the grid frame at
// BOX_PIXELS.
double unit_of(const OutlineFont& font) {
    // Positions 0 to width - 1 span width - 1 units, so a 25 x 33 grid gets 48 / 32 = 1.5. The
    // final 1 avoids dividing by zero on a 1 x 1 grid.
    return rounded_unit(BOX_PIXELS / std::max({font.width - 1, font.height - 1, 1}));
}

// The pen of linear glyphs, in grid units: STROKE_PIXELS at the default
// unit, as wide in grid units at any other, and never under a pixel.
double stroke_of(const OutlineFont& font, double unit) {
    // The drawing is scaled by unit, so 1 / unit is one pixel. On a 25 x 33 grid the usual pen is
    // 1.6 / 1.5, about 1.07 units; at a unit of 0.5 the pixel floor of 2 units wins.
    return std::max(1 / unit, sheet_pen(font.width, font.height));
}

// The drawing of `glyph`, the glyph of `code`, in grid units.
std::string drawing_of(const OutlineFont& font, int code, const Bytes& glyph, double unit,
                       std::vector<std::string>& warnings) {
    // Every type but LINEAR_OUTLINE is drawn as cubic here, so callers must have turned
    // CUBIC_OUTLINE_NEW away first.
    return font.type == tarven::LINEAR_OUTLINE
               ? linear_drawing(glyph, code, font, stroke_of(font, unit), warnings)
               : cubic_drawing(glyph, code, font, warnings);
}

const Bytes& glyph_of(const OutlineFont& font, int code) {
    // There is no range check: code must lie within first_code..last_code, which sheets get from
    // check_sheet_range and render_text from its test for missing codes.
    return font.glyphs[static_cast<std::size_t>(code - font.first_code)];
}

std::optional<Error> refuse_new_format(const OutlineFont& font) {
    if (font.type != tarven::CUBIC_OUTLINE_NEW) {
        return std::nullopt;
    }
    return Error{ErrorKind::BAD_GLYPH, "a CUBIC_OUTLINE_NEW font cannot be drawn: its glyph bytes "
                                       "are not drawing data that can be read"};
}

std::string svg_head(double width, double height) {
    // The viewBox has the size of the image, so coordinates outside the scaled groups are pixels.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
           number(width) + "\" height=\"" + number(height) + "\" viewBox=\"0 0 " + number(width) +
           " " + number(height) +
           "\">\n"
           "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
}

InkSpan ink_span(const OutlineFont& font, const Bytes& glyph) {
    InkPen pen;
    // The reading is dropped, as its faults are reported when the glyph is drawn; the span covers
    // whatever the pen was given.
    walk_glyph(font.type, glyph, pen);
    return pen.span;
}

} // namespace

void InkSpan::add(double x) {
    // The first x sets both sides, so that the starting values of left and right do not count as
    // ink.
    left = any ? std::min(left, x) : x;
    right = any ? std::max(right, x) : x;
    any = true;
}

// A move counts as ink even with nothing after it, in keeping with the dot StrokePen draws for a
// lone point.
bool InkPen::move_to(GridPoint p) {
    current_ = p.x;
    span.add(current_);
    return true;
}

bool InkPen::line_to(GridPoint p) {
    current_ = p.x;
    span.add(current_);
    return true;
}

// Control points are not added themselves, as the curve may not reach them: from x 0 with both
// controls at 10 and back to 0 it turns at 7.5. The start is in the span already, from the call
// before.
bool InkPen::cubic_to(GridPoint c0, GridPoint c1, GridPoint end) {
    // The x span of a curve: its end and where it turns back on the way.
    double turns[2];
    for (int k = 0, count = cubic_extremes(current_, c0.x, c1.x, end.x, turns); k < count; ++k) {
        span.add(turns[k]);
    }
    current_ = end.x;
    span.add(current_);
    return true;
}

std::string xml_escaped(const std::string& text) {
    return escaped(text);
}

double default_unit(const OutlineFont& font) {
    return unit_of(font);
}

double sheet_pen(int width, int height) {
    // unit_of reads only the width and height, so a font with nothing else set will do. Both must
    // fit in 16 bits.
    OutlineFont grid;
    grid.width = static_cast<std::int16_t>(width);
    grid.height = static_cast<std::int16_t>(height);
    return STROKE_PIXELS / unit_of(grid);
}

double rounded_unit(double unit) {
    // The tiny addend keeps a unit that is already rounded as it is.
    return std::max(std::floor(unit * 10000 + 1e-6) / 10000, 0.0001);
}

bool has_ink(const OutlineFont& font, const Bytes& glyph) {
    return ink_span(font, glyph).any;
}

SheetLayout sheet_layout(const OutlineFont& font, int first, int last, std::optional<double> unit) {
    SheetLayout layout;
    layout.first = first;
    layout.last = last;
    // At least one cell, so that columns is not zero in the division below.
    const int count = std::max(last - first + 1, 1);
    layout.columns = std::min(count, MAX_COLUMNS);
    // Rounds up to hold a part-filled last row: 40 codes in 16 columns take (40 + 15) / 16 = 3
    // rows.
    layout.rows = (count + layout.columns - 1) / layout.columns;
    layout.unit = unit ? rounded_unit(*unit) : unit_of(font);
    layout.box_width = (font.width - 1) * layout.unit;
    layout.box_height = (font.height - 1) * layout.unit;
    layout.cell_width = std::max(layout.box_width + 2 * PAD, MIN_CELL_WIDTH);
    layout.cell_height = LABEL_HEIGHT + layout.box_height + 2 * PAD;
    layout.top = TITLE_HEIGHT;
    layout.width = 2 * MARGIN + layout.columns * layout.cell_width;
    // The cells start right under the title, so the one margin here is the space at the bottom.
    layout.height = TITLE_HEIGHT + MARGIN + layout.rows * layout.cell_height;
    return layout;
}

std::optional<Error> check_sheet_range(const OutlineFont& font, int first, int last) {
    // The type comes first: for a font that cannot be drawn no range would help.
    if (std::optional<Error> refused = refuse_new_format(font)) {
        return refused;
    }
    if (first > last || first < font.first_code || last > font.last_code) {
        return Error{ErrorKind::BAD_GLYPH,
                     "codes " + std::to_string(first) + ".." + std::to_string(last) +
                         " are not all in the font, which holds " +
                         std::to_string(font.first_code) + ".." + std::to_string(font.last_code)};
    }
    return std::nullopt;
}

std::string sheet_head(const OutlineFont& font, const SheetLayout& layout,
                       const std::string& title) {
    const std::string heading = title + "  " + font_type_name(font.type) + ", codes " +
                                std::to_string(layout.first) + ".." + std::to_string(layout.last) +
                                ", grid " + std::to_string(font.width) + "x" +
                                std::to_string(font.height);
    return svg_head(layout.width, layout.height) + "<text x=\"" + number(MARGIN) +
           "\" y=\"15\" font-family=\"monospace\" font-size=\"11\" "
           "fill=\"#333\">" +
           escaped(heading) + "</text>\n";
}

std::string sheet_cell(const OutlineFont& font, const SheetLayout& layout, int code,
                       const Bytes& glyph, Codepage codepage, std::vector<std::string>& warnings) {
    // The place depends on the code and the layout alone, so cells may be made in any order or in
    // batches. With first at 32 and 16 columns, code 65 has index 33 and lands in column 1 of row
    // 2, counted from 0.
    const int index = code - layout.first;
    const double x = MARGIN + (index % layout.columns) * layout.cell_width;
    const double y = TITLE_HEIGHT + (index / layout.columns) * layout.cell_height;
    const double box_x = x + (layout.cell_width - layout.box_width) / 2;
    const double box_y = y + LABEL_HEIGHT + PAD;
    std::string svg = "<g class=\"cell\" data-code=\"" + std::to_string(code) + "\">";
    // Half a pixel in on each side keeps the one-pixel border inside the cell.
    svg += "<rect x=\"" + number(x + 0.5) + "\" y=\"" + number(y + 0.5) + "\" width=\"" +
           number(layout.cell_width - 1) + "\" height=\"" + number(layout.cell_height - 1) +
           "\" fill=\"none\" stroke=\"#e4e4e4\"/>";
    svg += "<text x=\"" + number(x + 3) + "\" y=\"" + number(y + 10) +
           "\" font-family=\"monospace\" font-size=\"9\" fill=\"#999\">" +
           label_of(code, codepage) + "</text>";
    svg += "<rect class=\"bounds\" x=\"" + number(box_x) + "\" y=\"" + number(box_y) +
           "\" width=\"" + number(layout.box_width) + "\" height=\"" + number(layout.box_height) +
           "\" fill=\"none\" stroke=\"#9cc2e6\" stroke-width=\"0.6\"/>";
    // Made before the group is opened, since a glyph that draws nothing gets no group; its frame
    // and label still show.
    const std::string drawing = drawing_of(font, code, glyph, layout.unit, warnings);
    if (!drawing.empty()) {
        svg += "<g transform=\"translate(" + number(box_x) + " " + number(box_y) + ") scale(" +
               number(layout.unit) + ")\">" + drawing + "</g>";
    }
    return svg + "</g>\n";
}

std::string sheet_cells(const OutlineFont& font, const SheetLayout& layout, int from, int to,
                        Codepage codepage, std::vector<std::string>& warnings) {
    std::string svg;
    for (int code = from; code <= to; ++code) {
        // glyph_of trusts the range, so from..to must have passed check_sheet_range.
        svg += sheet_cell(font, layout, code, glyph_of(font, code), codepage, warnings);
    }
    return svg;
}

std::string sheet_tail() {
    return "</svg>\n";
}

Result<Sheet> render_text(const OutlineFont& font, const std::vector<TextLine>& lines,
                          std::optional<int> spacing, std::optional<double> unit_asked,
                          const SizeCheck& check_size) {
    if (std::optional<Error> refused = refuse_new_format(font)) {
        return *refused;
    }
    const double unit = unit_asked ? rounded_unit(*unit_asked) : unit_of(font);
    const double box_width = (font.width - 1) * unit;
    const double box_height = (font.height - 1) * unit;
    // A grid one position high has a box of height 0; taking at least one unit still keeps its
    // lines apart.
    const double line_pitch = box_height + LINE_GAP * std::max(box_height, unit);
    // A missing code's box: the grid frame when monospaced, half its width
    // when proportional; inset so that neighbouring boxes stay apart.
    const double missing_width = spacing ? (font.width - 1) / 2.0 : font.width - 1;
    const double inset = std::min(box_width, box_height) / 10;
    // In pixels, unlike the stroke inside a drawing, because the boxes for missing codes stand
    // outside the scaled groups.
    const double stroke = stroke_of(font, unit) * unit;

    // Where each glyph goes: its origin in grid units from the line's start;
    // no code for a missing code's box.
    struct Placed {
        std::optional<int> code;
        double origin = 0;
    };
    std::vector<std::vector<Placed>> placed(lines.size());
    // A code's span does not depend on where it stands, so repeats in the text need no second
    // walk.
    std::map<int, InkSpan> spans; // by code, each found once
    double widest = 0;
    for (std::size_t row = 0; row < lines.size(); ++row) {
        double pen = 0;   // grid units from the line's start
        double right = 0; // pixels
        for (const std::optional<int>& code : lines[row]) {
            // An absent code is tested before it is dereferenced, and the range test is what lets
            // glyph_of be called below.
            const bool missing = !code || *code < font.first_code || *code > font.last_code;
            if (missing) {
                placed[row].push_back(Placed{std::nullopt, pen});
                right = std::max(right, (pen + missing_width) * unit);
                // Monospaced, a missing code moves the pen as far as a glyph does, so the columns
                // stay in line.
                pen += spacing ? missing_width + *spacing : font.width;
                continue;
            }
            if (spans.count(*code) == 0) {
                spans[*code] = ink_span(font, glyph_of(font, *code));
            }
            const InkSpan& span = spans[*code];
            // Proportional: the ink begins at the pen.
            placed[row].push_back(Placed{code, spacing && span.any ? pen - span.left : pen});
            if (!spacing) {
                // The frame spans width - 1 units but the pen moves by width, which leaves one
                // unit between neighbouring frames.
                right = std::max(right, (pen + font.width - 1) * unit);
                pen += font.width;
            } else if (span.any) {
                // With the pen at 20, ink from 3 to 9 and spacing 2, the origin is 17, the ink
                // ends at 26 and the next pen is 28. The spacing is not in right, so a line's last
                // glyph leaves no gap after it.
                right = std::max(right, (pen + span.right - span.left) * unit);
                pen += span.right - span.left + *spacing;
            } else {
                // A glyph without ink, such as a space, moves the pen half the grid width with no
                // spacing added, and does not widen the image when it ends the line.
                pen += font.width / 2.0;
            }
        }
        widest = std::max(widest, right);
    }
    Sheet text;
    text.width = 2 * MARGIN + std::ceil(widest);
    // The test for no lines guards the unsigned subtraction, which would wrap round from 0. Three
    // lines with a box of 48 and a pitch of 60 give 16 + 48 + 120 = 184.
    text.height =
        2 * MARGIN + std::ceil(box_height + (lines.empty() ? 0 : lines.size() - 1) * line_pitch);
    // The check is optional and runs before any SVG is built, so a refused size costs only the
    // measuring.
    if (check_size) {
        if (std::optional<Error> refused = check_size(text.width, text.height)) {
            return *refused;
        }
    }

    // The cache also limits warnings: a glyph used many times in the text reports its faults once.
    std::map<int, std::string> drawings; // by code, each made once
    std::string& svg = text.svg;
    svg = svg_head(text.width, text.height);
    for (std::size_t row = 0; row < lines.size(); ++row) {
        const double top = MARGIN + row * line_pitch;
        svg += "<g class=\"line\">";
        for (const Placed& glyph : placed[row]) {
            // In proportional text the origin can be negative, when a line's first ink starts
            // right of x 0; the ink itself then begins at the margin.
            const double x = MARGIN + glyph.origin * unit;
            if (!glyph.code) {
                svg += "<rect class=\"missing\" x=\"" + number(x + inset) + "\" y=\"" +
                       number(top + inset) + "\" width=\"" +
                       number(std::max(missing_width * unit - 2 * inset, 1.0)) + "\" height=\"" +
                       number(std::max(box_height - 2 * inset, 1.0)) +
                       "\" fill=\"none\" stroke=\"#000\" stroke-width=\"" + number(stroke) + "\"/>";
                continue;
            }
            const int code = *glyph.code;
            if (drawings.count(code) == 0) {
                drawings[code] = drawing_of(font, code, glyph_of(font, code), unit, text.warnings);
            }
            svg += "<g class=\"glyph\" data-code=\"" + std::to_string(code) +
                   "\" transform=\"translate(" + number(x) + " " + number(top) + ") scale(" +
                   number(unit) + ")\">" + drawings[code] + "</g>";
        }
        svg += "</g>\n";
    }
    svg += sheet_tail();
    return text;
}

} // namespace kit
