/*
 * Exports a whole font to another format. export_font() checks the font and the options, gathers
 * what holds for the whole font in an ExportFont and takes a FormatWriter through begin(), a
 * glyph() call per glyph and finish(). Glyphs are read, drawn and prepared in pieces on threads,
 * while warnings and writing follow the order of the font. Bytes that the contours would not give
 * back on import are kept beside them, except in SVG. The first fault in font order ends the
 * export, after the glyphs before it have gone to the writer.
 */
#include "export.h"

#include "font_glyphs.h"
#include "outline.h"
#include "own_fields.h"
#include "pieces.h"
#include "sfnt_outline.h"
#include "sheet.h"
#include "writers.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace kit {

namespace {

// The kind BAD_GLYPH also serves for faults of the whole font, such as a code that stands for no
// character.
Error font_error(const std::string& message) {
    return Error{ErrorKind::BAD_GLYPH, message};
}

std::string code_label(int code) {
    return "code " + std::to_string(code);
}

bool is_sfnt(ExportFormat format) {
    return format == ExportFormat::OPENTYPE || format == ExportFormat::TRUETYPE ||
           format == ExportFormat::WOFF2;
}

// Where the format keeps what its outlines cannot hold, for import to give
// the font back byte for byte.
std::string kept_note(ExportFormat format) {
    // Empty because export_font keeps no bytes for SVG, so the warning must not promise them.
    if (format == ExportFormat::SVG) {
        return "";
    }
    return std::string("; kept for tarven-kit import in ") +
           (format == ExportFormat::UFO ? "the glyph's lib" : "the table Trvn");
}

// True when the glyph's contours, as the format holds them, give its bytes
// back on import (drawn again through the format library's glyph builder, as
// import builds them); else the format keeps the bytes beside them.
bool contours_give_back(const HeaderFields& header, const Bytes& bytes, const GlyphDrawing& drawing,
                        const ExportOptions& options) {
    if (drawing.no_bytes) {
        return true;
    }
    // Contours have no place for these, so the bytes are kept without trying to build the glyph
    // again.
    if (drawing.marks > 0 || drawing.from_origin || drawing.bytes_behind_end > 0 ||
        drawing.off_grid) {
        return false;
    }
    if (header.type == tarven::LINEAR_OUTLINE && options.strokes != StrokeForm::SINGLE) {
        return false; // widened, or open paths that lose their last point's return
    }
    // TrueType outlines hold quadratic curves, so a cubic curve does not come back exactly and its
    // glyph is kept. A glyph of straight lines alone can still pass in these formats.
    const bool quadratic =
        options.format == ExportFormat::TRUETYPE || options.format == ExportFormat::WOFF2;
    // The test is on bytes, not on looks: two streams can draw the same shape and differ in their
    // codes. What the builder makes of the contours must equal the glyph exactly.
    GlyphBuilder again(header.type, header.width, header.height);
    for (const DrawnContour& contour : drawing.contours) {
        again.move_to(contour.start);
        for (const DrawnSegment& segment : contour.segments) {
            if (!segment.curve) {
                again.line_to(segment.end);
            } else if (quadratic) {
                return false;
            } else {
                again.cubic_to(segment.control[0], segment.control[1], segment.end);
            }
        }
        again.end_contour(false);
    }
    const Result<Bytes> glyph = again.finish();
    // A builder that fails counts as a difference, so the bytes are kept.
    return glyph.ok() && glyph.value() == bytes;
}

// What the format cannot hold of a glyph, one line each.
void warn_losses(const ExportOptions& options, int code, const GlyphDrawing& drawing,
                 const WarningTaker& warn) {
    // This prefix is the form that warning_subject() recognises, which lets WarningBatch fold the
    // same loss in many glyphs into one line. A glyph with several losses gives a line for each.
    const std::string where = code_label(code) + ": ";
    const char* format = export_format_name(options.format);
    if (drawing.marks > 0) {
        warn(where +
             count_of(static_cast<std::uint64_t>(drawing.marks), "MARK code", "MARK codes") +
             " left out: " + format + " has no form for " + (drawing.marks == 1 ? "it" : "them") +
             kept_note(options.format));
    }
    if (drawing.from_origin) {
        warn(where +
             "a line or curve before the first MOVE_TO: drawn from a MOVE_TO (0, 0) put "
             "before it, as " +
             format + " starts every contour with a move" + kept_note(options.format));
    }
    if (drawing.bytes_behind_end > 0) {
        warn(where +
             count_of(static_cast<std::uint64_t>(drawing.bytes_behind_end), "byte", "bytes") +
             " behind the glyph's end left out: they draw nothing" + kept_note(options.format));
    }
    if (is_sfnt(options.format) && options.strokes != StrokeForm::OUTLINE) {
        // Counts open contours that have a start and no segment. Contours of a CUBIC_OUTLINE font
        // are closed, so they are not counted.
        std::size_t lone = 0;
        for (const DrawnContour& contour : drawing.contours) {
            lone += !contour.closed && contour.segments.empty() ? 1 : 0;
        }
        if (lone > 0) {
            warn(where +
                 count_of(lone, "polyline of one point is a contour",
                          "polylines of one point are contours") +
                 " of one point, which most programs do not draw (--strokes outline draws "
                 "dots)");
        }
    }
    if (drawing.off_grid) {
        warn(where + "points off the grid, exported where they lie");
    }
}

// Glyphs are drawn in pieces of at most this much font: their drawings take
// far more memory than their bytes while they wait to be written.
constexpr std::uint64_t MOST_BYTES_IN_A_PIECE = 16 * 1024;

// The grid row of the baseline: the bottom of the ink of H where the font
// has one, else the grid's last row.
int find_baseline(FontGlyphs& glyphs, const ExportCodepage& codepage) {
    const HeaderFields& header = glyphs.header();
    const int bottom = header.height - 1;
    for (std::size_t k = 0; k < glyphs.glyph_count(); ++k) {
        const int code = header.first_code + static_cast<int>(k);
        // A code without a character gives an empty optional, which differs from the one holding
        // H, so the search goes on.
        if (export_code_point(codepage, code) != std::optional<char32_t>(U'H')) {
            continue;
        }
        Bytes glyph;
        // A failed read falls back to the last row instead of failing the export here.
        if (glyphs.glyph_at(k, glyph)) {
            return bottom;
        }
        const GlyphDrawing drawing = draw_glyph(header.type, glyph, header.width, header.height);
        // Rows grow downwards, so the lowest point has the greatest y. In a grid 32 high, an H
        // whose points lie in rows 6 to 26 gives 26. An H without points leaves -1, and one that
        // reaches below the grid gives more than 31; both fall back to 31. Control points of
        // curves are not looked at.
        int lowest = -1;
        for (const DrawnContour& contour : drawing.contours) {
            lowest = std::max(lowest, contour.start.y);
            for (const DrawnSegment& segment : contour.segments) {
                lowest = std::max(lowest, segment.end.y);
            }
        }
        return lowest >= 0 && lowest <= bottom ? lowest : bottom;
    }
    return bottom;
}

// "Demo (Sans) 2" becomes "DemoSans2", and a name with nothing left becomes "Font". The cut at 29
// bytes keeps family, hyphen and style together at 59 at most, within the 63 that a PostScript
// name in an OpenType font may have.
std::string without_blanks(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        // PostScript names: printable ASCII without blanks and delimiters.
        if (c > 32 && c < 127 &&
            std::string("[](){}<>/%").find(static_cast<char>(c)) == std::string::npos) {
            out += static_cast<char>(c);
        }
    }
    return out.empty() ? "Font" : out.substr(0, 29);
}

