// tarven-kit render FILE OUT.svg [--first C] [--last C] [--force]
#include "arguments.h"
#include "commands.h"
#include "file_arguments.h"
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

constexpr const char* USAGE =
    "usage: tarven-kit render FILE OUT.svg [--first C] [--last C] [--force]\n";

int usage(const std::string& problem) {
    std::fprintf(stderr, "tarven-kit render: %s\n%s", problem.c_str(), USAGE);
    return 2;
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
    std::optional<int> first;
    std::optional<int> last;
    FileArguments files;
    const std::string problem = read_file_arguments(
        args,
        [&first, &last](const Args& all, std::size_t& i, std::string& wrong) {
            const std::string& arg = all[i];
            if (arg != "--first" && arg != "--last") {
                return false;
            }
            int code = 0;
            if (i + 1 == all.size() || !parse_code(all[i + 1], code)) {
                wrong = arg + " needs a code 0..32767 (decimal, 0x hex or one character)";
                return true;
            }
            ++i;
            (arg == "--first" ? first : last) = code;
            return true;
        },
        "FILE and OUT.svg are needed", files);
    if (!problem.empty()) {
        return usage(problem);
    }
    const std::string& font_name = files.in;
    const std::string& out_name = files.out;

    Error error;
    std::unique_ptr<Source> file = open_source(font_name, error);
    if (!file) {
        return report_failure(font_name, error.message);
    }
    if (has_new_format_magic(*file)) {
        return report_failure(font_name, "a CUBIC_OUTLINE_NEW font cannot be drawn: its glyph "
                                         "bytes are not drawing data that can be read");
    }
    Result<HeaderFields> header = read_header(*file);
    if (!header.ok()) {
        return report_failure(font_name, header.error().message);
    }
    const int shown_first = first.value_or(header.value().first_code);
    const int shown_last = last.value_or(header.value().last_code);
    // Only the glyphs on the sheet are read.
    Result<GlyphRange> range = read_glyph_range(*file, shown_first, shown_last);
    if (!range.ok()) {
        return report_failure(font_name, range.error().message);
    }
    // What a packed form leaves open lies behind the drawing data, so one
    // line says how much; unpack names the glyphs.
    if (range.value().warnings > 0) {
        std::fprintf(stderr,
                     "tarven-kit: %s: warning: %zu glyphs cannot be told exactly from the "
                     "packed form (tarven-kit unpack lists them)\n",
                     font_name.c_str(), range.value().warnings);
    }
    const OutlineFont& font = range.value().font;
    Result<Sheet> sheet = render_sheet(font, shown_first, shown_last, base_name(font_name));
    if (!sheet.ok()) {
        return report_failure(font_name, sheet.error().message);
    }
    for (const std::string& warning : sheet.value().warnings) {
        std::fprintf(stderr, "tarven-kit: %s: warning: %s\n", font_name.c_str(), warning.c_str());
    }
    const std::string& svg = sheet.value().svg;
    if (!write_file_safely(out_name, Bytes(svg.begin(), svg.end()), files.force, error)) {
        return report_failure(out_name, error.message);
    }
    const int shown = shown_last - shown_first + 1;
    std::printf("%s: %d %s, codes %d..%d\n", out_name.c_str(), shown,
                shown == 1 ? "glyph" : "glyphs", shown_first, shown_last);
    return 0;
}

} // namespace kit
