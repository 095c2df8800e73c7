/*
 * Turns command-line text into checked numbers, character codes and grid sizes. A parser first
 * matches the whole text against the allowed form with skip_digits, then lets std::from_chars
 * convert it, and last compares the value with the range. The integer forms all end in
 * parse_whole, by way of parse_number; parse_code first tries the text as a character and looks
 * that up in the code page. Nothing is shared between calls, and a refusal is an empty optional or
 * false, without a reason.
 */
#include "arguments.h"

#include "format.h"
#include "library.h"

#include <charconv>
#include <system_error>

namespace kit {

namespace {

bool is_digit(char c, int base) {
    return (c >= '0' && c <= '9') ||
           (base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
}

// The digits of `base` from `at`: where they end.
std::size_t skip_digits(const std::string& text, std::size_t at, int base) {
    while (at < text.size() && is_digit(text[at], base)) {
        ++at;
    }
    return at;
}

// `value` stays untouched on failure. The cast to int loses nothing as long as `low` and `high`
// themselves fit in an int, as the bounds passed in this namespace do.
bool parse_number(const std::string& text, int base, long low, long high, int& value) {
    const std::optional<long> parsed = parse_whole(text, low, high, base);
    if (!parsed) {
        return false;
    }
    value = static_cast<int>(*parsed);
    return true;
}

} // namespace

std::optional<long> parse_whole(const std::string& text, long low, long high, int base) {
    // The scan must reach the end of the text because from_chars alone is more lenient: it takes a
    // leading minus and stops quietly at the first foreign character. So "-5" and "12a" are
    // refused here, and the end that from_chars reports needs no look.
    if (text.empty() || skip_digits(text, 0, base) != text.size()) {
        return std::nullopt;
    }
    long value = 0;
    const std::from_chars_result read =
        std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Too many digits for a long is out of range as well.
    if (read.ec != std::errc() || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> parse_decimal(const std::string& text, double low, double high) {
    const std::size_t whole = skip_digits(text, 0, 10);
    std::size_t at = whole;
    std::size_t fraction = at;
    if (at < text.size() && text[at] == '.') {
        fraction = skip_digits(text, at + 1, 10);
        at = fraction;
    }
    // `fraction` is a position, not a count of digits. ".5" gives whole 0 and fraction 2 and
    // passes; "." gives fraction 1, while "" and "e5" give 0, and these are refused.
    if (whole == 0 && fraction <= 1) {
        return std::nullopt; // no digit before the exponent
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        std::size_t exponent = at + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) {
            ++exponent;
        }
        at = skip_digits(text, exponent, 10);
        // An exponent needs a digit of its own: in "5e" and "5e+" the scan does not move. Without
        // this test from_chars would read the 5 and ignore the rest.
        if (at == exponent) {
            return std::nullopt;
        }
    }
    if (at != text.size()) {
        return std::nullopt;
    }
    double value = 0;
    const std::from_chars_result read =
        std::from_chars(text.data(), text.data() + text.size(), value);
    // Far too large or too small a number falls outside every range here.
    if (read.ec != std::errc() || !(value >= low && value <= high)) {
        return std::nullopt;
    }
    return value;
}

// Tries the forms from the most specific to plain decimal, and writes `code` only on success. With
// LATIN1, "A" and "U+41" both give 65, as do "0x41" and "65".
bool parse_code(const std::string& text, int& code, Codepage codepage) {
    std::optional<char32_t> character;
    if (text.size() > 2 && (text[0] == 'U' || text[0] == 'u') && text[1] == '+') {
        int point = 0;
        // Eight characters are "U+" and six digits, enough for U+10FFFF; a longer text is refused
        // even if it is padded with zeros.
        if (text.size() > 8 || !parse_number(text.substr(2), 16, 0, 0x10FFFF, point)) {
            return false;
        }
        character = static_cast<char32_t>(point);
    } else if (const std::optional<std::u32string> points = code_points_of(text)) {
        // A single digit stays a number: "7" means code 7, not the code of the character 7, which
        // is 55.
        if (points->size() == 1 && ((*points)[0] < U'0' || (*points)[0] > U'9')) {
            character = (*points)[0];
        }
    }
    if (character) {
        const std::optional<int> found = code_of(codepage, *character);
        // A character that the code page lacks ends the attempt, without falling through to the
        // number forms.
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

// `width` may already be written when the height fails, as in "16x300", so use the results only
// when this returns true. The split is at the first x: "16x" leaves an empty height and "8x16x2"
// the height "16x2", and both are refused.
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
