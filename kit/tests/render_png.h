// A PNG reader for the render tests: 8-bit grey, grey and alpha, RGB or RGBA,
// not interlaced, which is what rsvg-convert writes. The zlib stream is
// inflated by FreeType, which the tests link already.
#pragma once

#include "font.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#ifdef TARVEN_KIT_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GZIP_H
#include FT_SYSTEM_H
#endif

namespace render_test {

// Pixels as their brightness over white: 0 black .. 255 white.
struct Image {
    int width = 0;
    int height = 0;
    // Rows run from the top down without padding, so (3, 2) in an image 10 wide is entry 23.
    std::vector<std::uint8_t> brightness;
    // Points outside the image read as white, so callers may scan margins past the edges without
    // finding ink there.
    int at(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) {
            return 255;
        }
        return brightness[static_cast<std::size_t>(y) * width + x];
    }
};

inline bool png_reading_available() {
#ifdef TARVEN_KIT_FREETYPE
    return true;
#else
    return false;
#endif
}

#ifdef TARVEN_KIT_FREETYPE

namespace detail {

// The caller must make sure that at + 4 lies within `b`. The first byte weighs most: 00 00 01 00
// gives 256.
inline std::uint32_t big_endian(const kit::Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
           static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

// These three hooks form a set on the C heap: a block from one may be handed to another, so they
// must be changed together.
inline void* allocate(FT_Memory, long size) {
    return std::malloc(static_cast<std::size_t>(size));
}
inline void release(FT_Memory, void* block) {
    std::free(block);
}
inline void* reallocate(FT_Memory, long, long size, void* block) {
    return std::realloc(block, static_cast<std::size_t>(size));
}

// Picks whichever of left, above and upper left lies nearest to a + b - c. The order of the tests
// settles ties: a, then b, then c, as PNG requires. With a 10, b 20, c 12 the target is 18, the
// distances are 8, 2 and 6, and b wins.
inline int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
}

} // namespace detail

// The image, or none with the reason in `error`.
inline std::optional<Image> read_png(const kit::Bytes& file, std::string& error) {
    using detail::big_endian;
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (file.size() < 8 || !std::equal(signature, signature + 8, file.begin())) {
        error = "not a PNG file";
        return std::nullopt;
    }
    // The starting values also mean "no header seen": the checks after the loop then refuse the
    // file. `colour` starts at -1 because 0 is a real kind, grey.
    int width = 0, height = 0, depth = 0, colour = -1, interlace = 0;
    kit::Bytes compressed;
    // A chunk is length, type, data and checksum: 12 bytes besides its data. The checksum is
    // stepped over, not compared.
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length = big_endian(file, at);
        const std::string type(file.begin() + static_cast<long>(at) + 4,
                               file.begin() + static_cast<long>(at) + 8);
        // This must come before the data is touched. A 13-byte header chunk at 8 needs a file of
        // at least 33 bytes.
        if (at + 12 + length > file.size()) {
            error = "a chunk runs past the end";
            return std::nullopt;
        }
        const std::size_t data = at + 8;
        if (type == "IHDR" && length >= 13) {
            width = static_cast<int>(big_endian(file, data));
            height = static_cast<int>(big_endian(file, data + 4));
            depth = file[data + 8];
            colour = file[data + 9];
            interlace = file[data + 12];
        } else if (type == "IDAT") {
            // One zlib stream may be split over several IDAT chunks, so the pieces are joined in
            // file order before inflating.
            compressed.insert(compressed.end(), file.begin() + static_cast<long>(data),
                              file.begin() + static_cast<long>(data + length));
        }
        at += 12 + length;
    }
    const int channels = colour == 0 ? 1 : colour == 4 ? 2 : colour == 2 ? 3 : colour == 6 ? 4 : 0;
    if (width <= 0 || height <= 0 || depth != 8 || channels == 0 || interlace != 0) {
        error = "an image kind this reader does not handle";
        return std::nullopt;
    }
    const std::size_t stride = static_cast<std::size_t>(width) * channels;
    // Each inflated row carries a filter byte ahead of its pixels: 10 RGBA pixels take 41 bytes.
    kit::Bytes raw((stride + 1) * static_cast<std::size_t>(height));
    FT_MemoryRec_ memory{nullptr, detail::allocate, detail::release, detail::reallocate};
    // Goes in as the room in `raw` and comes back as the bytes written, so a stream that ends
    // early is caught by the comparison below.
    FT_ULong raw_length = raw.size();
    if (FT_Gzip_Uncompress(&memory, raw.data(), &raw_length, compressed.data(),
                           compressed.size()) != 0 ||
        raw_length != raw.size()) {
        error = "the image data does not inflate to its size";
        return std::nullopt;
    }
    std::vector<std::uint8_t> pixels(stride * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const std::uint8_t filter = raw[y * (stride + 1)];
        const std::uint8_t* in = &raw[y * (stride + 1) + 1];
        std::uint8_t* row = &pixels[y * stride];
        const std::uint8_t* up = y > 0 ? &pixels[(y - 1) * stride] : nullptr;
        for (std::size_t i = 0; i < stride; ++i) {
            // The predictors are finished bytes, not filtered ones, so rows must be rebuilt top to
            // bottom and left to right. `a` is the same channel one pixel back. Neighbours outside
            // the image count as 0.
            const int a = i >= static_cast<std::size_t>(channels) ? row[i - channels] : 0;
            const int b = up != nullptr ? up[i] : 0;
            const int c =
                up != nullptr && i >= static_cast<std::size_t>(channels) ? up[i - channels] : 0;
            int predicted = 0;
            switch (filter) {
            case 0:
                break;
            case 1:
                predicted = a;
                break;
            case 2:
                predicted = b;
                break;
            case 3:
                predicted = (a + b) / 2;
                break;
            case 4:
                predicted = detail::paeth(a, b, c);
                break;
            default:
                error = "unknown row filter";
                return std::nullopt;
            }
            // The cast wraps modulo 256 as the format intends: 250 plus a prediction of 10 gives
            // 4.
            row[i] = static_cast<std::uint8_t>(in[i] + predicted);
        }
    }
    Image image;
    image.width = width;
    image.height = height;
    image.brightness.resize(static_cast<std::size_t>(width) * height);
    for (std::size_t p = 0; p < image.brightness.size(); ++p) {
        const std::uint8_t* px = &pixels[p * channels];
        const double grey = channels >= 3 ? 0.299 * px[0] + 0.587 * px[1] + 0.114 * px[2] : px[0];
        const double alpha = channels == 2 ? px[1] / 255.0 : channels == 4 ? px[3] / 255.0 : 1.0;
        // Blends over white and rounds. A fully transparent pixel becomes 255 whatever its colour;
        // black at alpha 128 becomes 127.
        image.brightness[p] = static_cast<std::uint8_t>(grey * alpha + 255 * (1 - alpha) + 0.5);
    }
    return image;
}

#else

// Same signature as the real reader, so callers compile either way; here it only reports the
// reason.
inline std::optional<Image> read_png(const kit::Bytes&, std::string& error) {
    error = "this build has no FreeType to inflate PNG data";
    return std::nullopt;
}

#endif

} // namespace render_test