// "Semi-Bold", "semi_bold" and "SemiBold" all become "semibold". The loop takes unsigned char
// because std::tolower is undefined for negative values.
std::string lower_letters(const std::string& word) {
    std::string out;
    for (unsigned char c : word) {
        if (c != '-' && c != '_') {
            out += static_cast<char>(std::tolower(c));
        }
    }
    return out;
}

// The weight and width classes, italic and the four-style model's names
// of a style name's words: "Light Italic" weighs 300, "Semi Condensed" is 4
// wide; a word may be split ("Extra Light") or joined ("ExtraLight").
void read_style(ExportFont& font) {
    // The keys of both tables must be in lower case without hyphens or underscores, since they are
    // compared with the results of lower_letters().
    static const std::pair<const char*, int> WEIGHTS[] = {
        {"thin", 100},   {"hairline", 100},   {"extralight", 200}, {"ultralight", 200},
        {"light", 300},  {"normal", 400},     {"regular", 400},    {"book", 400},
        {"medium", 500}, {"semibold", 600},   {"demibold", 600},   {"demi", 600},
        {"bold", 700},   {"extrabold", 800},  {"ultrabold", 800},  {"heavy", 900},
        {"black", 900},  {"extrablack", 950}, {"ultrablack", 950},
    };
    static const std::pair<const char*, int> WIDTHS[] = {
        {"ultracondensed", 1}, {"extracondensed", 2}, {"condensed", 3}, {"narrow", 3},
        {"semicondensed", 4},  {"semiexpanded", 6},   {"expanded", 7},  {"wide", 7},
        {"extraexpanded", 8},  {"ultraexpanded", 9},
    };
    std::vector<std::string> words;
    std::string word;
    // The added blank ends the last word, so it needs no step of its own after the loop. Repeated
    // blanks give no empty words.
    for (char c : font.style + " ") {
        if (c == ' ') {
            if (!word.empty()) {
                words.push_back(word);
            }
            word.clear();
        } else {
            word += c;
        }
    }
    // Leaves `value` as it was when the key is not in the table, which the repeated lookup below
    // relies on.
    auto find = [](const auto& table, const std::string& key, int& value) {
        for (const auto& [name, number] : table) {
            if (key == name) {
                value = number;
                return true;
            }
        }
        return false;
    };
    std::vector<std::string> upright; // every word but Italic and Oblique
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string one = lower_letters(words[i]);
        // Empty for the last word, which has no partner.
        const std::string two = i + 1 < words.size() ? one + lower_letters(words[i + 1]) : "";
        int value = 0;
        if (one == "italic" || one == "oblique") {
            font.italic = true;
            continue;
        }
        // Pairs are tried before single words, else "Extra Light" would be read at "Light" as 300
        // instead of 200, and "Semi Condensed" as 3 instead of 4.
        if (!two.empty() && (find(WEIGHTS, two, value) || find(WIDTHS, two, value))) {
            // Asked again only to learn which table matched. If it was WIDTHS, this lookup fails
            // and `value` still holds the width.
            const bool weight = find(WEIGHTS, two, value);
            (weight ? font.weight_class : font.width_class) = value;
            if (weight) {
                font.weight = words[i] + words[i + 1];
            }
            upright.push_back(words[i] + " " + words[i + 1]);
            // The second word of the pair is used up, so the loop must step over it.
            ++i;
            continue;
        }
        // A later weight or width replaces an earlier one. A word found in neither table changes
        // no class but still goes into `upright`, and so into the family name below.
        if (find(WEIGHTS, one, value)) {
            font.weight_class = value;
            font.weight = words[i];
        } else if (find(WIDTHS, one, value)) {
            font.width_class = value;
        }
        upright.push_back(words[i]);
    }
    // The four-style model keeps Regular and Bold in the style; every other
    // word joins the family ("futural Condensed", "Bold").
    font.bold = lower_letters(font.weight) == "bold";
    // Filled in after `bold` has been set from the weight's name. The weight class is left as it
    // was, since the style named none.
    if (font.weight.empty()) {
        font.weight = "Regular";
    }
    font.style_family = font.family;
    // Family "Demo" with style "Condensed Bold Italic" gives the family "Demo Condensed" and the
    // style "Bold Italic"; with style "Light" it gives "Demo Light" and "Regular". "SemiBold" is
    // not Bold here, so it joins the family as well.
    for (const std::string& w : upright) {
        const std::string lower = lower_letters(w);
        if (lower != "regular" && lower != "bold") {
            font.style_family += " " + w;
        }
    }
    font.style_name = std::string(font.bold ? "Bold" : "") + (font.bold && font.italic ? " " : "") +
                      (font.italic ? "Italic"
                       : font.bold ? ""
                                   : "Regular");
}

