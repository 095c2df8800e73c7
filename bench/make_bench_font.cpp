// make_bench_font TYPE MEGABYTES OUT: writes a generated outline font of
// about MEGABYTES (1..500) million bytes, TYPE linear, cubic or new. The same
// arguments give the same bytes.
#include "bench_fonts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    const char* const names[tarven::FONT_TYPE_COUNT] = {"linear", "cubic", "new"};
    int type = -1;
    for (int t = 0; argc == 4 && t < tarven::FONT_TYPE_COUNT; ++t) {
        if (std::strcmp(argv[1], names[t]) == 0) {
            type = t;
        }
    }
    const long megabytes = argc == 4 ? std::strtol(argv[2], nullptr, 10) : 0;
    if (type < 0 || megabytes < 1 || megabytes > 500) {
        std::fputs("usage: make_bench_font linear|cubic|new MEGABYTES OUT\n", stderr);
        return 2;
    }
    // 32766 glyphs, as many as a font can have; their mean size sets the total.
    constexpr int glyphs = 32766;
    const std::size_t mean = static_cast<std::size_t>(megabytes) * 1000000 / glyphs;
    const std::size_t largest = mean + mean / 2 > 16384 ? 16384 : mean + mean / 2;
    const std::size_t smallest = 2 * mean > largest ? 2 * mean - largest : 0;
    if (!bench::write_file(argv[3], bench::make_font(static_cast<tarven::FontType>(type), glyphs,
                                                     smallest, largest))) {
        std::perror(argv[3]);
        return 1;
    }
    return 0;
}
