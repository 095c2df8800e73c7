#include "sheet.h"

#include "glyph_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kit {

namespace {

constexpr double BOX_PIXELS = 48;   // the longer side of a cell's grid frame
constexpr double PAD = 8;           // around the frame inside a cell
constexpr double LABEL_HEIGHT = 12; // above the frame
constexpr double MIN_CELL_WIDTH = 44;
constexpr double TITLE_HEIGHT = 22;
constexpr double MARGIN = 8;
constexpr double STROKE_PIXELS = 1.6; // linear glyphs
constexpr int MAX_COLUMNS = 16;

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", value);
    std::string out = text;
    while (out.back() == '0') {
        out.pop_back();
    }
    if (out.back() == '.') {
        out.pop_back();
    }
    return out == "-0" ? "0" : out;
}

std::string escaped(const std::string& text) {
    std::string out;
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

std::string label_of(int code) {
    std::string label = std::to_string(code);
    if (code > 32 && code < 127) {
        label += ' ';
        label += static_cast<char>(code);
    }
    return escaped(label);
}

std::string point_text(const GridPoint& p) {
    return std::to_string(p.x) + " " + std::to_string(p.y);
}

bool on_grid(const GridPoint& p, const OutlineFont& font) {
    return p.x >= 0 && p.x < font.width && p.y >= 0 && p.y < font.height;
}

// The drawing of one glyph in grid units, or "" when it draws nothing.
std::string linear_drawing(const Bytes& bytes, int code, const OutlineFont& font, double unit,
                           std::vector<std::string>& warnings) {
    const LinearGlyph glyph = read_linear_glyph(bytes);
    const std::string where = "code " + std::to_string(code) + ": ";
    if (!glyph.fault.empty()) {
        warnings.push_back(where + glyph.fault);
    }
    const double stroke = STROKE_PIXELS / unit;
    std::string path;
    std::string dots;
    bool off_grid = false;
    for (const Polyline& polyline : glyph.polylines) {
        for (const GridPoint& p : polyline) {
            off_grid = off_grid || !on_grid(p, font);
        }
        if (polyline.size() == 1) {
            // A lone point: a dot twice the pen's width, to be seen.
            dots += "<circle cx=\"" + std::to_string(polyline[0].x) + "\" cy=\"" +
                    std::to_string(polyline[0].y) + "\" r=\"" + number(stroke) + "\"/>";
            continue;
        }
        for (std::size_t i = 0; i < polyline.size(); ++i) {
            path += (i == 0 ? "M" : "L") + point_text(polyline[i]);
        }
    }
    if (off_grid) {
        warnings.push_back(where + "points off the grid");
    }
    std::string out;
    if (!path.empty()) {
        out += "<path d=\"" + path + "\" fill=\"none\" stroke=\"#000\" stroke-width=\"" +
               number(stroke) + "\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/>";
    }
    return out + dots;
}

std::string cubic_drawing(const Bytes& bytes, int code, const OutlineFont& font,
                          std::vector<std::string>& warnings) {
    const CubicGlyph glyph = read_cubic_glyph(bytes);
    const std::string where = "code " + std::to_string(code) + ": ";
    if (!glyph.fault.empty()) {
        warnings.push_back(where + glyph.fault);
    }
    std::string path;
    bool off_grid = false;
    for (const DrawingStep& step : glyph.steps) {
        const int count = step.code == tarven::CURVE_TO ? 3 : 1;
        for (int i = 0; i < count; ++i) {
            off_grid = off_grid || !on_grid(step.points[i], font);
        }
        if (step.code == tarven::MOVE_TO) {
            path += (path.empty() ? "M" : "ZM") + point_text(step.points[0]);
        } else if (step.code == tarven::LINE_TO) {
            path += "L" + point_text(step.points[0]);
        } else {
            path += "C" + point_text(step.points[0]) + " " + point_text(step.points[1]) + " " +
                    point_text(step.points[2]);
        }
    }
    if (off_grid) {
        warnings.push_back(where + "points off the grid");
    }
    if (path.empty()) {
        return "";
    }
    return "<path d=\"" + path + "Z\" fill=\"#000\" fill-rule=\"nonzero\"/>";
}

} // namespace

