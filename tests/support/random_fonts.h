// Seeded random glyphs and fonts of the three types, the same on every
// system for the same seed.
#pragma once

#include "font_builder.h"

#include <cstddef>
#include <random>

// Polylines with points on or off the grid, a terminator and up to two
// bytes behind it.
Bytes linear_glyph(std::mt19937& rng);

// Drawing codes up to `target` bytes, MARKs to fill up to it exactly, and
// the end code.
Bytes cubic_glyph(std::mt19937& rng, int width, int height, std::size_t target);

Bytes random_bytes(std::mt19937& rng, std::size_t length);

// A glyph of `type` of up to 70 bytes, as fonts hold them.
Bytes some_glyph(tarven::FontType type, std::mt19937& rng, int width, int height);

// A glyph of the largest length, 16384 bytes.
Bytes longest_glyph(tarven::FontType type, std::mt19937& rng, int width, int height);

struct Generated {
    tarven::FontType type;
    int width;
    int height;
    int first_code;
    int glyphs;
    unsigned seed;
};

// A font of `glyphs` glyphs made by some_glyph from `seed`.
Bytes generated_font(const Generated& shape);
