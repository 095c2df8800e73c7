// Fonts that `tarven-kit export` wrote, given back as the outline fonts
// they came from: the type, codes and grid from the export's own fields, and
// every glyph from its contours mapped back onto the grid. OpenType (CFF)
// exports give cubic and single-stroke glyphs back byte for byte, as do UFO
// exports and TrueType exports of strokes; TrueType curves and widened
// strokes come back as near as the grid holds them.
#pragma once

#include "importer.h"
#include "own_fields.h"

#include <functional>
#include <optional>
#include <string>

namespace kit {

// What an export's own fields say of its source.
struct OwnFields {
    tarven::FontType type = tarven::LINEAR_OUTLINE;
    int first_code = 0;
    int last_code = -1;
    int width = 1;
    int height = 1;
    int unit = 1;
    int baseline = 0;
    OwnStrokes strokes = OwnStrokes::NONE;
    bool quadratic = false; // TrueType curves, approximations of the cubics
    OwnLayout layout;
};

// One glyph of an export, its contours in font units.
struct OwnGlyph {
    bool present = false; // the export holds the glyph
    bool no_bytes = false;
    std::uint8_t reversed =
        0; // OWN_REVERSED or OWN_REVERSED_CLOSED: its contours run the other way
    int shift = 0;
    std::vector<FontContour> contours;
    std::vector<bool> open;    // per contour: a UFO contour that starts with a move
    std::optional<Bytes> kept; // the glyph's bytes, where its contours do not give them
};

// True when `source` is an OpenType, TrueType or WOFF2 font with the table
// of tarven-kit's exports.
bool is_own_sfnt(const Bytes& source);

// True for a file that starts as a WOFF2 font does.
bool is_woff2(const Bytes& source);
// True when this build decompresses WOFF2 fonts (it has libwoff2).
bool woff2_import_available();
// The TrueType font inside a WOFF2 font; none where it does not decompress.
std::optional<Bytes> woff2_to_sfnt(const Bytes& source);

Result<Imported> import_own_sfnt(const Bytes& source);

// True when this build reads UFO folders (it has libxml2).
bool ufo_import_available();

// A UFO folder that tarven-kit export wrote; any other UFO is refused.
Result<Imported> import_own_ufo(const FolderReader& read);

// The outline font of an export's fields and glyphs.
Result<Imported> restore_own_font(const OwnFields& fields, const std::vector<OwnGlyph>& glyphs);

} // namespace kit
