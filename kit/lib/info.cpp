/*
 * Gathers the statistics of one font file into a FontInfo. A packed font is decoded glyph by
 * glyph, while an outline font is packed in memory and the result read back, so both paths reach
 * code_statistics with a checked coding table and the byte counts of the transformed glyphs. The
 * total in form_bytes must be complete before that call, because the entropy is computed from it.
 */
#include "info.h"
#include "codec.h"
#include "transform.h"

#include <algorithm>
#include <cmath>

namespace kit {
namespace {

// The sum is in bits for all bytes together, not per byte: counts 2, 1, 1 with total 4 give 2 + 2
// + 2 = 6. Zero counts are skipped because log2(0) is not finite. `total` must be the sum of the
// counts.
double entropy_bits(const ByteCounts& counts, std::size_t total) {
    double bits = 0;
    for (std::uint32_t count : counts) {
        if (count != 0) {
            const double p = static_cast<double>(count) / static_cast<double>(total);
            bits -= static_cast<double>(count) * std::log2(p);
        }
    }
    return bits;
}

void glyph_sizes(FontInfo& info, const std::vector<std::uint32_t>& pointers) {
    info.glyph_count = pointers.size() - 1;
    info.first_glyph = pointers.front();
    info.closing_entry = pointers.back();
    info.total_glyph_bytes = pointers.back() - pointers.front();
    for (std::size_t k = 0; k + 1 < pointers.size(); ++k) {
        const std::size_t size = pointers[k + 1] - pointers[k];
        info.empty_glyphs += size == 0 ? 1 : 0;
        // The first glyph sets the minimum, so the field's earlier value cannot win.
        info.smallest_glyph = k == 0 ? size : std::min(info.smallest_glyph, size);
        info.largest_glyph = std::max(info.largest_glyph, size);
    }
}

// Code statistics of forms under `table`.
void code_statistics(FontInfo& info, const CodingTable& table, const ByteCounts& counts) {
    const CodeSet codes = assign_codes(table);
    info.coding_table_entries = table.size();
    for (int v = 0; v < tarven::SYMBOL_COUNT; ++v) {
        if (codes[v].length != 0) {
            ++info.code_lengths[codes[v].length];
            // Widened to 64 bits before multiplying, as a 32-bit product could overflow. A 3-bit
            // code used 100 times adds 300.
            info.code_bits += static_cast<std::uint64_t>(counts[v]) * codes[v].length;
        }
    }
    info.forms_known = true;
    info.entropy_bits = entropy_bits(counts, info.form_bytes);
}

Result<FontInfo> describe_outline(const Bytes& file) {
    Result<OutlineFile> outline = read_outline_file(file);
    if (!outline.ok()) {
        return outline.error();
    }
    const OutlineFile& source = outline.value();
    FontInfo info;
    info.header = source.header;
    info.file_size = file.size();
    info.table_end = coding_table_offset(source.header.entry_count);
    glyph_sizes(info, source.pointers);
    for (const Bytes& glyph : source.font.glyphs) {
        for (std::uint8_t b : glyph) {
            info.checksum += b;
        }
    }
    Result<Bytes> made = pack_font(source.font);
    if (!made.ok()) {
        // A refusal is a finding, not a failure: the sizes and checksum gathered so far are still
        // returned, without code statistics.
        info.packer_refusal = made.error().message;
        return info;
    }
    info.packed_size = made.value().size();
    const Grid grid{source.header.type, source.header.width, source.header.height};
    ByteCounts counts{};
    for (std::size_t k = 0; k < source.font.glyphs.size(); ++k) {
        // The packer took every glyph, so every transform succeeds.
        Result<Bytes> form = forward_transform(grid, source.font.glyphs[k], static_cast<int>(k));
        for (std::uint8_t b : form.value()) {
            ++counts[b];
        }
        info.form_bytes += form.value().size();
    }
    Result<PackedFont> packed = read_packed_font(made.value());
    if (!packed.ok()) {
        return packed.error();
    }
    code_statistics(info, packed.value().coding_table, counts);
    return info;
}

Result<FontInfo> describe_packed(const Bytes& file) {
    Result<PackedFont> packed = read_packed_font(file);
    if (!packed.ok()) {
        return packed.error();
    }
    const PackedFont& font = packed.value();
    FontInfo info;
    info.packed = true;
    info.header = font.header;
    info.file_size = file.size();
    // read_packed_font has made sure that entry 0 is where the coding table ends.
    info.table_end = font.pointers.front();
    info.checksum = checksum_low24(font.coding_table);
    glyph_sizes(info, font.pointers);
    ByteCounts counts{};
    for (std::size_t k = 0; k < font.glyph_count(); ++k) {
        Result<DecodedGlyph> glyph = decode_glyph(font, file, k);
        if (!glyph.ok()) {
            return glyph.error();
        }
        // The codes stand for bytes of the form, so the form is counted and not the restored
        // outline.
        for (std::uint8_t b : glyph.value().form) {
            ++counts[b];
        }
        info.form_bytes += glyph.value().form.size();
        info.uncertain_ends += glyph.value().end_uncertain ? 1 : 0;
    }
    code_statistics(info, font.coding_table, counts);
    return info;
}

} // namespace

Result<FontInfo> describe_font(const Bytes& file) {
    // A file with an unknown or cut magic takes the outline path, where read_header reports the
    // fault.
    return is_packed_font(file) ? describe_packed(file) : describe_outline(file);
}

} // namespace kit