// What the single-line and open-path exports add to the family, so that
// programs list them apart from the outline export of the same font.
std::string family_suffix(const ExportOptions& options, tarven::FontType type) {
    // export_font also takes an empty result to mean that no warning about unwidened strokes is
    // due, so a suffix for a new case would bring that warning with it.
    if (!is_sfnt(options.format) || type != tarven::LINEAR_OUTLINE) {
        return "";
    }
    switch (options.strokes) {
    case StrokeForm::SINGLE:
        return " Single";
    case StrokeForm::OPEN:
        return " Open";
    case StrokeForm::OUTLINE:
        break;
    }
    return "";
}

} // namespace

double default_pen(int width, int height) {
    return sheet_pen(width, height);
}

// Takes the short names in any case, "OTF" as well as "otf". Another name, "opentype" among them,
// gives nullopt, which the caller has to handle.
std::optional<ExportFormat> parse_export_format(const std::string& name) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "svg") {
        return ExportFormat::SVG;
    }
    if (lower == "ufo") {
        return ExportFormat::UFO;
    }
    if (lower == "otf") {
        return ExportFormat::OPENTYPE;
    }
    if (lower == "ttf") {
        return ExportFormat::TRUETYPE;
    }
    if (lower == "woff2") {
        return ExportFormat::WOFF2;
    }
    return std::nullopt;
}

