#include "glyph_reader.h"

namespace kit {

namespace {

int read_s16(const Bytes& bytes, std::size_t at) {
    return static_cast<std::int16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::string at_byte(std::size_t at, const std::string& what) {
    return "byte " + std::to_string(at) + ": " + what;
}

} // namespace

LinearGlyph read_linear_glyph(const Bytes& glyph) {
    LinearGlyph out;
    std::size_t at = 0;
    for (;;) {
        if (at + 2 > glyph.size()) {
            out.fault = at_byte(at, "the glyph ends before its terminating zero count");
            return out;
        }
        const int count = read_s16(glyph, at);
        if (count == 0) {
            return out;
        }
        if (count < 0) {
            out.fault = at_byte(at, "negative point count " + std::to_string(count));
            return out;
        }
        at += 2;
        if (at + 2 * static_cast<std::size_t>(count) > glyph.size()) {
            out.fault = at_byte(at, "the glyph ends inside a polyline of " + std::to_string(count) +
                                        " points");
            return out;
        }
        Polyline polyline;
        for (int i = 0; i < count; ++i, at += 2) {
            polyline.push_back(GridPoint{glyph[at], glyph[at + 1]});
        }
        out.polylines.push_back(std::move(polyline));
    }
}

CubicGlyph read_cubic_glyph(const Bytes& glyph) {
    CubicGlyph out;
    std::size_t at = 0;
    bool moved = false;
    for (;;) {
        if (at >= glyph.size()) {
            out.fault = at_byte(at, "the glyph ends before END_GLYPH");
            return out;
        }
        const std::uint8_t code = glyph[at];
        if (code == tarven::END_GLYPH) {
            return out;
        }
        if (code == tarven::MARK) {
            ++at;
            continue;
        }
        if (code != tarven::MOVE_TO && code != tarven::LINE_TO && code != tarven::CURVE_TO) {
            out.fault = at_byte(at, "unknown drawing code " + std::to_string(code));
            return out;
        }
        if (code != tarven::MOVE_TO && !moved) {
            out.fault = at_byte(at, "a line or curve before the first MOVE_TO");
            return out;
        }
        const int count = code == tarven::CURVE_TO ? 3 : 1;
        if (at + 1 + 4 * static_cast<std::size_t>(count) > glyph.size()) {
            out.fault = at_byte(at, "the glyph ends inside a drawing code's points");
            return out;
        }
        DrawingStep step;
        step.code = static_cast<tarven::DrawingCode>(code);
        for (int i = 0; i < count; ++i) {
            const std::size_t p = at + 1 + 4 * static_cast<std::size_t>(i);
            step.points[i] = GridPoint{read_s16(glyph, p), read_s16(glyph, p + 2)};
        }
        moved = true;
        out.steps.push_back(step);
        at += 1 + 4 * static_cast<std::size_t>(count);
    }
}

} // namespace kit
