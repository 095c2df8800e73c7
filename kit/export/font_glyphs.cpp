/*
 * Gives out a font's glyph outlines one at a time from either of two file forms, plain or packed.
 * FontGlyphs::open picks the form once and fills outline_ or packed_, and the later calls branch
 * on which of them is set. In a packed font, next follows the running position of decoding_ and
 * lends out a buffer that the following call overwrites. glyph_at works in buffers of its own and
 * moves its result to the caller.
 */
#include "font_glyphs.h"

#include "forms.h"

namespace kit {

namespace {

// A fault of kind CANNOT_READ passes unchanged; others get the glyph's label in front.
Error named(Error error, std::size_t k, int first_code) {
    if (error.kind != ErrorKind::CANNOT_READ) {
        error.message = glyph_label(static_cast<int>(k), first_code) + ": " + error.message;
    }
    return error;
}

} // namespace

Result<std::unique_ptr<FontGlyphs>> FontGlyphs::open(Source& file) {
    std::unique_ptr<FontGlyphs> glyphs(new FontGlyphs(file));
    if (!is_packed_font(file)) {
        Result<OutlineFile> layout = read_outline_file(file);
        if (!layout.ok()) {
            return layout.error();
        }
        glyphs->outline_ = std::move(layout.value());
        glyphs->header_ = glyphs->outline_->header;
        glyphs->count_ = glyphs->outline_->glyph_count();
        return glyphs;
    }
    Result<PackedFont> read = read_packed_font(file);
    if (!read.ok()) {
        return read.error();
    }
    glyphs->packed_ = std::move(read.value());
    const PackedFont& font = *glyphs->packed_;
    glyphs->header_ = font.header;
    glyphs->count_ = font.glyph_count();
    // pointers.back() is where the last glyph ends.
    glyphs->behind_ = font.file_size - font.pointers.back();
    glyphs->decoder_ = std::make_unique<Decoder>(font.coding_table);
    // Built from the members, since `read` ends with this function.
    glyphs->decoding_ = std::make_unique<GlyphDecoding>(file, font, *glyphs->decoder_);
    return glyphs;
}

// For a packed font k does not seek: it must match the position decoding_ has reached, and serves
// the transform and the fault's label.
std::optional<Error> FontGlyphs::next(std::size_t k, const Bytes*& glyph, bool& uncertain) {
    uncertain = false;
    if (outline_) {
        glyph = &glyph_;
        return read_outline_glyph(file_, *outline_, k, glyph_);
    }
    const DecodedGlyph* decoded = nullptr;
    if (std::optional<Error> fault = decoding_->next(decoded)) {
        return fault;
    }
    const Grid grid{header_.type, header_.width, header_.height};
    if (std::optional<Error> fault =
            inverse_transform(grid, decoded->form, static_cast<int>(k), inverse_)) {
        return named(*fault, k, header_.first_code);
    }
    uncertain = decoded->end_uncertain || inverse_.not_reproducible || inverse_.off_grid;
    glyph = &inverse_.glyph;
    return std::nullopt;
}

std::optional<Error> FontGlyphs::glyph_at(std::size_t k, Bytes& glyph) {
    if (outline_) {
        return read_outline_glyph(file_, *outline_, k, glyph);
    }
    GlyphBits bits;
    DecodedGlyph decoded;
    std::optional<Error> fault = load_packed_glyph(*decoder_, file_, *packed_, k, bits);
    if (!fault) {
        fault = decode_packed_glyph(*decoder_, header_.type, bits, decoded);
    }
    InverseGlyph inverse;
    if (!fault) {
        const Grid grid{header_.type, header_.width, header_.height};
        fault = inverse_transform(grid, decoded.form, static_cast<int>(k), inverse);
    }
    if (fault) {
        return named(*fault, k, header_.first_code);
    }
    // Reached only without a fault, so a failed packed read leaves the caller's bytes alone.
    glyph = std::move(inverse.glyph);
    return std::nullopt;
}

} // namespace kit
