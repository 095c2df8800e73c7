// Packed glyphs: decoding them with the coding table, and the whole packed
// font that the packer makes of an outline font.
#pragma once

#include "layout.h"

#include <cstddef>
#include <string>

namespace kit {

struct DecodedGlyph {
    Bytes form;                  // the packed-stream form read
    std::size_t code_bits = 0;   // bits of the codes read
    std::size_t filler_bits = 0; // bits behind them: fewer than 8, all 0
    // The filler also reads as this many more codes of the all-zero code
    // (of byte value zero_symbol), each giving a longer valid reading.
    int further_readings = 0;
    std::uint8_t zero_symbol = 0;
    // LINEAR_OUTLINE: a count of 0 or less ended the polylines (false: the
    // bits ended first); bytes_behind_end bytes were read behind that count.
    bool terminated = true;
    std::size_t bytes_behind_end = 0;
    // The packed form cannot tell where this glyph ends, and the shortest
    // reading decided: LINEAR_OUTLINE bytes behind the terminating count or
    // no terminator at all; CUBIC_OUTLINE_NEW filler that reads as codes.
    bool end_uncertain = false;
};

// Decodes packed glyph k. CUBIC_OUTLINE: up to END_GLYPH, which must be
// followed by fewer than 8 bits, all 0 (or no bits at all: an empty glyph).
// LINEAR_OUTLINE: up to the terminating count, then the shortest reading
// whose leftover bits are fewer than 8 and all 0; with no terminator, the
// shortest such reading. CUBIC_OUTLINE_NEW: the shortest such reading.
// BAD_GLYPH when the bits run out inside a code, no reading ends cleanly or
// the form grows past 16384 bytes.
Result<DecodedGlyph> decode_glyph(const PackedFont& font, const Bytes& file, std::size_t k);

// The packed font that the packer makes of `font`, byte for byte. BAD_HEADER
// or BAD_GLYPH (with the packer's message) where the packer refuses it.
Result<Bytes> pack_font(const OutlineFont& font);

} // namespace kit
