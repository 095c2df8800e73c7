// An SVG 1.1 font: one <font> in the <defs> of an SVG document, a <glyph>
// for each code with its path in font units (y growing upward). Strokes stay
// open paths, outlines close with Z.
#include "library.h"
#include "sfnt_outline.h"
#include "sheet.h"
#include "writers.h"

#include <charconv>

namespace kit {

namespace {

// Text gathers until at least 65536 bytes are waiting, so the sink gets a few large writes rather
// than one for each glyph.
constexpr std::size_t FLUSH_AT = 1u << 16;

// begin(), glyph() and finish() append to text_ in document order, and flush() moves it to the
// sink. prepare() can run on several threads because make_element() reads only the font and the
// glyph and puts its result in the element it is given. The ExportFont passed to begin() is held
// by pointer, so it must outlive the last glyph.
class SvgFontWriter : public FormatWriter {
  public:
    explicit SvgFontWriter(Sink& out) : out_(out) {}

    std::optional<Error> begin(const ExportFont& font) override {
        font_ = &font;
        const Placement& p = font.placement;
        text_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\">\n<defs>\n";
        text_ += "<font id=\"" + xml_escaped(font.postscript_name) + "\" horiz-adv-x=\"" +
                 std::to_string(static_cast<long>(p.unit) * p.width) + "\">\n";
        text_ += "<font-face font-family=\"" + xml_escaped(font.family) + "\" font-style=\"" +
                 std::string(font.italic ? "italic" : "normal") + "\" font-weight=\"" +
                 std::to_string(font.weight_class) + "\" units-per-em=\"" +
                 std::to_string(p.units_per_em()) + "\" ascent=\"" + std::to_string(p.ascender()) +
                 "\" descent=\"" + std::to_string(p.descender()) + "\"/>\n";
        // Half the cell's advance, in integer division: unit 5 and width 25 give 125 / 2 = 62.
        text_ += "<missing-glyph horiz-adv-x=\"" +
                 std::to_string(static_cast<long>(p.unit) * p.width / 2) + "\"/>\n";
        return flush(false);
    }

    std::unique_ptr<PreparedGlyph> prepare(const ExportGlyph& glyph) const override {
        auto element = std::make_unique<SvgGlyph>();
        // A fault stays in the element, since prepare() has no error to return; glyph() reports it
        // when the glyph's turn comes.
        make_element(glyph, *element);
        return element;
    }

    std::optional<Error> glyph(const ExportGlyph& glyph) override {
        SvgGlyph made;
        // The cast holds because `prepared` comes from this writer's own prepare(). Where it is
        // null, the element is built here, in a local that lasts until its text is appended.
        const SvgGlyph* element = static_cast<const SvgGlyph*>(glyph.prepared);
        if (!element) {
            make_element(glyph, made);
            element = &made;
        }
        if (element->fault) {
            return element->fault;
        }
        text_ += element->text;
        return flush(false);
    }

  private:
    // A glyph's element, which needs nothing of the glyphs before it.
    struct SvgGlyph : PreparedGlyph {
        std::optional<Error> fault;
        std::string text;
    };

    void make_element(const ExportGlyph& glyph, SvgGlyph& element) const {
        const Placement& p = font_->placement;
        const int shift = glyph.place.shift;
        std::string d;
        auto number = [&](long v) {
            // A 64-bit long takes at most 20 characters with its sign, so to_chars cannot run out
            // of room and its error code needs no test.
            char digits[24];
            d.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
        };
        auto point = [&](const GridPoint& g) {
            number(p.x_of(g.x, shift));
            d += ' ';
            number(p.y_of(g.y));
        };
        // Widened contours are already in font units and go out through number(); point() would
        // place them a second time.
        if (widens_strokes(*font_)) {
            Result<std::vector<FontContour>> widened = widened_strokes(*font_, glyph);
            if (!widened.ok()) {
                element.fault = widened.error();
                return;
            }
            for (const FontContour& contour : widened.value()) {
                for (std::size_t i = 0; i < contour.size(); ++i) {
                    // The points (0,0), (10,0), (10,5) become "M0 0 L10 0 L10 5 Z".
                    d += i == 0 ? (d.empty() ? "M" : " M") : " L";
                    number(contour[i].x);
                    d += ' ';
                    number(contour[i].y);
                }
                d += " Z";
            }
        }
        // The empty list keeps a widened glyph's polylines from being drawn as well. Both arms of
        // the conditional are const lvalues of one type, so no vector is copied.
        static const std::vector<DrawnContour> none;
        for (const DrawnContour& contour :
             widens_strokes(*font_) ? none : glyph.drawing->contours) {
            d += d.empty() ? "M" : " M";
            point(contour.start);
            for (const DrawnSegment& segment : contour.segments) {
                if (segment.curve) {
                    // C takes two control points and an end; the end is written by the call that
                    // lines share.
                    d += " C";
                    point(segment.control[0]);
                    d += " ";
                    point(segment.control[1]);
                    d += " ";
                } else {
                    d += " L";
                }
                point(segment.end);
            }
            if (contour.closed) {
                d += " Z";
            }
        }
        std::string& text = element.text;
        text += "<glyph glyph-name=\"" + glyph.name + "\"";
        // Without a code point, or with one that XML cannot hold, the glyph is still written but
        // has only its name.
        if (glyph.code_point) {
            if (std::optional<std::string> character = xml_character(*glyph.code_point)) {
                text += " unicode=\"" + *character + "\"";
            }
        }
        text += " horiz-adv-x=\"" + std::to_string(glyph.place.advance) + "\"";
        if (!d.empty()) {
            text += " d=\"" + d + "\"";
        }
        text += "/>\n";
    }

  public:
    std::optional<Error> finish(ExportReport& report) override {
        text_ += "</font>\n</defs>\n</svg>\n";
        // Has to come before the count is read, because written_ leaves out text that is still
        // waiting.
        if (std::optional<Error> fault = flush(true)) {
            return fault;
        }
        report.bytes = written_;
        return std::nullopt;
    }

  private:
    std::optional<Error> flush(bool all) {
        if (!all && text_.size() < FLUSH_AT) {
            return std::nullopt;
        }
        // A failed write leaves text_ and written_ as they were, so written_ counts only what the
        // sink accepted.
        if (!out_.write(reinterpret_cast<const std::uint8_t*>(text_.data()), text_.size())) {
            return write_error(out_);
        }
        written_ += text_.size();
        text_.clear();
        return std::nullopt;
    }

    Sink& out_;
    const ExportFont* font_ = nullptr;
    std::string text_;
    std::uint64_t written_ = 0;
};

} // namespace

std::unique_ptr<FormatWriter> svg_font_writer(Sink& out) {
    return std::make_unique<SvgFontWriter>(out);
}

std::optional<std::string> xml_character(char32_t code_point) {
    if ((code_point < 0x20 && code_point != 0x09 && code_point != 0x0A && code_point != 0x0D) ||
        code_point == 0xFFFE || code_point == 0xFFFF ||
        (code_point >= 0xD800 && code_point <= 0xDFFF)) {
        return std::nullopt;
    }
    // Only three controls get past the test above. Their references must bypass xml_escaped(),
    // which would escape the ampersand: a tab gives "&#9;".
    if (code_point < 0x20) {
        // Tab, line feed and carriage return as references, which attribute
        // values keep as they are.
        return "&#" + std::to_string(static_cast<unsigned>(code_point)) + ";";
    }
    return xml_escaped(utf8_of(code_point));
}

Error write_error(const Sink& out) {
    return Error{ErrorKind::CANNOT_WRITE, out.failure()};
}

} // namespace kit
