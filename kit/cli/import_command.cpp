#include "commands.h"

#include <cstdio>

namespace kit {

int command_import(const Args&) {
    std::fprintf(stderr, "tarven-kit: import is not available yet\n");
    return 1;
}

} // namespace kit
