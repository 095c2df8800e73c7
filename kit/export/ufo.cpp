// A UFO 3 folder: the property lists of the font, one glyph layer, a .glif
// file for each glyph. Strokes are open contours (starting with a "move"
// point), outlines closed ones; every point lies on a whole font unit.
#include "own_fields.h"
#include "sfnt_outline.h"
#include "writers.h"

#include <cstdio>

namespace kit {

namespace {

// Leaves the plist element open: whoever uses it must add the root value and the closing tag.
// plist() does so for a dictionary, and layercontents.plist, whose root is an array, does it by
// hand.
const char* const PLIST_HEAD = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                               "<plist version=\"1.0\">\n";

// A plist dictionary pairs each key with the element right after it, so a call to key() must be
// followed by exactly one value.
std::string key(const std::string& name) {
    return "  <key>" + xml_escaped(name) + "</key>\n";
}
std::string integer(long value) {
    return "  <integer>" + std::to_string(value) + "</integer>\n";
}
std::string string_value(const std::string& value) {
    return "  <string>" + xml_escaped(value) + "</string>\n";
}
// The body is inserted as it stands; its texts must have been escaped already, as key() and
// string_value() do.
std::string plist(const std::string& body) {
    return PLIST_HEAD + std::string("<dict>\n") + body + "</dict>\n</plist>\n";
}

Bytes bytes_of(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// A leading dot, which would hide the file on Unix systems, becomes an underscore: ".notdef" gives
// "_notdef.glif" and "A" gives "A.glif". The name must not be empty.
std::string file_name_of(const std::string& glyph) {
    return (glyph[0] == '.' ? "_" + glyph.substr(1) : glyph) + ".glif";
}

// begin() writes the files that depend on the font alone, then .notdef; each glyph() call writes
// one .glif file; finish() writes the two lists that are known only after the last glyph. Between
// calls only those lists and the byte count grow, as glyph text goes to the folder at once. The
// font is held by pointer and must last until finish() returns.
class UfoWriter : public FormatWriter {
  public:
    explicit UfoWriter(FolderSink& out) : out_(out) {}

    std::optional<Error> begin(const ExportFont& font) override {
        font_ = &font;
        const Placement& p = font.placement;
        if (!add("metainfo.plist", plist(key("creator") + string_value("org.tarven.kit") +
                                         key("formatVersion") + integer(3)))) {
            return failure();
        }
        const std::string info =
            key("familyName") + string_value(font.family) + key("styleName") +
            string_value(font.style) + key("postscriptFontName") +
            string_value(font.postscript_name) + key("unitsPerEm") + integer(p.units_per_em()) +
            key("ascender") + integer(p.ascender()) + key("descender") + integer(p.descender()) +
            key("versionMajor") + integer(1) + key("versionMinor") + integer(0);
        if (!add("fontinfo.plist", plist(info))) {
            return failure();
        }
        if (!add("layercontents.plist",
                 PLIST_HEAD +
                     std::string("<array>\n  <array>\n    <string>public.default</string>\n"
                                 "    <string>glyphs</string>\n  </array>\n</array>\n"
                                 "</plist>\n"))) {
            return failure();
        }
        // The folder has to exist before write_glyph() puts the first .glif file into it.
        if (!out_.add_folder("glyphs")) {
            return failure();
        }
        // .notdef goes through the same path as the font's glyphs and so comes first in both
        // lists. Its empty drawing is a local, which is enough because the pointer is used only
        // during this call.
        GlyphDrawing nothing;
        ExportGlyph notdef;
        notdef.name = ".notdef";
        notdef.drawing = &nothing;
        notdef.place.advance = static_cast<long>(p.unit) * p.width / 2;
        return write_glyph(notdef, false);
    }

    std::optional<Error> glyph(const ExportGlyph& glyph) override {
        return write_glyph(glyph, true);
    }

    std::optional<Error> finish(ExportReport& report) override {
        const ExportFont& font = *font_;
        const Placement& p = font.placement;
        if (!add("glyphs/contents.plist", plist(contents_))) {
            return failure();
        }
        // order_ holds finished string elements in the order the glyphs were written, .notdef
        // first, so it goes in without further escaping.
        const std::string lib =
            key("public.glyphOrder") + "  <array>\n" + order_ + "  </array>\n" +
            key(UFO_KEY_FONT_TYPE) + string_value(font_type_name(font.header.type)) +
            key(UFO_KEY_FIRST_CODE) + integer(font.header.first_code) + key(UFO_KEY_LAST_CODE) +
            integer(font.header.last_code) + key(UFO_KEY_GRID_WIDTH) + integer(p.width) +
            key(UFO_KEY_GRID_HEIGHT) + integer(p.height) + key(UFO_KEY_UNIT) + integer(p.unit) +
            key(UFO_KEY_BASELINE) + integer(p.baseline) +
            (font.layout.kind == OwnLayout::BACK_TO_BACK
                 ? std::string()
                 : key(UFO_KEY_LAYOUT) + "  <data>" + base64_of(layout_bytes(font.layout)) +
                       "</data>\n") +
            (font.header.type == tarven::LINEAR_OUTLINE
                 ? key(UFO_KEY_STROKES) + string_value(widens_strokes(font) ? "outline" : "open")
                 : std::string());
        if (!add("lib.plist", plist(lib))) {
            return failure();
        }
        report.bytes = written_;
        return std::nullopt;
    }

  private:
    // Counts the bytes before the sink takes them. That does no harm, as each caller turns false
    // into an error and report.bytes is set only after the last file is added.
    bool add(const std::string& name, const std::string& text) {
        written_ += text.size();
        return out_.add_file(name, bytes_of(text));
    }
    Error failure() const { return Error{ErrorKind::CANNOT_WRITE, out_.failure()}; }

    // Builds the whole element in memory and adds the file in one call, so a fault while widening
    // leaves no partial file. `own` is false for .notdef, which has no code or source bytes to
    // record.
    std::optional<Error> write_glyph(const ExportGlyph& glyph, bool own) {
        const Placement& p = font_->placement;
        const int shift = glyph.place.shift;
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<glyph name=\"" +
                           xml_escaped(glyph.name) + "\" format=\"2\">\n  <advance width=\"" +
                           std::to_string(glyph.place.advance) + "\"/>\n";
        if (glyph.code_point) {
            char hex[16];
            // At least four digits, more where needed: 0x41 gives "0041" and 0x1F600 gives
            // "1F600". A 32-bit value needs eight at most, well inside the buffer.
            std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(*glyph.code_point));
            text += "  <unicode hex=\"" + std::string(hex) + "\"/>\n";
        }
        // A null type leaves the attribute out, which is how GLIF marks an off-curve control
        // point.
        auto point = [&](const GridPoint& g, const char* type) {
            text += "      <point x=\"" + std::to_string(p.x_of(g.x, shift)) + "\" y=\"" +
                    std::to_string(p.y_of(g.y)) + "\"" +
                    (type != nullptr ? std::string(" type=\"") + type + "\"" : std::string()) +
                    "/>\n";
        };
        if (widens_strokes(*font_)) {
            Result<std::vector<FontContour>> widened = widened_strokes(*font_, glyph);
            if (!widened.ok()) {
                return widened.error();
            }
            text += widened.value().empty() ? "" : "  <outline>\n";
            for (const FontContour& contour : widened.value()) {
                text += "    <contour>\n";
                // With no "move" point the contour is closed in GLIF: the first point's "line" is
                // the segment that comes back from the last point.
                for (const FontPoint& q : contour) {
                    text += "      <point x=\"" + std::to_string(q.x) + "\" y=\"" +
                            std::to_string(q.y) + "\" type=\"line\"/>\n";
                }
                text += "    </contour>\n";
            }
            text += widened.value().empty() ? "" : "  </outline>\n";
        }
        static const std::vector<DrawnContour> none;
        const std::vector<DrawnContour>& contours =
            widens_strokes(*font_) ? none : glyph.drawing->contours;
        if (!contours.empty()) {
            text += "  <outline>\n";
            for (const DrawnContour& contour : contours) {
                // A contour without segments has nothing to close, so it is written as a single
                // "move" point even when marked closed.
                const bool closed = contour.closed && !contour.segments.empty();
                text += "    <contour>\n";
                // A point's type tells how the contour arrives at it. For a closed contour with
                // start (0,0) and lines to (10,0) and (10,5), three "line" points result, and the
                // first stands for the way back from (10,5).
                point(contour.start, closed ? "line" : "move");
                for (const DrawnSegment& segment : contour.segments) {
                    // A curve becomes two untyped points followed by its end typed "curve"; a line
                    // is its end alone.
                    if (segment.curve) {
                        point(segment.control[0], nullptr);
                        point(segment.control[1], nullptr);
                    }
                    point(segment.end, segment.curve ? "curve" : "line");
                }
                text += "    </contour>\n";
            }
            text += "  </outline>\n";
        }
        // The shift is recorded because the x coordinates were computed with it and do not show it
        // separately. The no-bytes mark and the kept bytes appear only where they apply, so a
        // missing key means there is none.
        if (own) {
            text += "  <lib>\n    <dict>\n      <key>" + std::string(UFO_KEY_CODE) +
                    "</key>\n      <integer>" + std::to_string(glyph.code) +
                    "</integer>\n      <key>" + UFO_KEY_SHIFT + "</key>\n      <integer>" +
                    std::to_string(shift) + "</integer>\n" +
                    (glyph.drawing->no_bytes
                         ? "      <key>" + std::string(UFO_KEY_NO_BYTES) + "</key>\n      <true/>\n"
                         : std::string()) +
                    (glyph.kept ? "      <key>" + std::string(UFO_KEY_BYTES) +
                                      "</key>\n      <data>" + base64_of(*glyph.kept) + "</data>\n"
                                : std::string()) +
                    "    </dict>\n  </lib>\n";
        }
        text += "</glyph>\n";
        const std::string file = file_name_of(glyph.name);
        if (!add("glyphs/" + file, text)) {
            return failure();
        }
        // The lists grow only after the file is added, so they name no glyph whose file failed.
        // The file name goes in without "glyphs/", as contents.plist lies in that folder itself.
        contents_ += key(glyph.name) + string_value(file);
        order_ += "    <string>" + xml_escaped(glyph.name) + "</string>\n";
        return std::nullopt;
    }

    FolderSink& out_;
    const ExportFont* font_ = nullptr;
    std::string contents_;
    std::string order_;
    std::uint64_t written_ = 0;
};

} // namespace

std::unique_ptr<FormatWriter> ufo_writer(FolderSink& out) {
    return std::make_unique<UfoWriter>(out);
}

} // namespace kit
