// freetype_sheet FONT OUT.png [PIXELS]: a sheet of every glyph of an
// OpenType, TrueType or WOFF2 font (.notdef left out) as FreeType renders it,
// PIXELS to the em (default 48), 16 to a row, black on white; for the
// pictures in docs/ beside `tarven-kit render`'s sheet of the source.
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

// Loads the font into memory, opens it with FreeType and draws its glyphs in index order straight
// into the pixels of a cairo image, which is then written as a PNG. Each glyph gets a square cell
// a quarter larger than the em, and a common ascender puts the glyphs of a row on one baseline.
// Exit status 2 means wrong usage, 1 a failure.
int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fputs("usage: freetype_sheet FONT OUT.png [PIXELS]\n", stderr);
        return 2;
    }
    // atoi gives 0 for text that is no number, which the range check below rejects.
    const int pixels = argc == 4 ? std::atoi(argv[3]) : 48;
    std::ifstream in(argv[1], std::ios::binary);
    // FreeType reads from this buffer without copying it, so it must outlive the face.
    const std::vector<unsigned char> font((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // The order matters: each call needs the handle made by the one before, and the first failure
    // skips the rest.
    if (pixels < 4 || pixels > 512 || FT_Init_FreeType(&library) != 0 ||
        FT_New_Memory_Face(library, font.data(), static_cast<FT_Long>(font.size()), 0, &face) !=
            0 ||
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels)) != 0) {
        std::fprintf(stderr, "freetype_sheet: %s: not a font FreeType renders at %d pixels\n",
                     argv[1], pixels);
        return 1;
    }
    const int columns = 16;
    const int glyphs = static_cast<int>(face->num_glyphs) - 1;
    // Rounds up, so 17 glyphs take 2 rows; at least one row keeps the image from having no height.
    const int rows = std::max(1, (glyphs + columns - 1) / columns);
    const int cell = pixels + pixels / 4;
    const int width = columns * cell;
    const int height = rows * cell;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    unsigned char* canvas = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::fill(canvas, canvas + stride * height, 0xFF);
    // FreeType's metrics are in 64ths of a pixel.
    const long ascender = face->size->metrics.ascender >> 6;
    for (int g = 0; g < glyphs; ++g) {
        if (FT_Load_Glyph(face, static_cast<FT_UInt>(g + 1), FT_LOAD_RENDER) != 0) {
            std::fprintf(stderr, "freetype_sheet: %s: glyph %d does not load\n", argv[1], g + 1);
            return 1;
        }
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        // At 48 pixels a cell is 60 wide with a margin of 6, so g = 17 starts at x = 66 plus its
        // bearing.
        const int left = (g % columns) * cell + pixels / 8 + face->glyph->bitmap_left;
        const int top = (g / columns) * cell + pixels / 8 + static_cast<int>(ascender) -
                        face->glyph->bitmap_top;
        for (unsigned y = 0; y < bitmap.rows; ++y) {
            for (unsigned x = 0; x < bitmap.width; ++x) {
                const int px = left + static_cast<int>(x);
                const int py = top + static_cast<int>(y);
                // Clips to the image, not to the cell, so a large glyph may reach into its
                // neighbours.
                if (px < 0 || py < 0 || px >= width || py >= height) {
                    continue;
                }
                const unsigned char ink =
                    bitmap.buffer[y * static_cast<unsigned>(bitmap.pitch) + x];
                unsigned char* p = canvas + py * stride + px * 4;
                for (int c = 0; c < 3; ++c) {
                    // Keeping the darker value lets overlapping glyphs add up instead of erasing
                    // each other; ink 255 gives black, 0 leaves the pixel alone.
                    p[c] = static_cast<unsigned char>(std::min<int>(p[c], 255 - ink));
                }
            }
        }
    }
    // Cairo has to be told that the pixels were changed behind its back.
    cairo_surface_mark_dirty(surface);
    const bool written = cairo_surface_write_to_png(surface, argv[2]) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    if (!written) {
        std::fprintf(stderr, "freetype_sheet: %s: cannot write\n", argv[2]);
        return 1;
    }
    return 0;
}
