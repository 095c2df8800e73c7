// The texts of tarven-kit --help and of each command's --help, printed
// from the table of commands and options. The main text lists every command
// with all its options.
#include "command_line.h"
#include "export.h"
#include "library.h"
#include "options.h"
#include "own_font.h"
#include "png.h"
#include "writers.h"

#include <cstdio>
#include <string>

namespace kit {

namespace {

// The command's own lines of --help: what it does, then its options.
std::string details_of(const CommandEntry& command) {
    // The description already ends with its own line break, so this second one leaves an empty
    // line between it and the options.
    std::string details = std::string(command.description) + "\n";
    for (const OptionEntry& option : command.options) {
        // option_help ends each entry with a line break, so the entries are joined without a
        // separator.
        details += option_help(option);
    }
    return details;
}

} // namespace

// The stream is a parameter because main prints this text to standard error, with status 2, when
// no command is given, and to standard output when help was asked for.
void print_main_help(std::FILE* out) {
    std::fputs("Usage: tarven-kit COMMAND [ARGUMENTS]\n"
               "Inspects, unpacks and verifies outline fonts and the packed fonts that\n"
               "tarven makes of them, and packs many at once; makes outline fonts of\n"
               "other fonts and draws them.\n"
               "\n",
               out);
    for (const CommandEntry& command : command_table()) {
        // A synopsis of several lines carries its own line breaks and indentation from the table;
        // only its first line is placed by this format.
        std::fprintf(out, "  %s %s\n        %s\n", command.name, command.synopsis, command.summary);
    }
    std::fputs("\n"
               "  -h, --help     show this text; after a command, that command's help\n"
               "      --version  show the version\n"
               "\n"
               "Every command takes -h, --help and -q, --quiet (no progress display, no\n"
               "line on success). A value follows its option, or comes after = (--first=65),\n"
               "or is joined to a one-letter option (-j4); one-letter options bundle (-qj4);\n"
               "-- ends the options. A FILE or IN of - is standard input. Long work shows\n"
               "its progress on standard error when that is a terminal.\n"
               "\n"
               "Errors and warnings go to standard error, one line each, naming the file.\n"
               "A warning that many glyphs give is one line: the first, how many more and\n"
               "their first codes; --verbose, which every command takes, or standard error\n"
               "into a file gives every one.\n"
               "Exit status: 0 success, 1 failure, 2 bad usage.\n",
               out);
}

// Returns false, with nothing printed, when the table has no such command; main then writes the
// error line itself and ends with status 2.
bool print_command_help(const std::string& name) {
    const CommandEntry* command = find_command(name);
    if (command == nullptr) {
        return false;
    }
    std::string help = details_of(*command);
    // The shared options follow the command's own without a gap, and option_help sets both in the
    // same columns, so they read as one list.
    for (const OptionEntry& option : shared_options()) {
        help += option_help(option);
    }
    std::printf("Usage: tarven-kit %s %s\n%s", command->name, command->synopsis, help.c_str());
    // The notes on what this build cannot do come after the options and are asked for at run time,
    // so the table's texts can stay the same for every build.
    if (name == "render" && !png_available()) {
        std::printf("\nThis tarven-kit was built without librsvg: it writes SVG only.\n");
    }
    if (name == "export") {
        // export_available needs a place for its reason; only its yes or no is used here, and the
        // note below has its own wording.
        std::string why_not;
        if (!woff2_available()) {
            std::printf("\nThis tarven-kit was built without libwoff2: it writes no WOFF2.\n");
        }
        // Asks about one pairing, OpenType with outlined strokes, to stand for the widening of
        // strokes as a whole.
        if (!export_available(ExportFormat::OPENTYPE, StrokeForm::OUTLINE, why_not)) {
            std::printf("\nThis tarven-kit was built without Clipper: it widens no strokes "
                        "(--strokes outline).\n");
        }
    }
    if (name == "import") {
        if (!woff2_import_available()) {
            std::printf("\nThis tarven-kit was built without libwoff2: it reads no WOFF2 "
                        "exports.\n");
        }
        if (!ufo_import_available()) {
            std::printf("\nThis tarven-kit was built without libxml2: it reads no UFO folders.\n");
        }
    }
    // True tells main that the help is out and the status is 0, whichever notes were added.
    return true;
}

} // namespace kit
