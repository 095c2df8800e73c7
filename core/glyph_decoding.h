// Packed glyphs decoded into packed-stream forms: the codes of one glyph
// read by the decoder (decoder.h) up to where the glyph's grammar and its
// filler bits say it ends, one glyph at a time or a group side by side.
#pragma once

#include "decoder.h"
#include "layout.h"
#include "source.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tarven {
namespace core {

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

// The bits of one packed glyph as the decoder reads them.
struct GlyphBits {
    std::uint64_t offset = 0; // of the glyph's first byte in the file
    std::uint64_t length = 0; // the glyph's size in bytes
    // Its first bytes, as many as decoding can reach (Decoder::reach()),
    // then zeros for the decoder's 8-byte loads.
    Bytes data;
    std::uint64_t bit_count() const { return length * 8; }
};

// The packed glyph of `length` bytes at `offset` of `file`: its bytes within
// decoder.reach(). False when `file` cannot give them.
bool load_glyph_bits(const Decoder& decoder, Source& file, std::uint64_t offset,
                     std::uint64_t length, GlyphBits& bits);
// Packed glyph k of `font`, the glyph named in an error.
std::optional<Error> load_packed_glyph(const Decoder& decoder, Source& file, const PackedFont& font,
                                       std::size_t k, GlyphBits& bits);

// Decodes a glyph of `type` into `out`. CUBIC_OUTLINE: up to END_GLYPH,
// which must be followed by fewer than 8 bits, all 0 (or no bits at all:
// an empty glyph). LINEAR_OUTLINE: up to the terminating count, then the
// shortest reading whose leftover bits are fewer than 8 and all 0; with no
// terminator, the shortest such reading. CUBIC_OUTLINE_NEW: the shortest
// such reading. BAD_GLYPH, its message naming no glyph, when the bits run
// out inside a code, no reading ends cleanly or the form grows past 16384
// bytes.
std::optional<Error> decode_packed_glyph(const Decoder& decoder, FontType type,
                                         const GlyphBits& bits, DecodedGlyph& out);

// Bytes of room that decoding one glyph of a group needs.
constexpr std::size_t FORM_ROOM = GLYPH_BUFFER_SIZE + 64;
// Glyphs decoded as decode_packed_glyph gives them, at most
// Decoder::GROUP_LANES at a time side by side in the decoder's lanes.
// `room` holds count * FORM_ROOM bytes.
void decode_packed_glyphs(const Decoder& decoder, FontType type, std::size_t count,
                          const GlyphBits* bits, DecodedGlyph* out, std::optional<Error>* faults,
                          std::uint8_t* room);

// The packed glyphs of a font decoded in order, glyph 0 first, a group at a
// time (decode_packed_glyphs). A fault names its glyph.
class GlyphDecoding {
  public:
    static constexpr std::size_t GROUP = 8;
    GlyphDecoding(Source& file, const PackedFont& font, const Decoder& decoder);
    // Goes on from glyph k (the first call's glyph is glyph 0).
    void start_at(std::size_t k);
    // The next glyph, valid until the next call.
    std::optional<Error> next(const DecodedGlyph*& glyph);

  private:
    Source& file_;
    const PackedFont& font_;
    const Decoder& decoder_;
    std::size_t next_ = 0;
    // Glyphs first_ to first_ + ready_ - 1 are in glyphs_ and faults_.
    std::size_t first_ = 0;
    std::size_t ready_ = 0;
    GlyphBits bits_[GROUP];
    DecodedGlyph glyphs_[GROUP];
    std::optional<Error> faults_[GROUP];
    std::vector<std::uint8_t> room_;
};

// Decodes packed glyph k of a font held in `file`, as decode_packed_glyph, with
// the glyph named in an error.
Result<DecodedGlyph> decode_glyph(const PackedFont& font, const Bytes& file, std::size_t k);

} // namespace core
} // namespace tarven
