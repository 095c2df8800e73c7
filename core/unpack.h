// Unpacking a packed font of any size glyph by glyph: every packed glyph
// decoded and its transform inverted, the outline font written as it goes.
#pragma once

#include "layout.h"
#include "source.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarven {
namespace core {

// A glyph whose original the packed form cannot tell exactly; a few bytes
// each, so that a font of any size keeps them all.
struct UnpackNote {
    enum Kind : std::uint8_t {
        NO_TERMINATOR,    // LINEAR_OUTLINE: no terminating zero count
        BYTES_BEHIND_END, // LINEAR_OUTLINE: bytes behind the terminating count
        END_UNCERTAIN,    // filler bits that also read as codes
        NOT_REPRODUCIBLE, // off-grid coordinates that no glyph gives back
        OFF_GRID,         // off-grid coordinates that pack the same
    };
    std::uint16_t glyph = 0;
    Kind kind = END_UNCERTAIN;
    std::uint8_t zero_symbol = 0;
    std::uint32_t filler_bits = 0;
    std::uint32_t further_readings = 0;
    std::uint32_t bytes_behind_end = 0;
};

struct UnpackReport {
    HeaderFields header;
    std::size_t glyph_count = 0;
    std::uint64_t outline_size = 0; // bytes written
    std::vector<UnpackNote> notes;
    std::uint64_t bytes_behind_last = 0; // of the packed font, ignored
};

// The warning line of one note, naming its glyph.
std::string note_line(const UnpackNote& note, int first_code);
// Hands each warning line of a report to `take`, one at a time, in glyph
// order, the bytes behind the last glyph last.
void for_each_warning_line(const UnpackReport& report,
                           const std::function<void(const std::string&)>& take);
// All of them at once.
std::vector<std::string> warning_lines(const UnpackReport& report);

// Writes the outline font that the packed font in `packed` holds to `out` in
// canonical form: the header, the pointer table, the glyphs back to back.
// The first error of the packed font (or of writing) ends it. Into a sink
// that cannot be positioned the glyphs are decoded twice, first to learn
// their offsets. `progress`, if given, is told of each glyph.
// Glyphs are decoded and inverted in pieces on up to `threads` threads
// (pieces.h) and written in order: the same bytes and report with any
// number; one where `packed` has no other reader (Source::reader).
Result<UnpackReport> unpack_font(Source& packed, Sink& out, const ProgressCall& progress = {},
                                 unsigned threads = 1);

// The outline font that `file` holds, an outline font or a packed one, with
// the glyphs of the codes from `first` to `last` read where they lie in the
// font and every other glyph left empty.
struct GlyphRange {
    OutlineFont font;
    // Packed font: warnings that unpack would give for these glyphs.
    std::size_t warnings = 0;
};
Result<GlyphRange> read_glyph_range(Source& file, int first, int last);

// Hands the glyph of each code from `first` to `last` that `file` holds, an
// outline font or a packed one, to `take` in code order, one at a time; an
// error from `take` ends the walk. `warnings` as in GlyphRange.
using GlyphTaker = std::function<std::optional<Error>(int code, const Bytes& glyph)>;
std::optional<Error> for_each_glyph(Source& file, int first, int last, const GlyphTaker& take,
                                    std::size_t& warnings);

} // namespace core
} // namespace tarven
