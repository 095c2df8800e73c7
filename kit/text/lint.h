// What `check` reports of a font: errors, what tarven or the kit refuses,
// and warnings, what they take but is odd. One finding per fault, naming
// its glyph where it lies in one.
#pragma once

#include "layout.h"
#include "library.h"
#include "source.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kit {

struct Finding {
    enum Severity : std::uint8_t { ERROR, WARNING };
    Severity severity = WARNING;
    int glyph = -1; // glyph index; -1 for the file as a whole
    std::string message;
};

struct LintReport {
    bool header_read = false; // header holds the font's fields
    HeaderFields header;
    std::vector<Finding> findings; // in the order of the file
    std::size_t errors = 0;
    std::size_t warnings = 0;
};

// Reads the font in `file`, an outline or a packed one, glyph by glyph. A
// failure to read it (CANNOT_READ) is an error; every fault of the font is a
// finding.
Result<LintReport> lint_font(Source& file);

} // namespace kit
