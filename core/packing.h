// The packed font that the packer makes of an outline font, byte for byte:
// the first pass that builds the code, then the packed glyphs through the
// coder.
#pragma once

#include "coder.h"
#include "coding.h"
#include "layout.h"
#include "pieces.h"
#include "source.h"
#include "transform.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tarven {
namespace core {

// Glyph k of an outline font, read into `glyph`.
using GlyphReader = std::function<std::optional<Error>(std::size_t k, Bytes& glyph)>;

// The code that the packer builds for an outline font, from its first pass.
struct PackerCode {
    CodingTable table;
    tarven::core::CodeTable coder; // the codes of `table`, as the core's coder takes them
    ByteCounts counts{};
    std::uint32_t raw_checksum = 0;
    RawDigest raw_digest; // of every glyph's raw bytes, as the second pass must meet them
    std::uint64_t form_bytes = 0;
};

// The packer's first pass over `glyph_count` glyphs: each transformed and its
// bytes counted, then the code built, all by the format core. BAD_GLYPH naming the glyph, with the
// packer's message ("Data too long !", "Coordinates out of bounds", ...),
// where the packer refuses one; a reading fault as `read` gives it.
Result<PackerCode> build_packer_code(const Grid& grid, std::size_t glyph_count, int first_code,
                                     const GlyphReader& read);
// The same over pieces of the glyphs (`bounds`, pieces.h) on up to
// `threads` threads, or on the threads of `pool` where one is given, thread
// t reading through reader_of(t).
Result<PackerCode> build_packer_code(const Grid& grid, int first_code,
                                     const std::vector<int>& bounds, unsigned threads,
                                     const std::function<GlyphReader(unsigned)>& reader_of,
                                     Pool* pool = nullptr);

// The packer's two passes over the same pieces without the writing: the
// code from the first, or where it refuses a glyph its failure, as
// build_packer_code gives them; then, where the first took every glyph, the
// bytes of all packed glyphs into `glyph_bytes` from the second, which
// sizes them without coding. `second` is set to `changed` where the second
// pass meets other glyphs than the first read, or to its fault of reading.
Result<PackerCode> measure_packed_glyphs(const Grid& grid, int first_code,
                                         const std::vector<int>& bounds, unsigned threads,
                                         const std::function<GlyphReader(unsigned)>& reader_of,
                                         const Error& changed, std::optional<Error>& second,
                                         std::uint64_t& glyph_bytes);

// Appends the packed glyph of `form` through the core's coder. False, with
// `out` as it was, where a byte value of `form` has no code.
bool pack_form(const tarven::core::CodeTable& coder, const Bytes& form, Bytes& out);

// The packed font that the packer makes of the outline font with `header`
// (its packed magic chosen by type) and `glyph_count` glyphs, byte for byte,
// into `out`. Glyphs that `read` gives otherwise in the second pass than in
// the first, as when the file changes meanwhile, are refused as the packer
// refuses them: CANNOT_READ, "changed while it was packed".
std::optional<Error> pack_font(const HeaderFields& header, std::size_t glyph_count,
                               const GlyphReader& read, Sink& out);

// The same with the glyphs of the outline font `file` laid out as `layout`
// read in pieces (pieces.h) on the threads of `pool`, which other work may
// share; the packed glyphs are written in order.
std::optional<Error> pack_font(Source& file, const OutlineFile& layout, Pool& pool, Sink& out);

// The same for a font in memory. BAD_HEADER or BAD_GLYPH (with the packer's
// message) where the packer refuses it.
Result<Bytes> pack_font(const OutlineFont& font);

} // namespace core
} // namespace tarven
