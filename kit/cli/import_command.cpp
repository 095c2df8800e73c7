// tarven-kit import SOURCE OUT [--type linear|cubic] [--grid W[xH]]
//                  [--first C] [--last C] [--codepage latin1|cp437] [--force]
#include "arguments.h"
#include "commands.h"
#include "files.h"
#include "importer.h"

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

} // namespace

int command_import(const Args& args) {
    std::string source_name;
    std::string out_name;
    ImportOptions options;
    bool force = false;
    int positional = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--force") {
            force = true;
            continue;
        }
        if (arg == "--type" || arg == "--grid" || arg == "--first" || arg == "--last" ||
            arg == "--codepage") {
            if (i + 1 == args.size()) {
                return usage(arg + " needs a value");
            }
            const std::string& value = args[++i];
            if (arg == "--type") {
                if (value == "linear") {
                    options.type = tarven::LINEAR_OUTLINE;
                } else if (value == "cubic") {
                    options.type = tarven::CUBIC_OUTLINE;
                } else {
                    return usage("--type is linear or cubic, not '" + value + "'");
                }
            } else if (arg == "--grid") {
                int width = 0;
                int height = 0;
                if (!parse_grid(value, width, height)) {
                    return usage("--grid is W or WxH, each 1..256, not '" + value + "'");
                }
                options.width = width;
                options.height = height;
            } else if (arg == "--codepage") {
                if (!parse_codepage(value, options.codepage)) {
                    return usage("--codepage is latin1 or cp437, not '" + value + "'");
                }
            } else {
                int code = 0;
                if (!parse_code(value, code)) {
                    return usage(arg +
                                 " is a code 0..32767 (decimal, 0x hex or one character), not '" +
                                 value + "'");
                }
                (arg == "--first" ? options.first_code : options.last_code) = code;
            }
            continue;
        }
        if (arg.size() > 1 && arg[0] == '-') {
            return usage("unknown option '" + arg + "'");
        }
        if (positional == 0) {
            source_name = arg;
        } else if (positional == 1) {
            out_name = arg;
        } else {
            return usage("too many file names");
        }
        ++positional;
    }
    if (positional < 2) {
        return usage("SOURCE and OUT are needed");
    }

    Bytes source;
    std::string error;
    if (!read_file(source_name, source, error)) {
        std::fprintf(stderr, "tarven-kit: %s: %s\n", source_name.c_str(), error.c_str());
        return 1;
    }
    Result<Imported> imported = import_font(source, options);
    if (!imported.ok()) {
        std::fprintf(stderr, "tarven-kit: %s: %s\n", source_name.c_str(),
                     imported.error().message.c_str());
        return 1;
    }
    const OutlineFont& font = imported.value().font;
    const Bytes file = write_outline_font(font);
    if (!write_file_safely(out_name, file, force, error)) {
        std::fprintf(stderr, "tarven-kit: %s: %s\n", out_name.c_str(), error.c_str());
        return 1;
    }
    std::printf("%s: %s, codes %d..%d, grid %dx%d, %zu bytes from %s\n", out_name.c_str(),
                font.type == tarven::LINEAR_OUTLINE ? "LINEAR_OUTLINE" : "CUBIC_OUTLINE",
                font.first_code, font.last_code, font.width, font.height, file.size(),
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
