#include "arguments.h"

#include "format.h"
#include "library.h"

#include <cstdlib>

namespace kit {

namespace {

bool parse_number(const std::string& text, int base, long low, long high, int& value) {
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') {
        return false;
    }
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, base);
    if (*end != '\0' || parsed < low || parsed > high) {
        return false;
    }
    value = static_cast<int>(parsed);
    return true;
}

} // namespace

bool parse_code(const std::string& text, int& code, Codepage codepage) {
    std::optional<char32_t> character;
    if (text.size() > 2 && (text[0] == 'U' || text[0] == 'u') && text[1] == '+') {
        int point = 0;
        if (text.size() > 8 || !parse_number(text.substr(2), 16, 0, 0x10FFFF, point)) {
            return false;
        }
        character = static_cast<char32_t>(point);
    } else if (const std::optional<std::u32string> points = code_points_of(text)) {
        if (points->size() == 1 && ((*points)[0] < U'0' || (*points)[0] > U'9')) {
            character = (*points)[0];
        }
    }
    if (character) {
        const std::optional<int> found = code_of(codepage, *character);
        if (!found) {
            return false;
        }
        code = *found;
        return true;
    }
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        return parse_number(text.substr(2), 16, 0, 32767, code);
    }
    return parse_number(text, 10, 0, 32767, code);
}

bool parse_spacing(const std::string& text, int& spacing) {
    return parse_number(text, 10, 0, tarven::MAX_GRID_SIZE, spacing);
}

bool parse_grid(const std::string& text, int& width, int& height) {
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string::npos) {
        if (!parse_number(text, 10, 1, tarven::MAX_GRID_SIZE, width)) {
            return false;
        }
        height = width;
        return true;
    }
    return parse_number(text.substr(0, x), 10, 1, tarven::MAX_GRID_SIZE, width) &&
           parse_number(text.substr(x + 1), 10, 1, tarven::MAX_GRID_SIZE, height);
}

} // namespace kit
