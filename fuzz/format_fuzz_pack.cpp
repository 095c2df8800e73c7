// libFuzzer target of the format library's encoding side: outline fonts
// made of the fuzzed bytes, packed in memory, and every packed glyph decoded
// by the format library's decoder back to the glyph's transform.
//
// Input: a type byte, a width byte and a height byte (each grid side 1 plus
// the byte), then glyphs, each a 16-bit little-endian length and that many
// bytes, up to the end of the input.
#include "forms.h"
#include "glyph_decoding.h"
#include "layout.h"
#include "packing.h"
#include "verify.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "property broken: %s: %s\n", what, detail.c_str());
    std::abort();
}

tarven::core::OutlineFont font_of_input(const std::uint8_t* data, std::size_t size) {
    tarven::core::OutlineFont font;
    font.type = static_cast<tarven::FontType>(data[0] % tarven::FONT_TYPE_COUNT);
    font.width = static_cast<std::int16_t>(1 + data[1]);
    font.height = static_cast<std::int16_t>(1 + data[2]);
    font.first_code = 0;
    std::size_t at = 3;
    while (at + 2 <= size && font.glyphs.size() + 2 < tarven::MAX_ENTRY_COUNT) {
        const std::size_t length = data[at] | data[at + 1] << 8;
        at += 2;
        const std::size_t taken = length < size - at ? length : size - at;
        font.glyphs.emplace_back(data + at, data + at + taken);
        at += taken;
    }
    font.last_code = static_cast<std::int16_t>(font.first_code + font.glyphs.size() - 1);
    return font;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    const tarven::core::OutlineFont font = font_of_input(data, size);
    const tarven::core::Result<tarven::core::Bytes> packed = tarven::core::pack_font(font);
    if (!packed.ok()) {
        return 0; // a glyph the packer refuses, or one past 16384 bytes
    }
    const tarven::core::PackedFont layout = tarven::core::read_packed_font(packed.value()).value();
    const tarven::core::Decoder decoder(layout.coding_table);
    tarven::core::CodeTable coder;
    coder.set_codes(tarven::core::assign_codes(layout.coding_table).data());
    tarven::core::MemorySource source(packed.value());
    const tarven::core::Grid grid{font.type, font.width, font.height};
    tarven::core::GlyphBits bits;
    tarven::core::DecodedGlyph decoded;
    for (std::size_t k = 0; k < font.glyphs.size(); ++k) {
        const tarven::core::Bytes form =
            tarven::core::forward_transform(grid, font.glyphs[k], static_cast<int>(k)).value();
        if (std::optional<tarven::core::Error> fault =
                load_packed_glyph(decoder, source, layout, k, bits)) {
            fail("loading a packed glyph", fault->message);
        }
        if (std::optional<tarven::core::Error> fault =
                decode_packed_glyph(decoder, font.type, bits, decoded)) {
            fail("decoding a packed glyph", fault->message);
        }
        // A reading of the same bits: coded again, it gives the packed
        // glyph. Where it is not the form itself, the two differ only in
        // codes of the all-zero code at the end, which the filler's zero bits
        // can be read as.
        const tarven::core::Bytes& read = decoded.form;
        tarven::core::Bytes again;
        tarven::core::pack_form(coder, read, again);
        const auto glyph_bytes = packed.value().begin() + layout.pointers[k];
        if (!std::equal(again.begin(), again.end(), glyph_bytes) ||
            again.size() != layout.pointers[k + 1] - layout.pointers[k]) {
            fail("a decoded form", "glyph " + std::to_string(k) + " is no reading of its bits");
        }
        const tarven::core::Bytes& shorter = read.size() < form.size() ? read : form;
        const tarven::core::Bytes& longer = read.size() < form.size() ? form : read;
        bool same = std::equal(shorter.begin(), shorter.end(), longer.begin());
        for (std::size_t i = shorter.size(); same && i < longer.size(); ++i) {
            same = longer[i] == decoded.zero_symbol;
        }
        if (!same) {
            fail("a decoded form", "glyph " + std::to_string(k) + " gives another form back");
        }
    }
    const tarven::core::VerifyOutcome outcome =
        tarven::core::verify_pair(tarven::core::write_outline_font(font), packed.value());
    if (!outcome.ok) {
        fail("verify of the core's packing", outcome.error.message);
    }
    return 0;
}
