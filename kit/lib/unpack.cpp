// Unpacking: every packed glyph decoded and its transform inverted.
#include "codec.h"
#include "font.h"
#include "transform.h"

#include <string>

namespace kit {

// Reads the packed file, then takes each glyph through two steps: decode_glyph recovers its
// packed-stream form from the codes, and inverse_transform turns that form back into outline bytes
// on the header's grid. The first glyph to fail either step ends the call with an error, so the
// caller gets a full font or none. Doubts that don't stop the work, such as an uncertain glyph
// end, are collected as warnings beside the font.
Result<Unpacked> unpack_font(const Bytes& packed_file) {
    Result<PackedFont> packed = read_packed_font(packed_file);
    if (!packed.ok()) {
        return packed.error();
    }
    const PackedFont& font = packed.value();
    const HeaderFields& header = font.header;
    Unpacked result;
    result.font = font_of(header);
    const Grid grid{header.type, header.width, header.height};
    for (std::size_t k = 0; k < font.glyph_count(); ++k) {
        const std::string label = glyph_label(static_cast<int>(k), header.first_code);
        Result<DecodedGlyph> decoded = decode_glyph(font, packed_file, k);
        if (!decoded.ok()) {
            return decoded.error();
        }
        const DecodedGlyph& glyph = decoded.value();
        Result<InverseGlyph> inverse = inverse_transform(grid, glyph.form, static_cast<int>(k));
        if (!inverse.ok()) {
            // The transform's message gets the glyph's label here, while a decoding error above is
            // passed on unchanged.
            return Error{ErrorKind::BAD_GLYPH, label + ": " + inverse.error().message};
        }
        // Stays empty when the filler allows no further reading, so each of the three warnings
        // below can append it unconditionally.
        const std::string further =
            glyph.further_readings == 0
                ? ""
                : "; its last " + std::to_string(glyph.filler_bits) + " filler bits also read as " +
                      std::to_string(glyph.further_readings) + " more byte" +
                      (glyph.further_readings == 1 ? "" : "s") + " of value " +
                      hex_byte(glyph.zero_symbol) + " of the packed-stream form";
        if (glyph.end_uncertain) {
            if (!glyph.terminated) {
                result.warnings.push_back(label +
                                          ": no terminating zero count; took the "
                                          "shortest reading" +
                                          further);
            } else if (glyph.bytes_behind_end > 0) {
                result.warnings.push_back(label + ": " + std::to_string(glyph.bytes_behind_end) +
                                          " bytes behind its terminating zero count; took the "
                                          "shortest reading" +
                                          further);
            } else {
                result.warnings.push_back(label + ": the end is uncertain" + further +
                                          "; took the shortest reading");
            }
        }
        // Tested first because it is the stronger statement: a glyph with both flags set gets this
        // warning alone.
        if (inverse.value().not_reproducible) {
            result.warnings.push_back(label + ": off-grid coordinates: no glyph gives this "
                                              "packed-stream form back; the unpacked points differ "
                                              "from the original");
        } else if (inverse.value().off_grid) {
            result.warnings.push_back(label + ": off-grid coordinates: the unpacked points pack "
                                              "the same but may differ from the original");
        }
        // Moves the glyph out of inverse, so its flags are read before this. Appending in loop
        // order keeps index k the same in both fonts.
        result.font.glyphs.push_back(std::move(inverse.value().glyph));
    }
    if (font.pointers.back() < font.file_size) {
        result.warnings.push_back(std::to_string(font.file_size - font.pointers.back()) +
                                  " bytes behind the last glyph were ignored");
    }
    return result;
}

} // namespace kit
