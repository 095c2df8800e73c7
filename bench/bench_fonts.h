// Generated outline fonts for the benchmarks: glyphs whose outlines wander in
// small steps, as the strokes of real glyphs do, so that the differences
// cluster and the codes vary in length.
#pragma once

#include "format.h"

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace bench {

using Bytes = std::vector<std::uint8_t>;

// Grid of every generated font.
constexpr int GRID = 200;

// One glyph of about `size` bytes (never more) of the given type.
Bytes make_glyph(tarven::FontType type, std::mt19937& rng, std::size_t size);

// An outline font of `glyphs` glyphs of `smallest` to `largest` bytes each,
// the same bytes for the same arguments.
Bytes make_font(tarven::FontType type, int glyphs, std::size_t smallest, std::size_t largest);

// Writes `bytes` to `path`; false on any failure.
bool write_file(const std::string& path, const Bytes& bytes);

} // namespace bench
