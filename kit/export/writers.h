// The writers of the export formats: each takes the font's description,
// then every glyph in code order, then writes what is left.
#pragma once

#include "export.h"
#include "layout.h"
#include "own_fields.h"
#include "sheet.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kit {

struct ExportFont {
    ExportOptions options;
    HeaderFields header;
    Placement placement;
    std::string family; // the typographic family, "futural", "futural Single"
    std::string style;  // the typographic style, "Regular", "Light Italic"
    // The family and style of the four-style model (Regular, Italic, Bold,
    // Bold Italic) that older programs group by: another style's words
    // but Italic join the family ("futural Light" and "Italic").
    std::string style_family;
    std::string style_name;
    std::string weight; // the style's weight, "Regular" without one: "Light"
    int weight_class = 400;
    int width_class = 5;
    bool bold = false; // the style is Bold or Bold Italic
    bool italic = false;
    std::string postscript_name; // family and style without blanks, "Futural-Regular"
    std::size_t glyph_count = 0; // codes, .notdef not counted
    OwnLayout layout;            // of the source's file, for the formats that keep it
};

// A writer's own work on one glyph that needs nothing of the glyphs before
// it (a glyph program and its box), done beside the drawing so that only the
// file's order is left to the writer.
struct PreparedGlyph {
    virtual ~PreparedGlyph() = default;
};

struct ExportGlyph {
    std::size_t index = 0; // glyph index in the font; 0 is the first code
    int code = 0;
    std::optional<char32_t> code_point; // none for a character that the format cannot map
    std::string name;
    const GlyphDrawing* drawing = nullptr;
    GlyphPlace place;
    // The glyph's bytes where its contours do not give them back, for the
    // formats that keep them: MARK codes, bytes behind its end, widened
    // strokes, TrueType curves.
    const Bytes* kept = nullptr;
    // What the writer's prepare() made of the glyph on the thread that drew
    // it; none where it made nothing.
    const PreparedGlyph* prepared = nullptr;
};

class FormatWriter {
  public:
    virtual ~FormatWriter() = default;
    virtual std::optional<Error> begin(const ExportFont& font) = 0;
    // After begin(), on any thread and on several at once: it changes
    // nothing of the writer. The glyph then reaches glyph() with the result.
    virtual std::unique_ptr<PreparedGlyph> prepare(const ExportGlyph&) const { return nullptr; }
    virtual std::optional<Error> glyph(const ExportGlyph& glyph) = 0;
    virtual std::optional<Error> finish(ExportReport& report) = 0;
};

std::unique_ptr<FormatWriter> svg_font_writer(Sink& out);
std::unique_ptr<FormatWriter> ufo_writer(FolderSink& out);
// OpenType with CFF outlines, or TrueType; WOFF2 wraps the TrueType font.
std::unique_ptr<FormatWriter> opentype_writer(Sink& out, bool truetype);
std::unique_ptr<FormatWriter> woff2_writer(Sink& out);
bool woff2_available();

// A code point as the text of an XML attribute value, escaped; none for one
// that XML 1.0 cannot hold: the controls below U+0020 other than tab, line
// feed and carriage return, surrogates, U+FFFE and U+FFFF.
std::optional<std::string> xml_character(char32_t code_point);

Error write_error(const Sink& out);

// True when the glyphs of `font` are strokes to be widened (--strokes
// outline of a linear font), and a glyph's widened contours in font units,
// outer ones counter-clockwise.
bool widens_strokes(const ExportFont& font);
Result<std::vector<FontContour>> widened_strokes(const ExportFont& font, const ExportGlyph& glyph);

} // namespace kit
