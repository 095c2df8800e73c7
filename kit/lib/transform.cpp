#include "transform.h"
#include "layout.h"
#include "reader.h"

#include <string>

namespace kit {
namespace {

// A coordinate c after p on an axis of s grid positions: the signed 16-bit
// difference, s added when negative, low 8 bits kept.
std::uint8_t delta(int c, int p, int s) {
    auto d = static_cast<std::int16_t>(c - p);
    if (d < 0) {
        d = static_cast<std::int16_t>(d + s);
    }
    return static_cast<std::uint8_t>(d & 0xFF);
}

// The coordinate after p at difference d on an axis of s grid positions:
// p + d, less s when that reaches s.
int step(int p, int d, int s) {
    const int c = p + d;
    return c >= s ? c - s : c;
}

Error glyph_error(const std::string& message) {
    return Error{ErrorKind::BAD_GLYPH, message};
}

// The points that follow a drawing code: one after MOVE_TO, one after
// LINE_TO, three after CURVE_TO; 0 for any byte that is no such code.
int points_after(std::uint8_t code) {
    if (code == tarven::LINE_TO || code == tarven::CURVE_TO) {
        return code;
    }
    return code == tarven::MOVE_TO ? 1 : 0;
}

// Polylines: every point after the first of its polyline becomes its
// difference from the point before. The walk stops at a count of 0 or less,
// or where a count or point is cut short by the glyph's end; the rest stays.
void forward_linear(const Grid& grid, const Bytes& glyph, Bytes& out) {
    out = glyph;
    Reader in(glyph);
    std::int16_t count = 0;
    while (in.bytes_left() >= 2 && in.read_i16(count) && count > 0 && in.bytes_left() >= 2) {
        std::uint8_t previous_x = 0;
        std::uint8_t previous_y = 0;
        in.read_u8(previous_x);
        in.read_u8(previous_y);
        for (int i = 1; i < count; ++i) {
            const std::size_t at = in.position();
            std::uint8_t x = 0;
            std::uint8_t y = 0;
            if (!in.read_u8(x) || !in.read_u8(y)) {
                return;
            }
            out[at] = delta(x, previous_x, grid.width);
            out[at + 1] = delta(y, previous_y, grid.height);
            previous_x = x;
            previous_y = y;
        }
    }
}

// The way back, along the same walk.
void inverse_linear(const Grid& grid, const Bytes& form, InverseGlyph& result) {
    result.glyph = form;
    result.off_grid = false;
    result.not_reproducible = false;
    Bytes& out = result.glyph;
    bool exact = true;
    Reader in(form);
    std::int16_t count = 0;
    while (in.bytes_left() >= 2 && in.read_i16(count) && count > 0 && in.bytes_left() >= 2) {
        std::uint8_t previous_x = 0;
        std::uint8_t previous_y = 0;
        in.read_u8(previous_x);
        in.read_u8(previous_y);
        if (previous_x >= grid.width || previous_y >= grid.height) {
            result.off_grid = true;
        }
        for (int i = 1; i < count; ++i) {
            const std::size_t at = in.position();
            std::uint8_t dx = 0;
            std::uint8_t dy = 0;
            if (!in.read_u8(dx) || !in.read_u8(dy)) {
                result.not_reproducible = !exact;
                return; // the walk ends where the glyph cuts a point short
            }
            if (dx >= grid.width || dy >= grid.height) {
                result.off_grid = true;
            }
            previous_x = undelta(previous_x, dx, grid.width, exact);
            previous_y = undelta(previous_y, dy, grid.height, exact);
            out[at] = previous_x;
            out[at + 1] = previous_y;
        }
    }
    result.not_reproducible = !exact;
}

// Drawing codes with 16-bit points become one byte per coordinate: absolute
// after MOVE_TO, a difference from the current point after LINE_TO and
// CURVE_TO. The current point starts at (0, 0). A glyph of length 0 is an
// empty code slot.
std::optional<Error> forward_cubic(const Grid& grid, const Bytes& glyph, Bytes& out) {
    out.clear();
    if (glyph.empty()) {
        return std::nullopt;
    }
    Reader in(glyph);
    int current_x = 0;
    int current_y = 0;
    for (;;) {
        const std::size_t at = in.position();
        std::uint8_t code = 0;
        if (!in.read_u8(code)) {
            return glyph_error("Error in the input data: no END_GLYPH within its " +
                               std::to_string(glyph.size()) + " bytes");
        }
        out.push_back(code);
        if (code == tarven::END_GLYPH) {
            return std::nullopt;
        }
        if (code == tarven::MARK) {
            continue;
        }
        const int points = points_after(code);
        if (points == 0) {
            return glyph_error("Error in the input data: " + hex_byte(code) + " at byte " +
                               std::to_string(at) + " is no drawing code");
        }
        for (int p = 0; p < points; ++p) {
            std::int16_t x = 0;
            std::int16_t y = 0;
            if (!in.read_i16(x) || !in.read_i16(y)) {
                return glyph_error("Error in the input data: the drawing code at byte " +
                                   std::to_string(at) + " is cut short by the glyph's end");
            }
            if (x < 0 || x >= grid.width || y < 0 || y >= grid.height) {
                return glyph_error("Coordinates out of bounds: point (" + std::to_string(x) + ", " +
                                   std::to_string(y) + ") of the drawing code at byte " +
                                   std::to_string(at));
            }
            if (code == tarven::MOVE_TO) {
                out.push_back(static_cast<std::uint8_t>(x & 0xFF));
                out.push_back(static_cast<std::uint8_t>(y & 0xFF));
            } else {
                out.push_back(delta(x, current_x, grid.width));
                out.push_back(delta(y, current_y, grid.height));
            }
            current_x = x;
            current_y = y;
        }
    }
}

std::optional<Error> inverse_cubic(const Grid& grid, const Bytes& form, InverseGlyph& result) {
    Bytes& out = result.glyph;
    out.clear();
    result.off_grid = false;
    result.not_reproducible = false;
    if (form.empty()) {
        return std::nullopt;
    }
    Reader in(form);
    int current_x = 0;
    int current_y = 0;
    for (;;) {
        const std::size_t at = in.position();
        std::uint8_t code = 0;
        if (!in.read_u8(code)) {
            return glyph_error("the packed-stream form has no END_GLYPH");
        }
        out.push_back(code);
        if (code == tarven::END_GLYPH) {
            if (in.bytes_left() != 0) {
                return glyph_error("the packed-stream form goes on after its END_GLYPH");
            }
            break;
        }
        if (code == tarven::MARK) {
            continue;
        }
        const int points = points_after(code);
        if (points == 0) {
            return glyph_error("the packed-stream form holds " + hex_byte(code) +
                               " where a drawing code belongs, at byte " + std::to_string(at));
        }
        for (int p = 0; p < points; ++p) {
            std::uint8_t bx = 0;
            std::uint8_t by = 0;
            if (!in.read_u8(bx) || !in.read_u8(by)) {
                return glyph_error("the packed-stream form ends inside the drawing code at byte " +
                                   std::to_string(at));
            }
            if (bx >= grid.width || by >= grid.height) {
                return glyph_error(std::string(code == tarven::MOVE_TO ? "point" : "difference") +
                                   " (" + std::to_string(bx) + ", " + std::to_string(by) +
                                   ") at byte " + std::to_string(at) +
                                   " of the packed-stream form lies off the grid");
            }
            if (code == tarven::MOVE_TO) {
                current_x = bx;
                current_y = by;
            } else {
                current_x = step(current_x, bx, grid.width);
                current_y = step(current_y, by, grid.height);
            }
            append_u16(out, static_cast<std::uint16_t>(current_x));
            append_u16(out, static_cast<std::uint16_t>(current_y));
        }
        if (out.size() > static_cast<std::size_t>(tarven::GLYPH_BUFFER_SIZE)) {
            return glyph_error("the outline stream grows past 16384 bytes");
        }
    }
    if (out.size() > static_cast<std::size_t>(tarven::GLYPH_BUFFER_SIZE)) {
        return glyph_error("the outline stream grows past 16384 bytes");
    }
    return std::nullopt;
}

// At position i: counter_a = (index - i) mod 17, counter_b = (index + i) mod 19.
void scramble(const Bytes& glyph, int glyph_index, bool forward, Bytes& out) {
    out = glyph;
    int counter_a = glyph_index % tarven::SCRAMBLE_TABLE_A_SIZE;
    int counter_b = glyph_index % tarven::SCRAMBLE_TABLE_B_SIZE;
    for (std::uint8_t& b : out) {
        const std::uint8_t a = tarven::scramble_table_a[counter_a];
        const std::uint8_t t = tarven::scramble_table_b[counter_b];
        if (forward) {
            b = static_cast<std::uint8_t>((((b - counter_b) & 0xFF) ^ a ^ t) + counter_a);
        } else {
            b = static_cast<std::uint8_t>((((b - counter_a) & 0xFF) ^ t ^ a) + counter_b);
        }
        if (--counter_a < 0) {
            counter_a = tarven::SCRAMBLE_TABLE_A_SIZE - 1;
        }
        if (++counter_b == tarven::SCRAMBLE_TABLE_B_SIZE) {
            counter_b = 0;
        }
    }
}

} // namespace

std::uint8_t undelta(int p, int d, int s, bool& exact) {
    const auto rule = static_cast<std::uint8_t>(step(p, d, s) & 0xFF);
    if (delta(rule, p, s) == d) {
        return rule;
    }
    // Below p the rule gives c - p + s, taken to 8 bits: one byte c has that
    // remainder, and it counts when it lies below p. From p on it gives c - p
    // itself. The first kind is the smaller.
    const int below = ((d + p - s) % 256 + 256) % 256;
    if (below < p) {
        return static_cast<std::uint8_t>(below);
    }
    if (p + d <= 255) {
        return static_cast<std::uint8_t>(p + d);
    }
    exact = false;
    return rule;
}

std::optional<Error> forward_transform(const Grid& grid, const Bytes& glyph, int glyph_index,
                                       Bytes& form) {
    switch (grid.type) {
    case tarven::LINEAR_OUTLINE:
        forward_linear(grid, glyph, form);
        return std::nullopt;
    case tarven::CUBIC_OUTLINE:
        return forward_cubic(grid, glyph, form);
    case tarven::CUBIC_OUTLINE_NEW:
        scramble(glyph, glyph_index, true, form);
        return std::nullopt;
    }
    return glyph_error("unknown font type");
}

Result<Bytes> forward_transform(const Grid& grid, const Bytes& glyph, int glyph_index) {
    Bytes form;
    if (std::optional<Error> fault = forward_transform(grid, glyph, glyph_index, form)) {
        return *fault;
    }
    return form;
}

std::optional<Error> inverse_transform(const Grid& grid, const Bytes& form, int glyph_index,
                                       InverseGlyph& out) {
    switch (grid.type) {
    case tarven::LINEAR_OUTLINE:
        inverse_linear(grid, form, out);
        return std::nullopt;
    case tarven::CUBIC_OUTLINE:
        return inverse_cubic(grid, form, out);
    case tarven::CUBIC_OUTLINE_NEW:
        scramble(form, glyph_index, false, out.glyph);
        out.off_grid = false;
        out.not_reproducible = false;
        return std::nullopt;
    }
    return glyph_error("unknown font type");
}

Result<InverseGlyph> inverse_transform(const Grid& grid, const Bytes& form, int glyph_index) {
    InverseGlyph out;
    if (std::optional<Error> fault = inverse_transform(grid, form, glyph_index, out)) {
        return *fault;
    }
    return out;
}

} // namespace kit
