// tarven-kit: inspects, unpacks and verifies the fonts of the packer, and
// imports and renders fonts.
#include "commands.h"
#include "files.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string>

#ifndef TARVEN_KIT_VERSION
#define TARVEN_KIT_VERSION "unknown"
#endif

namespace {

void print_usage(std::FILE* out) {
    std::fputs("Usage: tarven-kit COMMAND ARGUMENTS\n"
               "Inspects, unpacks and verifies outline fonts and the packed fonts that\n"
               "tarven makes of them.\n"
               "\n"
               "  info [--json] FILE           what an outline or packed font holds\n"
               "  unpack [--force] PACKED OUT  write the outline font that PACKED holds;\n"
               "                               an existing OUT is replaced only with --force\n"
               "  verify OUTLINE PACKED        prove that PACKED is exactly what tarven\n"
               "                               makes of OUTLINE\n"
               "  import SOURCE OUT ...        make an outline font from another font\n"
               "  render FILE OUT.svg ...      draw the glyphs of a font on a sheet\n"
               "\n"
               "  -h, --help     show this text\n"
               "      --version  show the version\n"
               "\n"
               "Errors and warnings go to standard error, one line each, naming the file.\n"
               "Exit status: 0 success, 1 failure, 2 bad usage.\n",
               out);
}

int run_command(int argc, char** argv) {
    const std::vector<std::string> arguments = kit::start_program(argc, argv);
    if (arguments.empty()) {
        print_usage(stderr);
        return 2;
    }
    const std::string name = arguments[0];
    const kit::Args args(arguments.begin() + 1, arguments.end());
    if (name == "-h" || name == "--help" || name == "help") {
        print_usage(stdout);
        return 0;
    }
    if (name == "--version") {
        std::printf("tarven-kit %s\n", TARVEN_KIT_VERSION);
        return 0;
    }
    if (name == "info") {
        return kit::command_info(args);
    }
    if (name == "unpack") {
        return kit::command_unpack(args);
    }
    if (name == "verify") {
        return kit::command_verify(args);
    }
    if (name == "import") {
        return kit::command_import(args);
    }
    if (name == "render") {
        return kit::command_render(args);
    }
    std::fprintf(stderr, "tarven-kit: unknown command '%s' (see tarven-kit --help)\n",
                 name.c_str());
    return 2;
}

} // namespace

// Every allocation is bounded by what the files can hold; these catch what
// would still escape, so that nothing ends the program but a status.
int main(int argc, char** argv) {
    try {
        return run_command(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("tarven-kit: out of memory\n", stderr);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tarven-kit: internal error: %s\n", error.what());
    }
    return 1;
}
