/*
 * Builds outline fonts in memory from a seeded generator and writes byte arrays to disk. make_font
 * calls make_glyph once per glyph, then puts a header and an offset table in front of the gathered
 * bytes. One generator runs through the whole font, so an added or reordered draw changes what
 * follows it.
 */
#include "bench_fonts.h"

#include <cstdio>

namespace bench {
namespace {

// Low byte first; a negative value goes out in two's complement, so -16384 becomes 00 C0.
void put16(Bytes& bytes, int value) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(Bytes& bytes, std::uint32_t value) {
    put16(bytes, static_cast<int>(value & 0xFFFF));
    put16(bytes, static_cast<int>(value >> 16));
}

int step(std::mt19937& rng, int from) {
    // The step is -4 to 4, then clamped to the grid: 202 becomes 199.
    int next = from + static_cast<int>(rng() % 9) - 4;
    return next < 0 ? 0 : next >= GRID ? GRID - 1 : next;
}

} // namespace

Bytes make_glyph(tarven::FontType type, std::mt19937& rng, std::size_t size) {
    Bytes glyph;
    int x = static_cast<int>(rng() % GRID);
    int y = static_cast<int>(rng() % GRID);
    switch (type) {
    case tarven::LINEAR_OUTLINE: {
        // Another 18-byte polyline goes in only if the closing zero count still fits: size 300
        // gives 16 polylines, 290 bytes in all.
        while (glyph.size() + 2 + 2 * 8 + 2 <= size) {
            const int count = 8;
            put16(glyph, count);
            for (int i = 0; i < count; ++i) {
                x = step(rng, x);
                y = step(rng, y);
                glyph.push_back(static_cast<std::uint8_t>(x));
                glyph.push_back(static_cast<std::uint8_t>(y));
            }
        }
        put16(glyph, 0);
        break;
    }
    case tarven::CUBIC_OUTLINE: {
        glyph.push_back(tarven::MOVE_TO);
        put16(glyph, x);
        put16(glyph, y);
        // Keeps room for the longest command, a curve of 1 + 3 * 4 bytes, and for END_GLYPH,
        // before the draw picks the command.
        while (glyph.size() + 13 + 1 <= size) {
            const bool curve = rng() % 3 == 0;
            glyph.push_back(curve ? tarven::CURVE_TO : tarven::LINE_TO);
            for (int i = 0; i < (curve ? 3 : 1); ++i) {
                x = step(rng, x);
                y = step(rng, y);
                put16(glyph, x);
                put16(glyph, y);
            }
        }
        glyph.push_back(tarven::END_GLYPH);
        break;
    }
    case tarven::CUBIC_OUTLINE_NEW:
        for (std::size_t i = 0; i < size; ++i) {
            x = step(rng, x);
            glyph.push_back(static_cast<std::uint8_t>(x));
        }
        break;
    }
    return glyph;
}

Bytes make_font(tarven::FontType type, int glyphs, std::size_t smallest, std::size_t largest) {
    std::mt19937 rng(static_cast<unsigned>(type) + 10);
    Bytes data;
    std::vector<std::uint32_t> offsets;
    // Offsets count from the start of the file: with 1000 glyphs the first is 12 + 4 * 1001 =
    // 4016.
    const auto start = static_cast<std::uint32_t>(12 + 4 * (glyphs + 1));
    for (int k = 0; k < glyphs; ++k) {
        offsets.push_back(start + static_cast<std::uint32_t>(data.size()));
        const std::size_t size = smallest + rng() % (largest - smallest + 1);
        Bytes glyph = make_glyph(type, rng, size);
        data.insert(data.end(), glyph.begin(), glyph.end());
    }
    // The extra offset marks the end of the last glyph.
    offsets.push_back(start + static_cast<std::uint32_t>(data.size()));
    Bytes file;
    put32(file, tarven::OUTLINE_MAGIC[type]);
    put16(file, -16384);
    put16(file, -16384 + glyphs - 1);
    put16(file, GRID);
    put16(file, GRID);
    for (std::uint32_t offset : offsets) {
        put32(file, offset);
    }
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

bool write_file(const std::string& path, const Bytes& bytes) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // fclose runs first, so a short write still closes the file; its result matters because
    // buffered bytes may be written only then.
    return std::fclose(out) == 0 && written;
}

} // namespace bench