Result<Sheet> render_sheet(const OutlineFont& font, int first, int last, const std::string& title) {
    if (font.type == tarven::CUBIC_OUTLINE_NEW) {
        return Error{ErrorKind::BAD_GLYPH,
                     "a CUBIC_OUTLINE_NEW font cannot be drawn: its glyph bytes are not drawing "
                     "data that can be read"};
    }
    if (first > last || first < font.first_code || last > font.last_code) {
        return Error{ErrorKind::BAD_GLYPH,
                     "codes " + std::to_string(first) + ".." + std::to_string(last) +
                         " are not all in the font, which holds " +
                         std::to_string(font.first_code) + ".." + std::to_string(font.last_code)};
    }
    const int count = last - first + 1;
    const int columns = std::min(count, MAX_COLUMNS);
    const int rows = (count + columns - 1) / columns;
    // Pixels per grid unit, kept to four decimals so the frame and the glyph
    // share it exactly.
    const double unit =
        std::floor(BOX_PIXELS / std::max({font.width - 1, font.height - 1, 1}) * 10000) / 10000;
    const double box_width = (font.width - 1) * unit;
    const double box_height = (font.height - 1) * unit;
    const double cell_width = std::max(box_width + 2 * PAD, MIN_CELL_WIDTH);
    const double cell_height = LABEL_HEIGHT + box_height + 2 * PAD;
    const double sheet_width = 2 * MARGIN + columns * cell_width;
    const double sheet_height = TITLE_HEIGHT + MARGIN + rows * cell_height;

    Sheet sheet;
    std::string& svg = sheet.svg;
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(sheet_width) +
           "\" height=\"" + number(sheet_height) + "\" viewBox=\"0 0 " + number(sheet_width) + " " +
           number(sheet_height) + "\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
    const std::string heading = title + "  " + font_type_name(font.type) + ", codes " +
                                std::to_string(first) + ".." + std::to_string(last) + ", grid " +
                                std::to_string(font.width) + "x" + std::to_string(font.height);
    svg += "<text x=\"" + number(MARGIN) +
           "\" y=\"15\" font-family=\"monospace\" font-size=\"11\" "
           "fill=\"#333\">" +
           escaped(heading) + "</text>\n";
    for (int code = first; code <= last; ++code) {
        const int index = code - first;
        const double x = MARGIN + (index % columns) * cell_width;
        const double y = TITLE_HEIGHT + (index / columns) * cell_height;
        const double box_x = x + (cell_width - box_width) / 2;
        const double box_y = y + LABEL_HEIGHT + PAD;
        const std::string code_text = std::to_string(code);
        svg += "<g class=\"cell\" data-code=\"" + code_text + "\">";
        svg += "<rect x=\"" + number(x + 0.5) + "\" y=\"" + number(y + 0.5) + "\" width=\"" +
               number(cell_width - 1) + "\" height=\"" + number(cell_height - 1) +
               "\" fill=\"none\" stroke=\"#e4e4e4\"/>";
        svg += "<text x=\"" + number(x + 3) + "\" y=\"" + number(y + 10) +
               "\" font-family=\"monospace\" font-size=\"9\" fill=\"#999\">" + label_of(code) +
               "</text>";
        svg += "<rect class=\"bounds\" x=\"" + number(box_x) + "\" y=\"" + number(box_y) +
               "\" width=\"" + number(box_width) + "\" height=\"" + number(box_height) +
               "\" fill=\"none\" stroke=\"#9cc2e6\" stroke-width=\"0.6\"/>";
        const Bytes& glyph = font.glyphs[static_cast<std::size_t>(code - font.first_code)];
        const std::string drawing = font.type == tarven::LINEAR_OUTLINE
                                        ? linear_drawing(glyph, code, font, unit, sheet.warnings)
                                        : cubic_drawing(glyph, code, font, sheet.warnings);
        if (!drawing.empty()) {
            svg += "<g transform=\"translate(" + number(box_x) + " " + number(box_y) + ") scale(" +
                   number(unit) + ")\">" + drawing + "</g>";
        }
        svg += "</g>\n";
    }
    svg += "</svg>\n";
    return sheet;
}

} // namespace kit
