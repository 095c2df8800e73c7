/*
 * Makes glyphs and whole fonts out of numbers drawn from a generator that the caller seeds.
 * some_glyph and longest_glyph choose the maker for a font type, and generated_font strings glyphs
 * together into a font. The generator is passed by reference and moves on with each draw, so a
 * glyph depends on all draws made before it.
 */
#include "random_fonts.h"

using tarven::CUBIC_OUTLINE;
using tarven::CUBIC_OUTLINE_NEW;
using tarven::FontType;
using tarven::LINEAR_OUTLINE;

Bytes linear_glyph(std::mt19937& rng) {
    Bytes glyph;
    const int polylines = static_cast<int>(rng() % 4);
    for (int p = 0; p < polylines; ++p) {
        // At least 1, because a count of 0 would read as the terminator. Three polylines of 8
        // points, the terminator and two trailing bytes make 58 bytes at most.
        const int count = 1 + static_cast<int>(rng() % 8);
        append_u16(glyph, static_cast<std::uint16_t>(count));
        for (int i = 0; i < 2 * count; ++i) {
            glyph.push_back(static_cast<std::uint8_t>(rng())); // on or off the grid
        }
    }
    append_u16(glyph, 0);
    for (int trailing = static_cast<int>(rng() % 3); trailing > 0; --trailing) {
        glyph.push_back(static_cast<std::uint8_t>(rng()));
    }
    return glyph;
}

namespace {

// The remainder keeps the point on the grid, as cubic_stream demands; width and height must be
// positive.
void append_random_point(Bytes& glyph, std::mt19937& rng, int width, int height) {
    append_point(glyph, static_cast<int>(rng() % static_cast<unsigned>(width)),
                 static_cast<int>(rng() % static_cast<unsigned>(height)));
}

} // namespace

Bytes cubic_glyph(std::mt19937& rng, int width, int height, std::size_t target) {
    // Lines and curves need a current point, so the glyph opens with a move.
    Bytes glyph{tarven::MOVE_TO};
    append_random_point(glyph, rng, width, height);
    // Leaves room for the longest code, a curve of 13 bytes, and the end code. With a target of 60
    // the last pass can start at 45 bytes and reach 58; one MARK and the end code then fill it to
    // 60.
    while (glyph.size() + 14 < target) {
        switch (rng() % 4) {
        case 0:
            glyph.push_back(tarven::MOVE_TO);
            append_random_point(glyph, rng, width, height);
            break;
        case 1:
            glyph.push_back(tarven::LINE_TO);
            append_random_point(glyph, rng, width, height);
            break;
        case 2:
            glyph.push_back(tarven::CURVE_TO);
            for (int i = 0; i < 3; ++i) {
                append_random_point(glyph, rng, width, height);
            }
            break;
        default:
            glyph.push_back(tarven::MARK);
        }
    }
    while (glyph.size() + 1 < target) {
        glyph.push_back(tarven::MARK);
    }
    glyph.push_back(tarven::END_GLYPH);
    return glyph;
}

Bytes random_bytes(std::mt19937& rng, std::size_t length) {
    Bytes bytes;
    for (std::size_t i = 0; i < length; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(rng()));
    }
    return bytes;
}

Bytes some_glyph(FontType type, std::mt19937& rng, int width, int height) {
    switch (type) {
    case LINEAR_OUTLINE:
        return linear_glyph(rng);
    case CUBIC_OUTLINE: {
        // A target of 6 is the least that holds a move, its point and the end code.
        Bytes glyph = cubic_glyph(rng, width, height, 6 + rng() % 60);
        // Bytes behind the end code are never carried over.
        for (int trailing = static_cast<int>(rng() % 3); trailing > 0; --trailing) {
            glyph.push_back(static_cast<std::uint8_t>(rng()));
        }
        return glyph;
    }
    case CUBIC_OUTLINE_NEW:
        return random_bytes(rng, rng() % 40);
    }
    return {};
}

Bytes longest_glyph(FontType type, std::mt19937& rng, int width, int height) {
    const std::size_t longest = tarven::GLYPH_BUFFER_SIZE;
    switch (type) {
    case LINEAR_OUTLINE: {
        Bytes glyph;
        // For 16384 bytes this is 8190 points: 2 + 16380 + 2 bytes fill the glyph exactly.
        const int count = static_cast<int>((longest - 4) / 2); // count, points, terminator
        append_u16(glyph, static_cast<std::uint16_t>(count));
        Bytes points = random_bytes(rng, 2 * static_cast<std::size_t>(count));
        glyph.insert(glyph.end(), points.begin(), points.end());
        append_u16(glyph, 0);
        return glyph;
    }
    case CUBIC_OUTLINE:
        return cubic_glyph(rng, width, height, longest);
    case CUBIC_OUTLINE_NEW:
        return random_bytes(rng, longest);
    }
    return {};
}

Bytes generated_font(const Generated& shape) {
    // One generator serves the whole font, so the same shape with more glyphs begins with the same
    // ones, while an extra draw in one glyph changes those after it.
    std::mt19937 rng(shape.seed);
    FontLayout layout;
    layout.magic = tarven::OUTLINE_MAGIC[shape.type];
    layout.first_code = static_cast<std::int16_t>(shape.first_code);
    layout.width = static_cast<std::int16_t>(shape.width);
    layout.height = static_cast<std::int16_t>(shape.height);
    for (int k = 0; k < shape.glyphs; ++k) {
        layout.glyphs.push_back(some_glyph(shape.type, rng, shape.width, shape.height));
    }
    return build_font(layout);
}
