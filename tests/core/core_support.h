// Helpers of the format library's tests and the kit's: seeded random fonts
// and glyph stream pieces. Files, temporary folders and programs are the
// tests' shared support (font_builder.h, child.h).
#pragma once

#include "child.h"
#include "font.h"
#include "font_builder.h"
#include "layout.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace core_test {

using tarven::core::Bytes;

// A small deterministic generator, the same on every platform.
class Random {
  public:
    explicit Random(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}
    std::uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // 0 <= result < bound
    int below(int bound) { return static_cast<int>(next() % static_cast<std::uint32_t>(bound)); }

  private:
    std::uint32_t state_;
};

inline Bytes cubic_point(int x, int y) {
    Bytes out;
    tarven::core::append_u16(out, static_cast<std::uint16_t>(x));
    tarven::core::append_u16(out, static_cast<std::uint16_t>(y));
    return out;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// A LINEAR_OUTLINE glyph: polylines of points on the grid and a terminator.
inline Bytes random_linear_glyph(Random& random, int width, int height) {
    Bytes glyph;
    const int polylines = random.below(4);
    for (int p = 0; p < polylines; ++p) {
        const int count = 1 + random.below(8);
        tarven::core::append_u16(glyph, static_cast<std::uint16_t>(count));
        for (int i = 0; i < count; ++i) {
            glyph.push_back(static_cast<std::uint8_t>(random.below(width)));
            glyph.push_back(static_cast<std::uint8_t>(random.below(height)));
        }
    }
    tarven::core::append_u16(glyph, 0);
    return glyph;
}

// A CUBIC_OUTLINE glyph on the grid, ending with END_GLYPH; with
// `with_trailer`, sometimes bytes behind it that the packer drops.
inline Bytes random_cubic_glyph(Random& random, int width, int height, bool with_trailer) {
    Bytes glyph;
    const int codes = random.below(10);
    for (int c = 0; c < codes; ++c) {
        static const std::uint8_t choice[] = {tarven::MOVE_TO, tarven::LINE_TO, tarven::LINE_TO,
                                              tarven::CURVE_TO, tarven::MARK};
        const std::uint8_t code =
            c == 0 ? static_cast<std::uint8_t>(tarven::MOVE_TO) : choice[random.below(5)];
        glyph.push_back(code);
        const int points = code == tarven::MARK ? 0 : code == tarven::MOVE_TO ? 1 : code;
        for (int i = 0; i < points; ++i) {
            Bytes point = cubic_point(random.below(width), random.below(height));
            glyph.insert(glyph.end(), point.begin(), point.end());
        }
    }
    glyph.push_back(tarven::END_GLYPH);
    if (with_trailer && random.below(4) == 0) {
        for (int i = 1 + random.below(5); i > 0; --i) {
            glyph.push_back(static_cast<std::uint8_t>(random.next()));
        }
    }
    return glyph;
}

inline Bytes random_bytes(Random& random, int length) {
    Bytes out;
    for (int i = 0; i < length; ++i) {
        out.push_back(static_cast<std::uint8_t>(random.next()));
    }
    return out;
}

// A font of `glyph_count` glyphs, some empty, coordinates on the grid.
inline tarven::core::OutlineFont random_font(tarven::FontType type, std::uint32_t seed,
                                             int glyph_count, bool with_trailers = false) {
    Random random(seed);
    tarven::core::OutlineFont font;
    font.type = type;
    font.first_code = static_cast<std::int16_t>(random.below(200) - 20);
    font.last_code = static_cast<std::int16_t>(font.first_code + glyph_count - 1);
    const int grids[] = {1, 7, 48, 64, 200, 256};
    font.width = static_cast<std::int16_t>(grids[random.below(6)]);
    font.height = static_cast<std::int16_t>(grids[random.below(6)]);
    for (int k = 0; k < glyph_count; ++k) {
        if (random.below(8) == 0) {
            font.glyphs.emplace_back(); // an empty code slot
            continue;
        }
        switch (type) {
        case tarven::LINEAR_OUTLINE:
            font.glyphs.push_back(random_linear_glyph(random, font.width, font.height));
            break;
        case tarven::CUBIC_OUTLINE:
            font.glyphs.push_back(
                random_cubic_glyph(random, font.width, font.height, with_trailers));
            break;
        case tarven::CUBIC_OUTLINE_NEW:
            font.glyphs.push_back(random_bytes(random, random.below(60)));
            break;
        }
    }
    return font;
}

// A CUBIC_OUTLINE glyph without the bytes behind its END_GLYPH.
inline Bytes cut_after_end_glyph(const Bytes& glyph) {
    std::size_t at = 0;
    while (at < glyph.size()) {
        const std::uint8_t code = glyph[at++];
        if (code == tarven::END_GLYPH) {
            return Bytes(glyph.begin(), glyph.begin() + static_cast<std::ptrdiff_t>(at));
        }
        const int points = code == tarven::MARK ? 0 : code == tarven::MOVE_TO ? 1 : code;
        at += 4 * static_cast<std::size_t>(points);
    }
    return glyph;
}

} // namespace core_test
