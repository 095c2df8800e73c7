// tarven-kit render FILE OUT.svg [--first C] [--last C] [--force]
#include "arguments.h"
#include "command_line.h"
#include "commands.h"
#include "files.h"
#include "reader.h"
#include "report.h"
#include "sheet.h"
#include "unpack.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

namespace kit {

namespace {

struct RenderOptions {
    std::string font;
    std::string out;
    std::optional<int> first;
    std::optional<int> last;
    bool force = false;
};

ArgumentReader read_arguments(const Args& args, RenderOptions& options) {
    ArgumentReader in(args);
    Args names;
    while (in.next()) {
        if (in.is("--force")) {
            options.force = true;
        } else if (in.is("--first")) {
            read_code_option(in, options.first);
        } else if (in.is("--last")) {
            read_code_option(in, options.last);
        } else if (in.at_option()) {
            in.refuse_option();
        } else {
            names.push_back(in.current());
        }
    }
    if (options.first && options.last && *options.first > *options.last) {
        in.refuse("the last code must not come before the first");
    }
    in.expect_operands(names, 2, "needs FILE and OUT");
    if (names.size() == 2) {
        options.font = names[0];
        options.out = names[1];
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
        return report_failure(font_name, header.error().message);
    }
    const int shown_first = options.first.value_or(header.value().first_code);
    const int shown_last = options.last.value_or(header.value().last_code);
    // Only the glyphs on the sheet are read.
    Result<GlyphRange> range = read_glyph_range(*file, shown_first, shown_last);
    if (!range.ok()) {
        return report_failure(font_name, range.error().message);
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
    Result<Sheet> sheet = render_sheet(font, shown_first, shown_last, base_name(font_name));
    if (!sheet.ok()) {
        return report_failure(font_name, sheet.error().message);
    }
    for (const std::string& warning : sheet.value().warnings) {
        report_warning(font_name, warning);
    }
    const std::string& svg = sheet.value().svg;
    if (!write_file_safely(out_name, Bytes(svg.begin(), svg.end()), options.force, error)) {
        return report_failure(out_name, error);
    }
    const int shown = shown_last - shown_first + 1;
    std::printf("%s: %d %s, codes %d..%d\n", out_name.c_str(), shown,
                shown == 1 ? "glyph" : "glyphs", shown_first, shown_last);
    return 0;
}

} // namespace kit
