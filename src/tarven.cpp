// TARVEN: entry, set-up, both phases, file formats, glyph transforms and
// failure reporting. (Being written.)
#include "tarven.h"

#include <cstdlib>

namespace tarven {

std::FILE* output_file = nullptr;
FontType font_type = LINEAR_OUTLINE;
std::int16_t width = 0;
std::int16_t height = 0;

void stop_with_error(const char* message, const char* module_name, int line) {
    if (output_file != nullptr) {
        std::fclose(output_file);
        output_file = nullptr;
    }
    std::printf("\n%s\n\nFile=\"%s\", Line=%d\n", message, module_name, line);
    std::exit(1);
}

void erase_progress_line() {}

std::int16_t transform_glyph(std::int16_t, const std::uint8_t*, std::uint8_t*, std::int16_t) {
    return 0;
}

int run(int, char**) {
    return 0;
}

} // namespace tarven
