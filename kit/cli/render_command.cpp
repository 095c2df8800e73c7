// tarven-kit render FILE OUT.svg|OUT.png|- [--first C] [--last C]
//                  [--codepage latin1|cp437] [--text STRING]... [--spacing N]
//                  [--scale N | --height PX] [--force] [--quiet]
#include "arguments.h"
#include "command_line.h"
#include "commands.h"
#include "console.h"
#include "files.h"
#include "library.h"
#include "png.h"
#include "progress.h"
#include "report.h"
#include "sheet.h"
#include "unpack.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace kit {

namespace {

enum class PictureFormat { SVG, PNG };

// What the command line asks for, once checked. `text` and `characters` run in parallel:
// characters[row][i] is the character whose code, or lack of one, is text[row][i]. An optional
// that stays empty means that the option was not given, and the font or a default decides.
struct RenderOptions {
    std::string font;
    std::string out;
    PictureFormat format = PictureFormat::SVG;
    std::optional<int> first;
    std::optional<int> last;
    Codepage codepage = Codepage::LATIN1;
    std::vector<TextLine> text;             // with --text: the lines, else the sheet
    std::vector<std::u32string> characters; // of each line of text
    std::optional<int> spacing;
    std::optional<double> scale; // pixels to a grid unit
    std::optional<int> height;   // pixels of the grid frame's height
    bool force = false;
};

// The format that the name of the output asks for: ".svg" or ".png" in
// either case.
std::optional<PictureFormat> format_of(const std::string& name) {
    const std::string base = base_name(name);
    // Looked for in the base name alone, so a dot in a folder's name is not taken for an
    // extension. The last dot counts: "a.b.PNG" gives "png".
    const std::size_t dot = base.rfind('.');
    if (dot == std::string::npos) {
        return std::nullopt;
    }
    std::string extension = base.substr(dot + 1);
    // The character goes through unsigned char because std::tolower is undefined for negative
    // values, which bytes of a UTF-8 name can be.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == "svg") {
        return PictureFormat::SVG;
    }
    if (extension == "png") {
        return PictureFormat::PNG;
    }
    return std::nullopt;
}

void read_spacing_option(ArgumentReader& in, std::optional<int>& spacing) {
    if (const std::optional<long> value =
            read_whole_option(in, 0, tarven::MAX_GRID_SIZE, "a number of grid units 0..256")) {
        spacing = static_cast<int>(*value);
    }
}

// Collects the options first and checks them against each other after the loop, since they may
// come in any order. A refusal does not end the function: it is recorded in the reader, which
// command_render asks with runs() before it uses the options.
ArgumentReader read_arguments(const Args& args, RenderOptions& options) {
    ArgumentReader in(args, "render");
    Args names;
    std::vector<std::string> texts;
    std::optional<CodeText> first_text;
    std::optional<CodeText> last_text;
    while (in.next()) {
        if (in.is("--force")) {
            options.force = true;
        } else if (in.is("--first")) {
            read_code_option(in, first_text);
        } else if (in.is("--last")) {
            read_code_option(in, last_text);
        } else if (in.is("--codepage")) {
            read_codepage_option(in, options.codepage);
        } else if (in.is("--text")) {
            if (const std::optional<std::string> text = in.value()) {
                texts.push_back(*text);
            }
        } else if (in.is("--spacing")) {
            read_spacing_option(in, options.spacing);
        } else if (in.is("--scale")) {
            options.scale = read_decimal_option(in, 0.01, 1024,
                                                "a number of pixels to a grid unit, 0.01..1024");
        } else if (in.is("--height")) {
            if (const std::optional<long> height =
                    read_whole_option(in, 1, 16384, "a number of pixels, 1..16384")) {
                options.height = static_cast<int>(*height);
            }
        } else {
            in.take_operand(names);
        }
    }
    // Resolved only now because --codepage may follow --first or --last on the command line, and
    // the code of a character depends on the code page.
    take_code(in, first_text, options.codepage, options.first);
    take_code(in, last_text, options.codepage, options.last);
    // Equal codes are allowed and draw a sheet of one glyph.
    if (options.first && options.last && *options.first > *options.last) {
        in.refuse("the last code must not come before the first");
    }
    if (!texts.empty() && (options.first || options.last)) {
        in.refuse("--text sets the codes of its characters: --first and --last draw a sheet");
    }
    if (options.scale && options.height) {
        in.refuse("--scale and --height both set the size: give one");
    }
    if (texts.empty() && options.spacing) {
        in.refuse("--spacing sets text: it needs --text");
    }
    // Each character of a line becomes its code in the code page, or none.
    for (const std::string& text : texts) {
        const std::optional<std::u32string> characters = code_points_of(text);
        if (!characters) {
            in.refuse("--text is not UTF-8: " + quoted(text));
            break;
        }
        TextLine line;
        for (char32_t character : *characters) {
            // A character without a code keeps its place as an empty entry, so that the line stays
            // in step with its characters and missing_characters can name it.
            line.push_back(code_of(options.codepage, character));
        }
        options.text.push_back(line);
        options.characters.push_back(*characters);
    }
    in.expect_operands(names, 2, "needs FILE and OUT");
    // The names are read only when both are there.
    if (names.size() == 2) {
        options.font = names[0];
        options.out = names[1];
        // Standard output has no extension to go by and gets SVG; any other output must say its
        // format by its name.
        const std::optional<PictureFormat> format = to_standard_output(in, options.out, false)
                                                        ? PictureFormat::SVG
                                                        : format_of(options.out);
        if (!format) {
            in.refuse("the picture is SVG or PNG, by the name's extension: '" + options.out +
                      "' ends in neither .svg nor .png");
        } else if (*format == PictureFormat::PNG && !png_available()) {
            in.refuse("PNG is not available: this tarven-kit was built without librsvg, so it "
                      "writes .svg only");
        } else {
            options.format = *format;
        }
    }
    return in;
}

