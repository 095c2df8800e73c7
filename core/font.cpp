// Outline fonts in memory: the whole-file reader and writer, and the names
// of the font types.
#include "font.h"
#include "layout.h"

#include <stdexcept>
#include <string>

namespace tarven {
namespace core {
namespace {

// Indexed by FontType, so the order must follow the enum's values. The size is fixed by
// FONT_TYPE_COUNT, so an entry left out would compile as a null pointer.
const char* const TYPE_NAME[tarven::FONT_TYPE_COUNT] = {"LINEAR_OUTLINE", "CUBIC_OUTLINE",
                                                        "CUBIC_OUTLINE_NEW"};
const char* const TYPE_TEXT[tarven::FONT_TYPE_COUNT] = {
    "outline using linear functions",
    "outline using cubic Bezier polynomials",
    "outline using cubic Bezier polynomials (new format)",
};

} // namespace

void throw_no_value(const Error& error) {
    throw std::logic_error("a result without a value was asked for its value: " + error.message);
}

const char* font_type_name(tarven::FontType type) {
    // A FontType is one byte and can hold values past the last enumerator; those get "?" and never
    // index the table.
    return type < tarven::FONT_TYPE_COUNT ? TYPE_NAME[type] : "?";
}

const char* font_type_text(tarven::FontType type) {
    return type < tarven::FONT_TYPE_COUNT ? TYPE_TEXT[type] : "?";
}

std::string count_of(std::uint64_t count, const char* one, const char* many) {
    // Only exactly 1 takes the singular, so a count of 0 reads "0 glyphs".
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

Result<OutlineFont> read_outline_font(const Bytes& file) {
    MemorySource source(file);
    Result<OutlineFile> layout = read_outline_file(source);
    if (!layout.ok()) {
        return layout.error();
    }
    OutlineFont font = font_of(layout.value().header);
    font.glyphs.resize(layout.value().glyph_count());
    // Glyphs are read in code order, and the first one that fails ends the whole read: the caller
    // gets its error, never a partly filled font.
    for (std::size_t k = 0; k < font.glyphs.size(); ++k) {
        if (std::optional<Error> fault =
                read_outline_glyph(source, layout.value(), k, font.glyphs[k])) {
            return *fault;
        }
    }
    return font;
}

Bytes write_outline_font(const OutlineFont& font) {
    Bytes out;
    const std::size_t glyph_count = font.glyphs.size();
    // last_code follows from the glyph count, so the file is always readable.
    const auto last_code = static_cast<std::int16_t>(font.first_code + glyph_count - 1);
    append_header(out, tarven::OUTLINE_MAGIC[font.type], font.first_code, last_code, font);
    std::uint32_t offset =
        static_cast<std::uint32_t>(coding_table_offset(static_cast<int>(glyph_count + 1)));
    append_u32(out, offset);
    // Each entry is written after its glyph's size is added, so the last one closes the table.
    // With 3 glyphs starting at 28, sizes 5, 0 and 7 give 28, 33, 33, 40; the empty glyph shows as
    // two equal entries.
    for (const Bytes& glyph : font.glyphs) {
        offset += static_cast<std::uint32_t>(glyph.size());
        append_u32(out, offset);
    }
    // The bytes must follow in the same order as the sizes summed above, with nothing between
    // them, or the entries would point at the wrong glyphs.
    for (const Bytes& glyph : font.glyphs) {
        out.insert(out.end(), glyph.begin(), glyph.end());
    }
    return out;
}

bool is_packed_font(const Bytes& file) {
    MemorySource source(file);
    // The MemorySource argument selects the overload that takes a source, so this does not call
    // itself.
    return is_packed_font(source);
}

} // namespace core
} // namespace tarven
