// libFuzzer target of the encoding side: outline fonts made of the fuzzed
// bytes, packed in memory by the format core, and every packed glyph decoded
// by the kit's decoder back to the glyph's transform.
//
// Input: a type byte, a width byte and a height byte (each grid side 1 plus
// the byte), then glyphs, each a 16-bit little-endian length and that many
// bytes, up to the end of the input.
#include "codec.h"
#include "forms.h"
#include "layout.h"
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

kit::OutlineFont font_of_input(const std::uint8_t* data, std::size_t size) {
    kit::OutlineFont font;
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
    const kit::OutlineFont font = font_of_input(data, size);
    const kit::Result<kit::Bytes> packed = kit::pack_font(font);
    if (!packed.ok()) {
        return 0; // a glyph the packer refuses, or one past 16384 bytes
    }
    const kit::PackedFont layout = kit::read_packed_font(packed.value()).value();
    const kit::Decoder decoder(layout.coding_table);
    tarven::core::CodeTable coder;
    coder.set_codes(kit::assign_codes(layout.coding_table).data());
    kit::MemorySource source(packed.value());
    const kit::Grid grid{font.type, font.width, font.height};
    kit::GlyphBits bits;
    kit::DecodedGlyph decoded;
    for (std::size_t k = 0; k < font.glyphs.size(); ++k) {
        const kit::Bytes form =
            kit::forward_transform(grid, font.glyphs[k], static_cast<int>(k)).value();
        if (std::optional<kit::Error> fault = decoder.load(source, layout, k, bits)) {
            fail("loading a packed glyph", fault->message);
        }
        if (std::optional<kit::Error> fault = decoder.decode(font.type, bits, decoded)) {
            fail("decoding a packed glyph", fault->message);
        }
        // A reading of the same bits: coded again, it gives the packed
        // glyph. Where it is not the form itself, the two differ only in
        // codes of the all-zero code at the end, which the filler's zero bits
        // can be read as.
        const kit::Bytes& read = decoded.form;
        kit::Bytes again;
        kit::pack_form(coder, read, again);
        const auto glyph_bytes = packed.value().begin() + layout.pointers[k];
        if (!std::equal(again.begin(), again.end(), glyph_bytes) ||
            again.size() != layout.pointers[k + 1] - layout.pointers[k]) {
            fail("a decoded form", "glyph " + std::to_string(k) + " is no reading of its bits");
        }
        const kit::Bytes& shorter = read.size() < form.size() ? read : form;
        const kit::Bytes& longer = read.size() < form.size() ? form : read;
        bool same = std::equal(shorter.begin(), shorter.end(), longer.begin());
        for (std::size_t i = shorter.size(); same && i < longer.size(); ++i) {
            same = longer[i] == decoded.zero_symbol;
        }
        if (!same) {
            fail("a decoded form", "glyph " + std::to_string(k) + " gives another form back");
        }
    }
    const kit::VerifyOutcome outcome =
        kit::verify_pair(kit::write_outline_font(font), packed.value());
    if (!outcome.ok) {
        fail("verify of the core's packing", outcome.error.message);
    }
    return 0;
}