// The codes that the text sets, lowest and highest; first > last when it
// sets none.
void codes_of_text(const std::vector<TextLine>& text, int& first, int& last) {
    // Start values that lie crossed, so that they remain first > last when no character has a
    // code. A text with the codes 72, none and 105 gives 72 and 105.
    first = 32768;
    last = -1;
    for (const TextLine& line : text) {
        for (const std::optional<int>& code : line) {
            if (code) {
                first = std::min(first, *code);
                last = std::max(last, *code);
            }
        }
    }
}

// The characters of --text that the font cannot show: one line each, in
// the order they first appear.
std::vector<std::string> missing_characters(const RenderOptions& options, const OutlineFont& font) {
    std::vector<std::string> lines;
    // Characters already reported. One that the font can show is not entered here and is simply
    // tested again where it recurs.
    std::vector<char32_t> named;
    for (std::size_t row = 0; row < options.text.size(); ++row) {
        for (std::size_t i = 0; i < options.text[row].size(); ++i) {
            const char32_t character = options.characters[row][i];
            const std::optional<int>& code = options.text[row][i];
            if (std::find(named.begin(), named.end(), character) != named.end()) {
                continue;
            }
            // The longest code point, "U+10FFFF", takes 8 characters and the terminator.
            char point[16];
            std::snprintf(point, sizeof point, "U+%04X", static_cast<unsigned>(character));
            // An invisible character is named by its code point alone, as quoting it would show
            // nothing.
            const std::string which =
                "--text: no glyph for " +
                (is_visible(character) ? "'" + utf8_of(character) + "' (" + point + ")"
                                       : std::string(point)) +
                ": ";
            const char* codepage = options.codepage == Codepage::CP437 ? "cp437" : "latin1";
            std::string why;
            // The order of these tests matters: the code must exist before it is compared, and lie
            // within the font's range before it indexes `glyphs`, which starts at first_code. With
            // first_code 32, code 65 is glyph 33.
            if (!code) {
                why = std::string(codepage) + " has no code for it";
            } else if (*code < font.first_code || *code > font.last_code) {
                why = "its code " + std::to_string(*code) + " is outside the font's codes " +
                      std::to_string(font.first_code) + ".." + std::to_string(font.last_code);
            } else if (const Bytes& glyph =
                           font.glyphs[static_cast<std::size_t>(*code - font.first_code)];
                       is_visible(character) && !has_ink(font, glyph)) {
                // Only a visible character gets here: a blank one, such as a space, is expected to
                // have a glyph without ink and is not reported for it.
                why = "the glyph of its code " + std::to_string(*code) +
                      (is_empty_glyph(glyph) ? " is empty" : " draws nothing");
            } else {
                continue;
            }
            named.push_back(character);
            lines.push_back(which + why);
        }
    }
    return lines;
}

