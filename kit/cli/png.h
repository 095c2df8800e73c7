// PNG pictures of the SVG documents that render makes, drawn by librsvg in
// builds that have it (TARVEN_KIT_PNG); other builds write SVG only.
#pragma once

#include "font.h"
#include "library.h"

#include <optional>
#include <string>

namespace kit {

// The largest picture written as PNG, a side and in all: enough for any
// sheet of a few hundred glyphs or a long line of text, and a bound on the
// memory that drawing it takes (4 bytes a pixel).
constexpr double MAX_PNG_SIDE = 16384;
constexpr double MAX_PNG_PIXELS = 16777216;

// Why a picture of `width` by `height` pixels is not written as PNG: larger
// than the bounds above (CANNOT_WRITE); none when it fits.
std::optional<Error> png_size_refusal(double width, double height);

// True in a build that writes PNG.
bool png_available();

// The SVG document `svg`, `width` by `height` SVG units, drawn one pixel a
// unit as a PNG file. CANNOT_WRITE when it is larger than the bounds above,
// or when the document cannot be drawn.
Result<Bytes> png_of_svg(const std::string& svg, double width, double height);

} // namespace kit
