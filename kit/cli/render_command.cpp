// tarven-kit render FILE OUT.svg|OUT.png [--first C] [--last C]
//                  [--codepage latin1|cp437] [--text STRING]... [--spacing N] [--force]
#include "arguments.h"
#include "command_line.h"
#include "commands.h"
#include "files.h"
#include "library.h"
#include "png.h"
#include "reader.h"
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

struct RenderOptions {
    std::string font;
    std::string out;
    PictureFormat format = PictureFormat::SVG;
    std::optional<int> first;
    std::optional<int> last;
    Codepage codepage = Codepage::LATIN1;
    std::vector<TextLine> text; // with --text: the lines, else the sheet
    std::optional<int> spacing;
    bool force = false;
};

// The format that the name of the output asks for: ".svg" or ".png" in
// either case.
std::optional<PictureFormat> format_of(const std::string& name) {
    const std::string base = base_name(name);
    const std::size_t dot = base.rfind('.');
    if (dot == std::string::npos) {
        return std::nullopt;
    }
    std::string extension = base.substr(dot + 1);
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
    const std::optional<std::string> text = in.value();
    int value = 0;
    if (!text) {
        return;
    }
    if (!parse_spacing(*text, value)) {
        in.refuse("--spacing is a number of grid units 0..256, not '" + *text + "'");
        return;
    }
    spacing = value;
}

ArgumentReader read_arguments(const Args& args, RenderOptions& options) {
    ArgumentReader in(args);
    Args names;
    std::vector<std::string> texts;
    while (in.next()) {
        if (in.is("--force")) {
            options.force = true;
        } else if (in.is("--first")) {
            read_code_option(in, options.first);
        } else if (in.is("--last")) {
            read_code_option(in, options.last);
        } else if (in.is("--codepage")) {
            read_codepage_option(in, options.codepage);
        } else if (in.is("--text")) {
            if (const std::optional<std::string> text = in.value()) {
                texts.push_back(*text);
            }
        } else if (in.is("--spacing")) {
            read_spacing_option(in, options.spacing);
        } else if (in.at_option()) {
            in.refuse_option();
        } else {
            names.push_back(in.current());
        }
    }
    if (options.first && options.last && *options.first > *options.last) {
        in.refuse("the last code must not come before the first");
    }
    if (!texts.empty() && (options.first || options.last)) {
        in.refuse("--text sets the codes of its characters: --first and --last draw a sheet");
    }
    if (texts.empty() && options.spacing) {
        in.refuse("--spacing sets text: it needs --text");
    }
    // Each character of a line becomes its code in the code page, or none.
    for (const std::string& text : texts) {
        const std::optional<std::u32string> characters = code_points_of(text);
        if (!characters) {
            in.refuse("--text is not UTF-8: '" + text + "'");
            break;
        }
        TextLine line;
        for (char32_t character : *characters) {
            line.push_back(code_of(options.codepage, character));
        }
        options.text.push_back(line);
    }
    in.expect_operands(names, 2, "needs FILE and OUT");
    if (names.size() == 2) {
        options.font = names[0];
        options.out = names[1];
        const std::optional<PictureFormat> format = format_of(options.out);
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

bool has_new_format_magic(Source& file) {
    std::uint8_t bytes[4] = {};
    if (!file.read(0, bytes, sizeof bytes)) {
        return false;
    }
    Reader reader(bytes, sizeof bytes);
    std::uint32_t magic = 0;
    return reader.read_u32(magic) && (magic == tarven::OUTLINE_MAGIC[tarven::CUBIC_OUTLINE_NEW] ||
                                      magic == tarven::PACKED_MAGIC[tarven::CUBIC_OUTLINE_NEW]);
}

// The codes that the text sets, lowest and highest; first > last when it
// sets none.
void codes_of_text(const std::vector<TextLine>& text, int& first, int& last) {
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

} // namespace

int command_render(const Args& args) {
    RenderOptions options;
    const ArgumentReader in = read_arguments(args, options);
    if (!in.runs()) {
        return answer_without_running("render", in);
    }
    const std::string& font_name = options.font;
    const std::string& out_name = options.out;

    Error error;
    std::unique_ptr<Source> file = open_source(font_name, error);
    if (!file) {
        return report_failure(font_name, error);
    }
    if (has_new_format_magic(*file)) {
        return report_failure(font_name, "a CUBIC_OUTLINE_NEW font cannot be drawn: its glyph "
                                         "bytes are not drawing data that can be read");
    }
    Result<HeaderFields> header = read_header(*file);
    if (!header.ok()) {
        return report_failure(font_name, header.error());
    }
    int shown_first = options.first.value_or(header.value().first_code);
    int shown_last = options.last.value_or(header.value().last_code);
    if (!options.text.empty()) {
        codes_of_text(options.text, shown_first, shown_last);
    }
    // Only the glyphs on the picture are read.
    Result<GlyphRange> range = read_glyph_range(*file, shown_first, shown_last);
    if (!range.ok()) {
        return report_failure(font_name, range.error());
    }
    // What a packed form leaves open lies behind the drawing data, so one
    // line says how much; unpack names the glyphs.
    if (range.value().warnings > 0) {
        report_warning(font_name,
                       count_of(range.value().warnings, "glyph cannot", "glyphs cannot") +
                           " be told exactly from the packed form (tarven-kit "
                           "unpack lists them)");
    }
    const OutlineFont& font = range.value().font;
    Result<Sheet> picture =
        options.text.empty()
            ? render_sheet(font, shown_first, shown_last, base_name(font_name), options.codepage)
            : render_text(font, options.text, options.spacing);
    if (!picture.ok()) {
        return report_failure(font_name, picture.error());
    }
    for (const std::string& warning : picture.value().warnings) {
        report_warning(font_name, warning);
    }
    const Sheet& drawn = picture.value();
    Bytes bytes(drawn.svg.begin(), drawn.svg.end());
    if (options.format == PictureFormat::PNG) {
        Result<Bytes> png = png_of_svg(drawn.svg, drawn.width, drawn.height);
        if (!png.ok()) {
            return report_failure(out_name, png.error());
        }
        bytes = std::move(png.value());
    }
    if (!write_file_safely(out_name, bytes, options.force, error)) {
        return report_failure(out_name, error);
    }
    if (options.text.empty()) {
        std::printf(
            "%s: %s, codes %d..%d\n", out_name.c_str(),
            count_of(static_cast<std::uint64_t>(shown_last - shown_first + 1), "glyph", "glyphs")
                .c_str(),
            shown_first, shown_last);
    } else {
        std::printf("%s: %s of text\n", out_name.c_str(),
                    count_of(options.text.size(), "line", "lines").c_str());
    }
    return 0;
}

} // namespace kit
