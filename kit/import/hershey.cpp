/*
 * Reads Hershey JHF text into glyphs with left and right bounds and pen-down strokes. parse_jhf
 * splits the source into lines, takes the vertex count from a record's fixed columns, joins lines
 * until the record holds that many character pairs, and decodes them as distances from one origin
 * character. looks_like_jhf applies the same header test to the first line that is not blank, so
 * that a caller can recognise the format cheaply before parsing.
 */
#include "hershey.h"

#include <cctype>
#include <string>

namespace kit {

namespace {

constexpr int HEADER_COLUMNS = 8; // number (5) and vertex count (3)
// Coordinates are distances from this character: 'M' is -5, 'R' is 0 and 'W' is 5.
constexpr char ORIGIN = 'R';      // the character of coordinate 0

// Carriage returns are dropped wherever they stand, so both kinds of line end work. A last line
// without a newline is kept, and a final newline adds no empty line.
std::vector<std::string> split_lines(const Bytes& source) {
    std::vector<std::string> lines;
    std::string line;
    for (std::uint8_t byte : source) {
        if (byte == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (byte != '\r') {
            line.push_back(static_cast<char>(byte));
        }
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

bool is_blank(const std::string& line) {
    for (char c : line) {
        if (c != ' ' && c != '\t') {
            return false;
        }
    }
    return true;
}

// A right-aligned number in `width` columns at `at`; -1 when there is none.
int column_number(const std::string& line, std::size_t at, std::size_t width) {
    if (line.size() < at + width) {
        return -1;
    }
    int value = 0;
    bool digits = false;
    for (std::size_t i = at; i < at + width; ++i) {
        const char c = line[i];
        if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            // Spaces may come before the digits but not after them: "  699" in five columns is
            // 699, while "699  " gives -1. As no sign is accepted, -1 cannot be a real value.
            digits = true;
        } else if (c != ' ' || digits) {
            return -1;
        }
    }
    return digits ? value : -1;
}

Error at_line(std::size_t line, const std::string& what) {
    return Error{ErrorKind::BAD_SOURCE, "line " + std::to_string(line + 1) + ": " + what};
}

} // namespace

bool looks_like_jhf(const Bytes& source) {
    for (const std::string& line : split_lines(source)) {
        if (is_blank(line)) {
            continue;
        }
        for (char c : line) {
            // Bytes from 128 up fail whether char is signed or not: they are either negative or
            // above '~'.
            if (c < ' ' || c > '~') {
                return false;
            }
        }
        return column_number(line, 0, 5) >= 0 && column_number(line, 5, 3) >= 1;
    }
    return false;
}

Result<std::vector<HersheyGlyph>> parse_jhf(const Bytes& source) {
    const std::vector<std::string> lines = split_lines(source);
    std::vector<HersheyGlyph> glyphs;
    std::size_t index = 0;
    while (index < lines.size()) {
        if (is_blank(lines[index])) {
            ++index;
            continue;
        }
        const std::size_t first_line = index;
        std::string record = lines[index++];
        const int count = column_number(record, 5, 3);
        if (column_number(record, 0, 5) < 0 || count < 1) {
            return at_line(first_line, "not a JHF record (number and vertex count expected)");
        }
        // The bounds pair and count - 1 coordinate pairs, perhaps over
        // several lines.
        const std::size_t needed = HEADER_COLUMNS + 2 * static_cast<std::size_t>(count);
        // Lines are joined untrimmed, because a space is a coordinate character and part of the
        // pen-up pair. Blank lines are skipped between records only.
        while (record.size() < needed && index < lines.size()) {
            record += lines[index++];
        }
        if (record.size() < needed) {
            return at_line(first_line,
                           "the record ends inside its " + count_of(count, "vertex", "vertices"));
        }
        for (std::size_t i = HEADER_COLUMNS; i < needed; ++i) {
            if (record[i] < ' ' || record[i] > '~') {
                return at_line(first_line, "a vertex holds a character that is not printable");
            }
        }
        HersheyGlyph glyph;
        glyph.left = record[HEADER_COLUMNS] - ORIGIN;
        glyph.right = record[HEADER_COLUMNS + 1] - ORIGIN;
        bool pen_down = false;
        for (std::size_t i = HEADER_COLUMNS + 2; i < needed; i += 2) {
            // The pair " R" lifts the pen and is no point. A stroke is created together with its
            // first point, so repeated lifts leave no empty stroke; import_hershey relies on that
            // when it takes front().
            if (record[i] == ' ' && record[i + 1] == ORIGIN) {
                pen_down = false;
                continue;
            }
            if (!pen_down) {
                glyph.strokes.emplace_back();
                pen_down = true;
            }
            glyph.strokes.back().push_back(Point{static_cast<double>(record[i] - ORIGIN),
                                                 static_cast<double>(record[i + 1] - ORIGIN)});
        }
        glyphs.push_back(std::move(glyph));
    }
    if (glyphs.empty()) {
        return Error{ErrorKind::BAD_SOURCE, "no JHF records"};
    }
    return glyphs;
}

} // namespace kit
