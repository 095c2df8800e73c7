#include "commands.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tarven-kit info|unpack|verify|import|render ...\n");
        return 2;
    }
    const std::string name = argv[1];
    const kit::Args args(argv + 2, argv + argc);
    if (name == "import") {
        return kit::command_import(args);
    }
    if (name == "render") {
        return kit::command_render(args);
    }
    std::fprintf(stderr, "tarven-kit: unknown command '%s'\n", name.c_str());
    return 2;
}
