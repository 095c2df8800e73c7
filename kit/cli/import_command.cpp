// tarven-kit import SOURCE OUT [--type linear|cubic] [--grid W[xH]]
//                  [--first C] [--last C] [--codepage latin1|cp437] [--force]
#include "arguments.h"
#include "commands.h"
#include "file_arguments.h"
#include "files.h"
#include "importer.h"
#include "report.h"

#include <cstdio>
#include <string>

namespace kit {

namespace {

constexpr const char* USAGE =
    "usage: tarven-kit import SOURCE OUT [--type linear|cubic] [--grid W[xH]]\n"
    "                         [--first C] [--last C] [--codepage latin1|cp437] [--force]\n";

int usage(const std::string& problem) {
    std::fprintf(stderr, "tarven-kit import: %s\n%s", problem.c_str(), USAGE);
    return 2;
}

// Reads --type, --grid, --first, --last and --codepage into `options`.
bool read_import_option(const Args& args, std::size_t& i, ImportOptions& options,
                        std::string& problem) {
    const std::string& arg = args[i];
    if (arg != "--type" && arg != "--grid" && arg != "--first" && arg != "--last" &&
        arg != "--codepage") {
        return false;
    }
    if (i + 1 == args.size()) {
        problem = arg + " needs a value";
        return true;
    }
    const std::string& value = args[++i];
    if (arg == "--type") {
        if (value == "linear") {
            options.type = tarven::LINEAR_OUTLINE;
        } else if (value == "cubic") {
            options.type = tarven::CUBIC_OUTLINE;
        } else {
            problem = "--type is linear or cubic, not '" + value + "'";
        }
    } else if (arg == "--grid") {
        int width = 0;
        int height = 0;
        if (parse_grid(value, width, height)) {
            options.width = width;
            options.height = height;
        } else {
            problem = "--grid is W or WxH, each 1..256, not '" + value + "'";
        }
    } else if (arg == "--codepage") {
        if (!parse_codepage(value, options.codepage)) {
            problem = "--codepage is latin1 or cp437, not '" + value + "'";
        }
    } else {
        int code = 0;
        if (parse_code(value, code)) {
            (arg == "--first" ? options.first_code : options.last_code) = code;
        } else {
            problem =
                arg + " is a code 0..32767 (decimal, 0x hex or one character), not '" + value + "'";
        }
    }
    return true;
}

} // namespace

int command_import(const Args& args) {
    ImportOptions options;
    FileArguments files;
    const std::string problem = read_file_arguments(
        args,
        [&options](const Args& all, std::size_t& i, std::string& wrong) {
            return read_import_option(all, i, options, wrong);
        },
        "SOURCE and OUT are needed", files);
    if (!problem.empty()) {
        return usage(problem);
    }
    const std::string& source_name = files.in;
    const std::string& out_name = files.out;

    Bytes source;
    Error error;
    if (!read_file(source_name, source, error)) {
        return report_failure(source_name, error.message);
    }
    Result<Imported> imported = import_font(source, options);
    if (!imported.ok()) {
        return report_failure(source_name, imported.error().message);
    }
    const OutlineFont& font = imported.value().font;
    const Bytes file = write_outline_font(font);
    if (!write_file_safely(out_name, file, files.force, error)) {
        return report_failure(out_name, error.message);
    }
    std::printf("%s: %s, codes %d..%d, grid %dx%d, %zu bytes from %s\n", out_name.c_str(),
                font_type_name(font.type), font.first_code, font.last_code, font.width, font.height,
                file.size(),
                imported.value().source == SourceKind::HERSHEY ? "a Hershey font"
                                                               : "a FreeType font");
    if (imported.value().missing > 0) {
        const int missing = imported.value().missing;
        std::printf(missing == 1 ? "%d code the source lacks is an empty glyph\n"
                                 : "%d codes the source lacks are empty glyphs\n",
                    missing);
    }
    return 0;
}

} // namespace kit
