// The format library's common ground: bytes, its errors and results, an
// outline font in memory and the whole-file readers and writers of both
// kinds of font. No I/O, no exit, no global state.
#pragma once

#include "format.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarven {
namespace core {

using Bytes = std::vector<std::uint8_t>;

enum class ErrorKind {
    TRUNCATED,         // the file ends inside a field
    BAD_MAGIC,         // no outline or packed font magic, or the wrong one
    BAD_HEADER,        // grid or code range outside what the format allows
    BAD_POINTER_TABLE, // entries decrease or point outside the file
    BAD_CODING_TABLE,  // N, node ids or leaf symbols inconsistent
    BAD_GLYPH,         // a glyph does not decode, or decodes past 16384 bytes
    MISMATCH,          // verify: the pair differs
    BAD_SOURCE,        // import: the source font cannot be read or converted
    CANNOT_READ,       // a file cannot be opened or read
    CANNOT_WRITE,      // a file cannot be created or written
    EXISTS,            // the file to be written exists and is not to be replaced
    NO_DRAWING,        // a CUBIC_OUTLINE_NEW glyph: scrambled bytes without a drawing grammar
    STOPPED,           // a pen asked the drawing to stop
    BAD_DRAWING,       // pen calls that the glyph's grammar cannot hold
};

// The packer's own report of a fault, as it prints it: the message, the
// module name and the line. Faults that the packer does not know have none.
struct Report {
    const char* message = nullptr; // nullptr: no report
    const char* module_name = nullptr;
    int line = 0;

    explicit operator bool() const { return message != nullptr; }
};

struct Error {
    ErrorKind kind;
    std::string message; // one line, without the file name
    Report report{};     // the packer's report of the same fault, where it has one
};

// Throws std::logic_error naming `error`: the value of a result that holds
// an error was asked for, a fault of the caller.
[[noreturn]] void throw_no_value(const Error& error);

template <typename T> class Result {
  public:
    Result(T value) : value_(std::move(value)) {}
    Result(Error error) : error_(std::move(error)) {}
    bool ok() const { return value_.has_value(); }
    // Only for a result that is ok(); checked in every build.
    const T& value() const {
        if (!ok()) {
            throw_no_value(error_);
        }
        return *value_;
    }
    T& value() {
        if (!ok()) {
            throw_no_value(error_);
        }
        return *value_;
    }
    const Error& error() const { return error_; }

  private:
    std::optional<T> value_;
    Error error_{ErrorKind::TRUNCATED, ""};
};

// An outline font as its glyphs: glyph k is the outline stream of character
// code first_code + k. glyphs.size() = last_code - first_code + 1.
struct OutlineFont {
    tarven::FontType type = tarven::LINEAR_OUTLINE;
    std::int16_t first_code = 0;
    std::int16_t last_code = -1;
    std::int16_t width = 1;
    std::int16_t height = 1;
    std::vector<Bytes> glyphs;
};

// An empty glyph is one of no bytes: its entry equals the next one, in an
// outline font and in a packed one alike. It draws nothing, packs to no byte
// and is what a code without a glyph gets; every command that counts, draws
// or reports empty glyphs means these, and only these.
inline bool is_empty_glyph(const Bytes& glyph) {
    return glyph.empty();
}
inline bool is_empty_glyph(std::uint32_t entry, std::uint32_t next_entry) {
    return entry == next_entry;
}

// "LINEAR_OUTLINE", and what it is in words: "outline using linear
// functions".
const char* font_type_name(tarven::FontType type);
const char* font_type_text(tarven::FontType type);

// Reads an outline font (outline magic), checking header and pointer table.
Result<OutlineFont> read_outline_font(const Bytes& file);

// Writes the canonical outline font: header, pointer table, the glyphs back
// to back right after it.
Bytes write_outline_font(const OutlineFont& font);

// The outline font that a packed font holds, with one warning line per glyph
// whose original could not be told exactly from the packed form. The whole
// font in memory: unpack.h writes one of any size glyph by glyph.
struct Unpacked {
    OutlineFont font;
    std::vector<std::string> warnings;
};
Result<Unpacked> unpack_font(const Bytes& packed_file);

// True when the bytes start with one of the three packed font magics.
bool is_packed_font(const Bytes& file);

// "1 glyph", "2 glyphs": `count` and the noun in the number it takes, for
// every message of the kit that counts something.
std::string count_of(std::uint64_t count, const char* one, const char* many);

} // namespace core
} // namespace tarven