// The texts are made to stand inside a sentence, which is why SVG has an article: "an SVG font has
// no form for it".
const char* export_format_name(ExportFormat format) {
    switch (format) {
    case ExportFormat::SVG:
        return "an SVG font";
    case ExportFormat::UFO:
        return "UFO";
    case ExportFormat::OPENTYPE:
        return "OpenType";
    case ExportFormat::TRUETYPE:
        return "TrueType";
    case ExportFormat::WOFF2:
        return "WOFF2";
    }
    return "";
}

Result<ExportReport> export_font(Source& file, const ExportOptions& options, Sink* out,
                                 FolderSink* folder, const WarningTaker& warn,
                                 const ProgressCall& progress) {
    Result<std::unique_ptr<FontGlyphs>> opened = FontGlyphs::open(file);
    if (!opened.ok()) {
        return opened.error();
    }
    FontGlyphs& glyphs = *opened.value();
    const HeaderFields& header = glyphs.header();
    // Refused before a writer is made, so that nothing has been written by then.
    if (header.type == tarven::CUBIC_OUTLINE_NEW) {
        return font_error("a CUBIC_OUTLINE_NEW font cannot be exported: its glyph bytes are not "
                          "drawing data that can be read");
    }
    std::string why_not;
    // Only strokes are widened: an outline font needs no Clipper.
    if (!export_available(
            options.format,
            header.type == tarven::LINEAR_OUTLINE ? options.strokes : StrokeForm::OPEN, why_not)) {
        // The font is not at fault here, so the kind is one that speaks of the output.
        return Error{ErrorKind::CANNOT_WRITE, why_not};
    }

    // Every code must stand for a character, each for another one.
    std::vector<char32_t> code_points;
    std::set<char32_t> taken;
    for (std::size_t k = 0; k < glyphs.glyph_count(); ++k) {
        const int code = header.first_code + static_cast<int>(k);
        const std::optional<char32_t> point = export_code_point(options.codepage, code);
        if (!point) {
            return font_error(code_label(code) + " stands for no character in the code page " +
                              (options.codepage.codepage == Codepage::CP437
                                   ? std::string("cp437, which has codes 0..255")
                                   : std::string("latin1, which has codes from 0")) +
                              " (--codepage none maps every code)");
        }
        // insert() fails when an earlier code took the character. A character leads to one glyph
        // in the exported font, so the second code could not be reached.
        if (!taken.insert(*point).second) {
            return font_error(code_label(code) + " stands for a character of another code");
        }
        // Entry k belongs to glyph k. The threads below read this vector without a lock, so it
        // must be complete before they start.
        code_points.push_back(*point);
    }

    ExportFont font;
    font.options = options;
    font.header = header;
    font.family = options.family + family_suffix(options, header.type);
    font.style = options.style;
    // Needs the family and the style set first: it builds the four-style family from font.family,
    // so the " Single" or " Open" suffix has to be in it already.
    read_style(font);
    // From here on font.options.pen holds a value, which the placement below dereferences.
    // `options` itself may still have none.
    font.options.pen = options.pen.value_or(default_pen(header.width, header.height));
    font.postscript_name = without_blanks(font.family) + "-" + without_blanks(font.style);
    font.glyph_count = glyphs.glyph_count();
    font.placement =
        place_grid(header.width, header.height, find_baseline(glyphs, options.codepage),
                   options.spacing.value_or(default_spacing(header.width)),
                   options.strokes == StrokeForm::OUTLINE ? *font.options.pen : 0);
    // An outline font's file beyond its glyphs (a packed font gives back its
    // outline font, which unpack makes).
    std::uint64_t file_size = 0;
    // Without a known file length the layout keeps its default and the export goes on. SVG is left
    // out because it keeps nothing for import.
    if (!header.packed && options.format != ExportFormat::SVG && file.length(file_size)) {
        font.layout = layout_of(header.entry_count, glyphs.glyph_start(0),
                                glyphs.glyph_start(glyphs.glyph_count()), file_size,
                                [&](std::uint64_t at, std::uint8_t* bytes, std::size_t count) {
                                    return file.read(at, bytes, count);
                                });
    }

    // What a stroke font without widened strokes is for, and what most
    // programs make of it.
    if (!family_suffix(options, header.type).empty()) {
        // family_suffix() gives text for SINGLE and OPEN alone, so the second text can only
        // concern OPEN.
        warn(options.strokes == StrokeForm::SINGLE
                 ? "--strokes single: each stroke out and back, for engraving and plotting "
                   "programs that trace the path; browsers, word processors and other "
                   "renderers fill such contours with nothing and show no text (--strokes "
                   "outline, the default, is for them)"
                 : "--strokes open: each stroke a path that stops at its last point, for "
                   "engraving, cutting and plotting programs that follow it once; browsers, "
                   "word processors and other renderers close it by a straight line and fill "
                   "what that encloses (--strokes outline, the default, is for them)");
    }

    std::unique_ptr<FormatWriter> writer;
    // Only the sink that the format needs is dereferenced: `folder` for UFO, `out` for the others.
    // The caller must supply that one and may leave the other null.
    switch (options.format) {
    case ExportFormat::SVG:
        writer = svg_font_writer(*out);
        break;
    case ExportFormat::UFO:
        writer = ufo_writer(*folder);
        break;
    case ExportFormat::OPENTYPE:
    case ExportFormat::TRUETYPE:
        writer = opentype_writer(*out, options.format == ExportFormat::TRUETYPE);
        break;
    case ExportFormat::WOFF2:
        writer = woff2_writer(*out);
        break;
    }
    // begin() must succeed before the run starts, as the threads call prepare() on this same
    // writer.
    if (std::optional<Error> fault = writer->begin(font)) {
        return *fault;
    }
    // Each glyph read and drawn in pieces on threads, each thread with a
    // reader of its own, and written here in order.
    unsigned threads = options.threads;
    Readers readers(file, threads);
    std::vector<std::unique_ptr<FontGlyphs>> readers_glyphs;
    // A FontGlyphs moves through its file with start_at() and next(), so threads cannot share one.
    // With a single thread the loop makes none, and `glyphs` itself is used.
    for (unsigned w = 0; w < threads && threads > 1; ++w) {
        Result<std::unique_ptr<FontGlyphs>> reader = FontGlyphs::open(readers[w]);
        if (!reader.ok()) {
            return reader.error();
        }
        readers_glyphs.push_back(std::move(reader.value()));
    }
    // The vectors run in parallel: entry j of piece p belongs to glyph bounds[p] + j. One thread
    // fills a piece, and it is read again only when its turn to be written comes.
    struct DrawnPiece {
        std::vector<GlyphDrawing> drawings;
        std::vector<InkSpan> inks;
        std::vector<bool> unsure;
        std::vector<std::optional<Bytes>> kept; // where the contours do not give them back
        std::vector<GlyphPlace> places;
        std::vector<std::unique_ptr<PreparedGlyph>> prepared;
        std::optional<Error> fault; // of the glyph after the last one drawn
    };
    const int glyph_count = static_cast<int>(glyphs.glyph_count());
    std::vector<std::uint32_t> starts;
    // One entry more than there are glyphs: the last is the end of the last glyph, so the size of
    // glyph k is starts[k + 1] - starts[k].
    for (int k = 0; k <= glyph_count; ++k) {
        starts.push_back(glyphs.glyph_start(static_cast<std::size_t>(k)));
    }
    const std::vector<int> bounds =
        piece_bounds(starts.data(), glyph_count, piece_target(starts.data(), glyph_count, threads),
                     MOST_BYTES_IN_A_PIECE);
    // Piece p covers the glyphs from bounds[p] up to but not including bounds[p + 1], so bounds 0,
    // 40, 95 make two pieces, of 40 and 55 glyphs.
    std::vector<DrawnPiece> drawn(bounds.size() - 1);
    std::optional<Error> failure;
    std::size_t uncertain = 0;
    Pieces run(drawn.size(), threads, 2 * static_cast<std::size_t>(threads));
    run.run(
        [&](std::size_t p, unsigned w) {
            FontGlyphs& from = threads > 1 ? *readers_glyphs[w] : glyphs;
            DrawnPiece& piece = drawn[p];
            // A thread's next piece need not follow its last one, so the reader is placed anew for
            // every piece.
            from.start_at(static_cast<std::size_t>(bounds[p]));
            for (int index = bounds[p]; index < bounds[p + 1]; ++index) {
                const auto k = static_cast<std::size_t>(index);
                const Bytes* bytes = nullptr;
                bool unsure = false;
                if (std::optional<Error> fault = from.next(k, bytes, unsure)) {
                    // Stored rather than reported, because pieces can finish out of order and the
                    // first fault in font order is the one to return. The glyphs drawn before it
                    // stay in the piece and are still written.
                    piece.fault = fault;
                    return;
                }
                GlyphDrawing drawing = draw_glyph(header.type, *bytes, header.width, header.height);
                if (!drawing.damage.empty()) {
                    piece.fault =
                        font_error(glyph_label(index, header.first_code) + ": " + drawing.damage);
                    return;
                }
                piece.inks.push_back(drawing.ink);
                // SVG comes first in the condition, which spares it the rebuilding of every glyph.
                // The bytes are copied only where they have to be kept.
                piece.kept.push_back(options.format == ExportFormat::SVG ||
                                             contours_give_back(header, *bytes, drawing, options)
                                         ? std::nullopt
                                         : std::optional<Bytes>(*bytes));
                // Moved only now, after its ink and contours have been used above. From here the
                // drawing is reached through piece.drawings.
                piece.drawings.push_back(std::move(drawing));
                piece.unsure.push_back(unsure);
                piece.places.push_back(place_glyph(font.placement, piece.inks.back()));
                ExportGlyph glyph;
                glyph.index = k;
                glyph.code = header.first_code + index;
                glyph.code_point = code_points[k];
                glyph.name = glyph_name(code_points[k]);
                // Valid during the prepare() call only: the next push_back may move the drawings
                // and the kept bytes to other memory. What prepare() returns must not hold these
                // pointers; the writing step below sets them again.
                glyph.drawing = &piece.drawings.back();
                glyph.place = piece.places.back();
                glyph.kept = piece.kept.back() ? &*piece.kept.back() : nullptr;
                // Runs on several threads at once for one writer, so prepare() must not change the
                // writer's shared state without a lock.
                piece.prepared.push_back(writer->prepare(glyph));
            }
        },
        [&](std::size_t p) {
            DrawnPiece& piece = drawn[p];
            for (std::size_t j = 0; j < piece.drawings.size() && !failure; ++j) {
                const std::size_t k = static_cast<std::size_t>(bounds[p]) + j;
                const int code = header.first_code + static_cast<int>(k);
                const GlyphDrawing& drawing = piece.drawings[j];
                uncertain += piece.unsure[j] ? 1 : 0;
                warn_losses(options, code, drawing, warn);
                ExportGlyph glyph;
                glyph.index = k;
                glyph.code = code;
                glyph.code_point = code_points[k];
                glyph.name = glyph_name(code_points[k]);
                glyph.drawing = &drawing;
                glyph.place = piece.places[j];
                glyph.kept = piece.kept[j] ? &*piece.kept[j] : nullptr;
                glyph.prepared = piece.prepared[j].get();
                failure = writer->glyph(glyph);
                if (progress && !failure) {
                    progress(k + 1, glyphs.glyph_count());
                }
            }
            // The fault lies behind the last glyph drawn, so it counts only once the glyphs before
            // it have been written; a writer's failure among those comes earlier and wins.
            if (!failure) {
                failure = std::move(piece.fault);
            }
            // Frees the drawings before the run is told that the piece is done. Without it the
            // memory of the whole font's drawings would pile up.
            piece = DrawnPiece{};
            run.release(p);
            // False stops the run after the first failure.
            return !failure;
        });
    // Returns without finish(), so a failed export is not completed by the writer.
    if (failure) {
        return *failure;
    }
    // One line for the whole font instead of one per glyph, and without a code, since it names
    // none.
    if (uncertain > 0) {
        warn(count_of(uncertain, "glyph cannot", "glyphs cannot") +
             " be told exactly from the packed form (tarven-kit unpack lists them)");
    }
    ExportReport report;
    report.glyphs = glyphs.glyph_count();
    // The glyph count is set before the call, so finish() receives a report that already holds it
    // and can add its own figures.
    if (std::optional<Error> fault = writer->finish(report)) {
        return *fault;
    }
    return report;
}

} // namespace kit

