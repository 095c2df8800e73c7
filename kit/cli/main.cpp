// tarven-kit: inspects, unpacks and verifies the fonts of the packer, and
// imports and renders fonts.
#include "command_line.h"
#include "commands.h"
#include "cpu.h"
#include "files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#ifndef TARVEN_KIT_VERSION
#define TARVEN_KIT_VERSION "unknown"
#endif

namespace {

struct Command {
    const char* name;
    int (*run)(const kit::Args& args);
};

const Command COMMANDS[] = {
    {"info", kit::command_info},     {"unpack", kit::command_unpack},
    {"verify", kit::command_verify}, {"import", kit::command_import},
    {"render", kit::command_render}, {"pack", kit::command_pack},
    {"dump", kit::command_dump},     {"compile", kit::command_compile},
    {"subset", kit::command_subset}, {"merge", kit::command_merge},
    {"check", kit::command_check},
    {"export", kit::command_export},
};

int run_command(int argc, char** argv) {
    const std::vector<std::string> arguments = kit::start_program(argc, argv);
    tarven::core::settle_cpu_features();
    if (arguments.empty()) {
        kit::print_main_help(stderr);
        return 2;
    }
    const std::string name = arguments[0];
    const kit::Args args(arguments.begin() + 1, arguments.end());
    if (name == "-h" || name == "--help" || name == "help") {
        if (args.empty()) {
            kit::print_main_help(stdout);
            return 0;
        }
        if (args.size() == 1 && kit::print_command_help(args[0])) {
            return 0;
        }
        std::fprintf(stderr, "tarven-kit: help: no command '%s' (see tarven-kit --help)\n",
                     args[0].c_str());
        return 2;
    }
    if (name == "--version") {
        std::printf("tarven-kit %s\n", TARVEN_KIT_VERSION);
        return 0;
    }
    for (const Command& command : COMMANDS) {
        if (name == command.name) {
            return command.run(args);
        }
    }
    std::fprintf(stderr, "tarven-kit: unknown command '%s' (see tarven-kit --help)\n",
                 name.c_str());
    return 2;
}

// Everything the commands printed reaches standard output, or the run fails:
// a result that was not written is no success.
int finish_standard_output(int status) {
    const bool flushed = std::fflush(stdout) == 0;
    const int reason = errno;
    if (flushed && !std::ferror(stdout)) {
        return status;
    }
    std::fprintf(stderr, "tarven-kit: standard output: cannot write%s%s\n", flushed ? "" : ": ",
                 flushed ? "" : std::strerror(reason));
    return status == 0 ? 1 : status;
}

} // namespace

// Every allocation is bounded by what the files can hold; these catch what
// would still escape, so that nothing ends the program but a status.
int main(int argc, char** argv) {
    try {
        return finish_standard_output(run_command(argc, argv));
    } catch (const std::bad_alloc&) {
        std::fputs("tarven-kit: out of memory\n", stderr);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tarven-kit: internal error: %s\n", error.what());
    }
    return 1;
}
