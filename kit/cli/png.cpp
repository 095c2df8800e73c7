/*
 * Draws an SVG document through librsvg onto a cairo image surface and collects the PNG that cairo
 * encodes from it in memory. The size check is compiled in both kinds of build, so a caller can
 * refuse a large picture before it makes the document; png_of_svg asks it again before it
 * allocates anything. Without TARVEN_KIT_PNG the drawing half is replaced by a function of the
 * same signature that only returns an error.
 */
#include "png.h"

#include <cmath>

#ifdef TARVEN_KIT_PNG
#include <cairo.h>
#include <librsvg/rsvg.h>
#endif

namespace kit {

std::optional<Error> png_size_refusal(double width, double height) {
    const double columns = std::ceil(width);
    const double rows = std::ceil(height);
    // Sides are judged after rounding up, as the surface has whole pixels: 16384 x 1024 is exactly
    // 16777216 and fits, 16384 x 1024.2 counts as 1025 rows and is refused. The product is taken
    // in double, where large sides cannot overflow an integer.
    if (columns <= MAX_PNG_SIDE && rows <= MAX_PNG_SIDE && columns * rows <= MAX_PNG_PIXELS) {
        return std::nullopt;
    }
    return Error{ErrorKind::CANNOT_WRITE,
                 "the picture would be " + std::to_string(static_cast<long long>(columns)) + " x " +
                     std::to_string(static_cast<long long>(rows)) +
                     " pixels, more than PNG is written for (16384 a side, 16777216 in all): "
                     "draw less, make it smaller (--scale, --height), or write SVG"};
}

bool png_available() {
#ifdef TARVEN_KIT_PNG
    return true;
#else
    return false;
#endif
}

#ifdef TARVEN_KIT_PNG

#if defined(__SANITIZE_ADDRESS__)
// fontconfig, which draws the labels' text under librsvg, keeps its
// configuration and font cache for the life of the process on purpose: no
// leak of this program's.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}
#endif

namespace {

// Cairo hands over the encoded file in pieces, in order; `closure` is the Bytes passed to
// cairo_surface_write_to_png_stream.
cairo_status_t append_to(void* closure, const unsigned char* data, unsigned int length) {
    Bytes& out = *static_cast<Bytes*>(closure);
    out.insert(out.end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

Error drawing_error(const std::string& what) {
    return Error{ErrorKind::CANNOT_WRITE, "cannot draw the picture as PNG: " + what};
}

} // namespace

Result<Bytes> png_of_svg(const std::string& svg, double width, double height) {
    // Must come first: the casts to int and the surface's memory below rely on these bounds.
    if (std::optional<Error> refused = png_size_refusal(width, height)) {
        return *refused;
    }
    const double columns = std::ceil(width);
    const double rows = std::ceil(height);
    GError* failure = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()),
                                                   svg.size(), &failure);
    if (handle == nullptr) {
        const Error error = drawing_error(failure != nullptr ? failure->message : "no reason");
        g_clear_error(&failure);
        return error;
    }
    cairo_surface_t* surface = cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, static_cast<int>(columns), static_cast<int>(rows));
    cairo_t* cairo = cairo_create(surface);
    // The viewport keeps the exact size while the surface is rounded up, so the drawing is not
    // stretched to fill the last, partial pixel.
    const RsvgRectangle viewport{0, 0, width, height};
    const bool drawn = rsvg_handle_render_document(handle, cairo, &viewport, &failure) != FALSE;
    cairo_destroy(cairo);
    g_object_unref(handle);
    Bytes png;
    // A failed drawing leaves SUCCESS here, so that `failure` tells the reason below. The surface
    // is released before either error returns.
    const cairo_status_t written =
        drawn ? cairo_surface_write_to_png_stream(surface, append_to, &png) : CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    if (!drawn) {
        const Error error = drawing_error(failure != nullptr ? failure->message : "no reason");
        g_clear_error(&failure);
        return error;
    }
    if (written != CAIRO_STATUS_SUCCESS) {
        return drawing_error(cairo_status_to_string(written));
    }
    return png;
}

#else

Result<Bytes> png_of_svg(const std::string&, double, double) {
    return Error{ErrorKind::CANNOT_WRITE, "PNG is not available in this build"};
}

#endif

} // namespace kit