namespace kit {

// The type is tested as well as the option, since the glyphs of a CUBIC_OUTLINE font are closed
// contours already and have no strokes to widen.
bool widens_strokes(const ExportFont& font) {
    return font.header.type == tarven::LINEAR_OUTLINE &&
           font.options.strokes == StrokeForm::OUTLINE;
}

// glyph.drawing must not be null. The place and the placement must come from the same export, as
// the contours are laid out by both.
Result<std::vector<FontContour>> widened_strokes(const ExportFont& font, const ExportGlyph& glyph) {
    SfntGlyphOptions options;
    options.type = tarven::LINEAR_OUTLINE;
    options.strokes = StrokeForm::OUTLINE;
    // export_font has filled in the pen already; the fallback serves an ExportFont whose pen was
    // left unset.
    options.pen =
        font.options.pen.value_or(default_pen(font.placement.width, font.placement.height));
    return sfnt_contours(*glyph.drawing, font.placement, glyph.place, options);
}

bool export_available(ExportFormat format, StrokeForm strokes, std::string& why_not) {
    // Checked before the format, so when both libraries are lacking the message names Clipper.
    // why_not is written only when the result is false.
    if (strokes == StrokeForm::OUTLINE && !stroke_outlines_available()) {
        why_not = "--strokes outline (the default of OpenType, TrueType and WOFF2) is not "
                  "available: this tarven-kit was built without Clipper (libpolyclipping); "
                  "--strokes single or open holds strokes without it";
        return false;
    }
    if (format == ExportFormat::WOFF2 && !woff2_available()) {
        why_not = "WOFF2 is not available: this tarven-kit was built without libwoff2";
        return false;
    }
    return true;
}

} // namespace kit
