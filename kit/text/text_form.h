// A font as text and back: `dump` writes an outline or a packed font in the
// text form of docs/text-form.md, `compile` makes the font of such a text,
// byte for byte the font it was dumped from. Both stream: the font and the
// text go through in pieces, a glyph at a time.
#pragma once

#include "font.h"
#include "layout.h"
#include "library.h"
#include "source.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kit {

struct DumpOptions {
    // The comment after a glyph's line: its character, or "" for none.
    std::function<std::string(int code)> character;
    // The glyphs' text is made in pieces on up to this many threads
    // (pieces.h) and written in order: the same text for any number.
    unsigned threads = 1;
    // Told the glyphs written so far, of all of them, as the text goes out.
    ProgressCall progress;
};

struct DumpSummary {
    HeaderFields header;
    std::size_t glyph_count = 0;
    std::uint64_t font_size = 0;
    std::uint64_t text_size = 0;
};

// Writes the text form of the font in `font`. Any font that the kit's
// readers accept; their first error otherwise, or a CANNOT_WRITE error of
// `out`.
Result<DumpSummary> dump_font(Source& font, Sink& out, const DumpOptions& options = {});

// Where the text does not follow the grammar: 1-based line and column (in
// bytes) and what was expected there.
struct TextError {
    std::size_t line = 0;
    std::size_t column = 0;
    std::string message;
};

struct CompileOutcome {
    bool ok = false;
    // A fault of the text, or else (kind CANNOT_READ or CANNOT_WRITE) of
    // reading or writing, in `error`.
    std::optional<TextError> text_error;
    Error error{ErrorKind::CANNOT_READ, ""};
    HeaderFields header;
    std::size_t glyph_count = 0;
    std::uint64_t font_size = 0;
};

// Writes the font that the text in `text` describes to `out`, front to
// back, and the pointer table over its place at the end. The font is one
// that the kit's readers accept; on a fault of the text what `out` holds is
// of no use. `progress` is told the glyphs reached so far, of all of them.
CompileOutcome compile_text(Source& text, Sink& out, const ProgressCall& progress = {});

} // namespace kit
