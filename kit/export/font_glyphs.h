// The glyphs of an outline or a packed font, one at a time in code order:
// an outline glyph read where it lies, a packed one decoded and its transform
// inverted, so that a font of any size takes no more memory than its tables
// and a group of glyphs.
#pragma once

#include "decoder.h"
#include "forms.h"
#include "glyph_decoding.h"
#include "layout.h"
#include "library.h"

#include <cstddef>
#include <memory>
#include <optional>

namespace kit {

class FontGlyphs {
  public:
    // Reads the header and tables of `file`, which outlives the object.
    static Result<std::unique_ptr<FontGlyphs>> open(Source& file);

    const HeaderFields& header() const { return header_; }
    std::size_t glyph_count() const { return count_; }

    // Glyph k's outline stream, valid until the next call; k runs from 0 up,
    // or from where start_at put it, one step at a time. `uncertain`: the
    // packed form cannot tell the original exactly (unpack names why).
    std::optional<Error> next(std::size_t k, const Bytes*& glyph, bool& uncertain);
    // Where glyph k starts in the file (k up to glyph_count(): where the
    // last one ends).
    std::uint32_t glyph_start(std::size_t k) const {
        return outline_ ? outline_->pointers[k] : packed_->pointers[k];
    }
    // The next call of next is for glyph k.
    void start_at(std::size_t k) {
        if (decoding_) {
            decoding_->start_at(k);
        }
    }
    // Glyph k read on its own, out of order.
    std::optional<Error> glyph_at(std::size_t k, Bytes& glyph);
    // The bytes behind the last glyph of a packed font, which nothing reads.
    std::uint64_t bytes_behind_last() const { return behind_; }

  private:
    FontGlyphs(Source& file) : file_(file) {}

    Source& file_;
    HeaderFields header_;
    std::size_t count_ = 0;
    std::uint64_t behind_ = 0;
    std::optional<OutlineFile> outline_;
    std::optional<PackedFont> packed_;
    std::unique_ptr<Decoder> decoder_;
    std::unique_ptr<GlyphDecoding> decoding_;
    Bytes glyph_;
    InverseGlyph inverse_;
};

} // namespace kit