// Pixels to a grid unit: as --scale or --height ask, else the default.
double unit_of(const RenderOptions& options, const OutlineFont& shape) {
    // At most one of the two is set, as read_arguments refuses both together.
    if (options.scale) {
        return *options.scale;
    }
    if (options.height) {
        // A grid of `height` points spans height - 1 units: with a height of 33, --height 640
        // gives 640 / 32 = 20 pixels to a unit. The lower bound of 1 keeps a grid of a single
        // point from dividing by zero.
        return *options.height / static_cast<double>(std::max(shape.height - 1, 1));
    }
    return default_unit(shape);
}

} // namespace

// Reads the header, opens the output, draws either the lines of --text or a sheet of codes, tells
// the warnings and commits. An SVG goes to the output as it is made; for PNG the document is
// gathered in `svg` and converted at the end, since librsvg is given it whole. Every failure
// returns before the commit, which is the last step that can fail.
int command_render(const Args& args) {
    RenderOptions options;
    const ArgumentReader in = read_arguments(args, options);
    if (!in.runs()) {
        return answer_without_running("render", in);
    }
    const std::string& font_name = options.font;
    const std::string out_name = output_name(options.out);
    const bool png = options.format == PictureFormat::PNG;

    Error error;
    std::unique_ptr<Source> file = open_source(font_name, error);
    if (!file) {
        return report_failure(font_name, error);
    }
    tarven::FontType type = tarven::LINEAR_OUTLINE;
    bool packed = false;
    // A file whose magic cannot be read passes this test and goes on to read_header, so that its
    // error is the one told.
    if (read_magic(*file, type, packed) && type == tarven::CUBIC_OUTLINE_NEW) {
        return report_failure(font_name, "a CUBIC_OUTLINE_NEW font cannot be drawn: its glyph "
                                         "bytes are not drawing data that can be read");
    }
    Result<HeaderFields> header = read_header(*file);
    if (!header.ok()) {
        return report_failure(font_name, header.error());
    }
    // Made from the header's fields alone: enough for the grid, the range of codes and the size of
    // the picture before any glyph is read.
    const OutlineFont shape = font_of(header.value());
    const double unit = unit_of(options, shape);
    // SVG has no bound of its own; only a PNG picture can be refused for its size.
    const auto png_size_check = [png](double width, double height) -> std::optional<Error> {
        return png ? png_size_refusal(width, height) : std::nullopt;
    };
    OutputTarget out;
    // Opened only once the header has been accepted, so a file that is no font is refused before
    // the output is touched, and before drawing, as the pieces of an SVG sheet are written while
    // glyphs are still being read.
    if (!out.open(options.out, options.force, error)) {
        return report_failure(out_name, error);
    }
    // What a packed form leaves open lies behind the drawing data, so one
    // line says how much; unpack names the glyphs.
    const auto warn_uncertain = [&font_name](std::size_t count) {
        if (count > 0) {
            report_warning(font_name, count_of(count, "glyph cannot", "glyphs cannot") +
                                          " be told exactly from the packed form (tarven-kit "
                                          "unpack lists them)");
        }
    };
    std::vector<std::string> warnings;
    std::string svg; // for PNG: the whole document, bounded by the size of a PNG
    double width = 0;
    double height = 0;
    // The whole font unless --first or --last narrows it. With --text both values are replaced by
    // the lowest and highest code of the text.
    int shown_first = options.first.value_or(shape.first_code);
    int shown_last = options.last.value_or(shape.last_code);

    if (!options.text.empty()) {
        codes_of_text(options.text, shown_first, shown_last);
        // One run of glyphs is read, from the lowest code to the highest, with those between that
        // the text does not use: codes 72 and 105 read 34 glyphs.
        Result<GlyphRange> range = read_glyph_range(*file, shown_first, shown_last);
        if (!range.ok()) {
            return report_failure(font_name, range.error());
        }
        warn_uncertain(range.value().warnings);
        {
            // In a block of its own, so that this batch ends before the text is drawn and before
            // the batch of drawing warnings below begins.
            WarningBatch missing(font_name, in.verbose());
            for (const std::string& line : missing_characters(options, range.value().font)) {
                missing.add(line);
            }
        }
        // The size check is handed in because the size of a text is known only once its lines are
        // laid out, unlike a sheet's, which follows from the header.
        Result<Sheet> picture =
            render_text(range.value().font, options.text, options.spacing, unit, png_size_check);
        // CANNOT_WRITE, the kind that png_size_refusal gives, concerns the picture and is reported
        // under the output's name; other errors are reported under the font's.
        if (!picture.ok()) {
            return report_failure(picture.error().kind == ErrorKind::CANNOT_WRITE ? out_name
                                                                                  : font_name,
                                  picture.error());
        }
        warnings = std::move(picture.value().warnings);
        svg = std::move(picture.value().svg);
        width = picture.value().width;
        height = picture.value().height;
        if (!png && !out.write(svg)) {
            return report_failure(out_name, out.failure());
        }
    } else {
        // The sheet's size is known from the header: a picture too large is
        // refused before any glyph is read. Each cell is written as it is
        // drawn.
        if (std::optional<Error> refused = check_sheet_range(shape, shown_first, shown_last)) {
            return report_failure(font_name, *refused);
        }
        const SheetLayout plan = sheet_layout(shape, shown_first, shown_last, unit);
        width = plan.width;
        height = plan.height;
        if (std::optional<Error> refused = png_size_check(width, height)) {
            return report_failure(out_name, *refused);
        }
        // Takes the next piece of the document, for either format. False means that the output
        // failed, and out.failure() then tells why; gathering for PNG does not fail this way.
        const auto put = [&](const std::string& piece) {
            if (png) {
                svg += piece;
                return true;
            }
            return out.write(piece);
        };
        // Both ends of the range are drawn, hence the 1: codes 65..90 are 26 glyphs.
        Progress progress(in.quiet(), "render " + font_name,
                          static_cast<std::uint64_t>(shown_last - shown_first + 1), "glyphs");
        // Stays true while the output takes what it is given. It is also what tells a failure of
        // the output from one of the font further down, since both come back from for_each_glyph
        // as an Error.
        bool written = put(sheet_head(shape, plan, base_name(font_name)));
        // Called by for_each_glyph with each glyph and its code. A returned error ends the
        // reading, so a full disk does not cost a pass over the rest of a large font. Warnings are
        // only gathered here, as printing them would break into the progress line.
        const GlyphTaker draw = [&](int code, const Bytes& glyph) -> std::optional<Error> {
            if (!put(sheet_cell(shape, plan, code, glyph, options.codepage, warnings))) {
                written = false;
                return out.failure();
            }
            progress.advance();
            return std::nullopt;
        };
        std::size_t uncertain = 0;
        // When even the head could not be written no glyph is read, and the test after this block
        // reports the output.
        if (written) {
            if (std::optional<Error> fault =
                    for_each_glyph(*file, shown_first, shown_last, draw, uncertain)) {
                // `written` was cleared by the callback if the fault was the output's; otherwise
                // the font could not be read.
                return report_failure(written ? font_name : out_name, *fault);
            }
        }
        // The tail closes the document and may only follow the last cell; it is not tried after a
        // failed write.
        if (!written || !put(sheet_tail())) {
            return report_failure(out_name, out.failure());
        }
        // Erased first, so that the warning does not land on the progress line.
        progress.clear();
        warn_uncertain(uncertain);
    }
    {
        // The warnings of either kind of picture, told after drawing is over and the progress line
        // is gone. They do not stop the picture from being written.
        WarningBatch batch(font_name, in.verbose());
        for (const std::string& warning : warnings) {
            batch.add(warning);
        }
    }
    // Nothing has been written to the output for PNG up to here. The width and height are those
    // the document was made with, so a unit of it becomes a pixel.
    if (png) {
        Result<Bytes> drawn = png_of_svg(svg, width, height);
        if (!drawn.ok()) {
            return report_failure(out_name, drawn.error());
        }
        if (!out.sink().write(drawn.value().data(), drawn.value().size())) {
            return report_failure(out_name, out.failure());
        }
    }
    // Comes after the last write for both formats. A failure here still counts as one of the
    // command, so the summary below is printed only for a finished picture.
    if (!out.commit(error)) {
        return report_failure(out_name, error);
    }
    // --quiet drops the summary only; failures above are reported regardless.
    if (in.quiet()) {
        return 0;
    }
    // The target chooses the stream because the picture itself may be going to standard output,
    // where a line of text would spoil it.
    std::FILE* line = out.report_stream();
    if (options.text.empty()) {
        std::fprintf(
            line, "%s: %s, codes %d..%d\n", out_name.c_str(),
            count_of(static_cast<std::uint64_t>(shown_last - shown_first + 1), "glyph", "glyphs")
                .c_str(),
            shown_first, shown_last);
    } else {
        std::fprintf(line, "%s: %s of text\n", out_name.c_str(),
                     count_of(options.text.size(), "line", "lines").c_str());
    }
    return 0;
}

} // namespace kit
