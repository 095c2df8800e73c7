#include "commands.h"

#include <cstdio>

namespace kit {

int command_render(const Args&) {
    std::fprintf(stderr, "tarven-kit: render is not available yet\n");
    return 1;
}

} // namespace kit
