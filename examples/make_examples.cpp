// Writes the synthetic example fonts into the folder given (default "."):
//   shapes-linear.tfn  LINEAR_OUTLINE: outlines, crossing strokes, dots
//   shapes-cubic.tfn   CUBIC_OUTLINE: filled squares, discs, a ring, a MARK
//   shapes-new.tfn     CUBIC_OUTLINE_NEW: fixed pseudo-random glyph bytes
// All three cover codes 'A'..'I' on a 32 x 32 grid whose y grows downward;
// 'G' draws nothing in each: a terminating count or END_GLYPH alone in the
// outline types, an empty glyph (of no bytes) in the new format. The output
// is the same on every run.
#include "font.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using tarven::core::Bytes;

constexpr int GRID = 32;
constexpr double PI = 3.14159265358979323846;
// Nine codes, both ends included. Each font builder below lists its glyphs in this order, glyph k
// standing for code FIRST + k, so a change of range means adding or removing glyphs in all three.
constexpr std::int16_t FIRST = 'A';
constexpr std::int16_t LAST = 'I';

// A grid point in plain ints, so that sums such as cx - k can be formed freely; narrowing to the
// stored width happens only when the bytes are written.
struct P {
    int x;
    int y;
};

// Appends the low 16 bits of value, low byte first: 300 (0x012C) becomes 2C 01. Higher bits are
// dropped without notice.
void put16(Bytes& out, int value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// ---- LINEAR_OUTLINE -------------------------------------------------------

Bytes polylines(const std::vector<std::vector<P>>& lines) {
    Bytes out;
    for (const std::vector<P>& line : lines) {
        // A line must hold at least one point: a count of 0 is what ends the glyph.
        put16(out, static_cast<int>(line.size()));
        for (const P& p : line) {
            out.push_back(static_cast<std::uint8_t>(p.x));
            out.push_back(static_cast<std::uint8_t>(p.y));
        }
    }
    put16(out, 0);
    return out;
}

// Gives sides + 1 points, the last equal to the first, so that the outline closes. sides must be
// at least 1, as it is a divisor.
std::vector<P> polygon(double cx, double cy, double r, int sides) {
    std::vector<P> points;
    for (int i = 0; i <= sides; ++i) {
        // The remainder brings the last step back to angle 0 exactly, so it rounds to the same
        // grid point as the first; for the circle of glyph D both are (28, 16), from 27.5 and
        // 15.5.
        const double a = 2 * PI * (i % sides) / sides;
        points.push_back(P{static_cast<int>(std::lround(cx + r * std::cos(a))),
                           static_cast<int>(std::lround(cy + r * std::sin(a)))});
    }
    return points;
}

// Closed shapes repeat their starting point, while a dot is a line of a single point. Codes and
// grid size are left for write() to fill in.
tarven::core::OutlineFont linear_font() {
    tarven::core::OutlineFont font;
    font.type = tarven::LINEAR_OUTLINE;
    font.glyphs = {
        polylines({{{4, 4}, {27, 4}, {27, 27}, {4, 27}, {4, 4}}}),       // A: square
        polylines({{{16, 3}, {28, 28}, {3, 28}, {16, 3}}}),              // B: triangle
        polylines({{{4, 4}, {27, 27}}, {{27, 4}, {4, 27}}}),             // C: cross
        polylines({polygon(15.5, 15.5, 12, 24)}),                        // D: circle
        polylines({{{3, 26}, {9, 6}, {15, 26}, {21, 6}, {27, 26}}}),     // E: zigzag
        polylines({{{8, 16}}, {{16, 16}}, {{24, 16}}}),                  // F: three dots
        polylines({}),                                                   // G: nothing
        polylines({{{4, 16}, {27, 16}}, {{19, 8}, {27, 16}, {19, 24}}}), // H: arrow
        polylines({{{16, 16},
                    {18, 16},
                    {18, 12},
                    {12, 12},
                    {12, 20},
                    {22, 20},
                    {22, 8},
                    {8, 8},
                    {8, 24},
                    {26, 24},
                    {26, 4},
                    {4, 4},
                    {4, 28}}}), // I: spiral
    };
    return font;
}

// ---- CUBIC_OUTLINE --------------------------------------------------------

class Path {
  public:
    Path& move(P p) { return code(tarven::MOVE_TO, {p}); }
    Path& line(P p) { return code(tarven::LINE_TO, {p}); }
    Path& curve(P a, P b, P c) { return code(tarven::CURVE_TO, {a, b, c}); }
    Path& mark() { return code(tarven::MARK, {}); }
    // Returns the bytes by value but leaves END_GLYPH in bytes_, so a Path serves for one glyph
    // and end() comes last.
    Bytes end() {
        bytes_.push_back(tarven::END_GLYPH);
        return bytes_;
    }

  private:
    // Writes the command byte, then x and y of each point as 16-bit values: 5 bytes for a move or
    // line, 13 for a curve, 1 for a mark.
    Path& code(std::uint8_t value, const std::vector<P>& points) {
        bytes_.push_back(value);
        for (const P& p : points) {
            put16(bytes_, p.x);
            put16(bytes_, p.y);
        }
        return *this;
    }
    Bytes bytes_;
};

// A circle as four cubic quarters, clockwise on screen or, with `reverse`,
// counter-clockwise.
Path& circle(Path& path, int cx, int cy, int r, bool reverse) {
    // Distance of the control points from the quarter's ends that brings a cubic close to a
    // circular arc: 7 for r = 12, 3 for r = 6.
    const int k = static_cast<int>(std::lround(r * 0.5523));
    // Flipping the sign of every y offset mirrors the path, which reverses its direction but keeps
    // its start and end at (cx + r, cy).
    const int s = reverse ? -1 : 1;
    path.move({cx + r, cy});
    path.curve({cx + r, cy + s * k}, {cx + k, cy + s * r}, {cx, cy + s * r});
    path.curve({cx - k, cy + s * r}, {cx - r, cy + s * k}, {cx - r, cy});
    path.curve({cx - r, cy - s * k}, {cx - k, cy - s * r}, {cx, cy - s * r});
    path.curve({cx + k, cy - s * r}, {cx + r, cy - s * k}, {cx + r, cy});
    return path;
}

tarven::core::OutlineFont cubic_font() {
    tarven::core::OutlineFont font;
    font.type = tarven::CUBIC_OUTLINE;
    // One named Path per glyph, because circle() takes a reference that a temporary cannot bind
    // to. In the ring the inner call runs first, writing the outer circle; the second turns the
    // other way, so the windings cancel and leave a hole.
    Path square, disc, ring, triangle, diamond, pair, empty, drop, overlap;
    font.glyphs = {
        square.move({4, 4}).line({27, 4}).line({27, 27}).line({4, 27}).line({4, 4}).end(),
        circle(disc, 16, 16, 12, false).end(),
        circle(circle(ring, 16, 16, 12, false), 16, 16, 6, true).end(),
        triangle.move({16, 3}).line({28, 28}).line({3, 28}).line({16, 3}).end(),
        diamond.move({16, 2})
            .line({29, 16})
            .mark()
            .line({16, 29})
            .line({2, 16})
            .line({16, 2})
            .end(),
        pair.move({3, 3})
            .line({13, 3})
            .line({13, 13})
            .line({3, 13})
            .line({3, 3})
            .move({18, 18})
            .line({28, 18})
            .line({28, 28})
            .line({18, 28})
            .line({18, 18})
            .end(),
        empty.end(),
        drop.move({16, 2})
            .curve({22, 12}, {27, 17}, {27, 21})
            .curve({27, 27}, {22, 30}, {16, 30})
            .curve({10, 30}, {5, 27}, {5, 21})
            .curve({5, 17}, {10, 12}, {16, 2})
            .end(),
        // I: two squares turning the same way; under the non-zero rule their
        // overlap (12..19) is filled, not a hole.
        overlap.move({4, 4})
            .line({19, 4})
            .line({19, 19})
            .line({4, 19})
            .line({4, 4})
            .move({12, 12})
            .line({27, 12})
            .line({27, 27})
            .line({12, 27})
            .line({12, 12})
            .end(),
    };
    return font;
}

// ---- CUBIC_OUTLINE_NEW ----------------------------------------------------

tarven::core::OutlineFont new_font() {
    tarven::core::OutlineFont font;
    font.type = tarven::CUBIC_OUTLINE_NEW;
    // The state carries on from glyph to glyph, so changing one length changes the bytes of every
    // later non-empty glyph.
    std::uint32_t state = 0x2545F491u; // fixed seed: the same bytes every run
    for (int k = 0; k <= LAST - FIRST; ++k) {
        Bytes glyph;
        // Lengths grow from 12 for 'A' to 68 for 'I', with 0 for 'G'.
        const int length = k == 'G' - FIRST ? 0 : 12 + 7 * k;
        for (int i = 0; i < length; ++i) {
            // Unsigned arithmetic wraps modulo 2^32, as the generator needs. The top byte is taken
            // because the low bits of such a generator repeat in short cycles.
            state = state * 1664525u + 1013904223u;
            glyph.push_back(static_cast<std::uint8_t>(state >> 24));
        }
        font.glyphs.push_back(glyph);
    }
    return font;
}

// Takes the font by value so that it can fill in the header fields common to all three before
// encoding.
bool write(const std::string& path, tarven::core::OutlineFont font) {
    font.first_code = FIRST;
    font.last_code = LAST;
    font.width = GRID;
    font.height = GRID;
    const Bytes bytes = tarven::core::write_outline_font(font);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "make_examples: cannot create %s\n", path.c_str());
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closing may flush buffered bytes and so can fail by itself; it is done even after a short
    // write, so the handle is released either way.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        std::fprintf(stderr, "make_examples: cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : ".";
    // Stops at the first failure, so later fonts are neither built nor written, while files
    // already finished stay. The folder must exist, as fopen does not create it.
    const bool ok = write(folder + "/shapes-linear.tfn", linear_font()) &&
                    write(folder + "/shapes-cubic.tfn", cubic_font()) &&
                    write(folder + "/shapes-new.tfn", new_font());
    return ok ? 0 : 1;
}
