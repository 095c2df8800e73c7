#include "packing.h"
#include "forms.h"

#include <string>

namespace tarven {
namespace core {

Result<PackerCode> build_packer_code(const Grid& grid, std::size_t glyph_count, int first_code,
                                     const GlyphReader& read) {
    PackerCode result;
    tarven::core::ByteCounter counter;
    Bytes glyph;
    Bytes form(tarven::GLYPH_BUFFER_SIZE);
    for (std::size_t k = 0; k < glyph_count; ++k) {
        if (std::optional<Error> fault = read(k, glyph)) {
            return *fault;
        }
        const auto index = static_cast<int>(k);
        int form_length = 0;
        const bool fits = glyph.size() <= static_cast<std::size_t>(tarven::GLYPH_BUFFER_SIZE);
        if (!fits || tarven::core::transform_and_count(
                         grid, glyph.data(), static_cast<int>(glyph.size()), index, form.data(),
                         form_length, counter, result.raw_digest)) {
            // The refusal again, to tell where it lies.
            Bytes unused;
            const std::optional<Error> fault = forward_transform(grid, glyph, index, unused);
            return Error{ErrorKind::BAD_GLYPH,
                         glyph_label(index, first_code) + ": " + (fault ? fault->message : "")};
        }
        result.form_bytes += static_cast<std::uint64_t>(form_length);
    }
    counter.total(result.counts.data());
    result.raw_checksum = result.raw_digest.checksum;
    result.table = build_coding_table(result.counts, result.raw_checksum);
    result.coder.set_codes(assign_codes(result.table).data());
    return result;
}

bool pack_form(const tarven::core::CodeTable& coder, const Bytes& form, Bytes& out) {
    const std::size_t start = out.size();
    out.resize(start + coder.room_for(form.size()));
    tarven::core::BitState state;
    std::uint8_t* end =
        tarven::core::put_codes(coder, form.data(), form.size(), state, out.data() + start);
    if (end == nullptr) {
        out.resize(start);
        return false;
    }
    end = tarven::core::flush_bits(state, end);
    out.resize(static_cast<std::size_t>(end - out.data()));
    return true;
}

std::optional<Error> pack_font(const HeaderFields& header, std::size_t glyph_count,
                               const GlyphReader& read, Sink& out) {
    const Grid grid{header.type, header.width, header.height};
    Result<PackerCode> code = build_packer_code(grid, glyph_count, header.first_code, read);
    if (!code.ok()) {
        return code.error();
    }
    const PackerCode& packer = code.value();
    const int entry_count = static_cast<int>(glyph_count) + 1;
    Bytes head;
    append_header(head, tarven::PACKED_MAGIC[header.type], header.first_code, header.last_code,
                  font_of(header));
    head.resize(head.size() + static_cast<std::size_t>(tarven::POINTER_SIZE) * entry_count, 0);
    for (const tarven::CodingTableEntry& entry : packer.table) {
        head.insert(head.end(),
                    {entry.left_symbol, entry.right_symbol, entry.left_node, entry.right_node});
    }
    if (!out.write(head.data(), head.size())) {
        return Error{ErrorKind::CANNOT_WRITE, out.failure()};
    }
    const Error changed{ErrorKind::CANNOT_READ, "changed while it was packed"};
    RawDigest digest;
    Bytes pointers;
    std::uint64_t offset = head.size();
    Bytes glyph;
    Bytes form;
    Bytes packed;
    for (std::size_t k = 0; k < glyph_count; ++k) {
        if (offset > 0xFFFFFFFFu) {
            return Error{ErrorKind::BAD_GLYPH, "the packed font would pass 4 GiB"};
        }
        append_u32(pointers, static_cast<std::uint32_t>(offset));
        if (std::optional<Error> fault = read(k, glyph)) {
            return *fault;
        }
        // The first pass took every glyph; a glyph refused now, or a byte
        // value without a code, was not what it read.
        if (glyph.size() > static_cast<std::size_t>(tarven::GLYPH_BUFFER_SIZE) ||
            forward_transform(grid, glyph, static_cast<int>(k), form)) {
            return changed;
        }
        digest.add_glyph(glyph.data(), glyph.size(), static_cast<int>(k));
        packed.clear();
        if (!pack_form(packer.coder, form, packed)) {
            return changed;
        }
        if (!out.write(packed.data(), packed.size())) {
            return Error{ErrorKind::CANNOT_WRITE, out.failure()};
        }
        offset += packed.size();
    }
    if (offset > 0xFFFFFFFFu) {
        return Error{ErrorKind::BAD_GLYPH, "the packed font would pass 4 GiB"};
    }
    if (digest != packer.raw_digest) {
        return changed;
    }
    append_u32(pointers, static_cast<std::uint32_t>(offset));
    if (!out.write_at(tarven::POINTER_TABLE_OFFSET, pointers.data(), pointers.size())) {
        return Error{ErrorKind::CANNOT_WRITE, out.failure()};
    }
    return std::nullopt;
}

Result<Bytes> pack_font(const OutlineFont& font) {
    const int entry_count = static_cast<int>(font.glyphs.size()) + 1;
    if (font.width <= 0 || font.width > tarven::MAX_GRID_SIZE || font.height <= 0 ||
        font.height > tarven::MAX_GRID_SIZE) {
        return Error{ErrorKind::BAD_HEADER,
                     "Unsupported input font size: " + std::to_string(font.width) + " x " +
                         std::to_string(font.height)};
    }
    if (entry_count > tarven::MAX_ENTRY_COUNT ||
        font.last_code - font.first_code + 2 != entry_count) {
        return Error{ErrorKind::BAD_HEADER, "code range " + std::to_string(font.first_code) +
                                                " to " + std::to_string(font.last_code) +
                                                " does not fit " +
                                                count_of(font.glyphs.size(), "glyph", "glyphs")};
    }
    HeaderFields header;
    header.type = font.type;
    header.first_code = font.first_code;
    header.last_code = font.last_code;
    header.width = font.width;
    header.height = font.height;
    header.entry_count = entry_count;
    MemorySink out;
    const std::optional<Error> fault = pack_font(
        header, font.glyphs.size(),
        [&font](std::size_t k, Bytes& glyph) -> std::optional<Error> {
            glyph = font.glyphs[k];
            return std::nullopt;
        },
        out);
    if (fault) {
        return *fault;
    }
    return std::move(out.bytes());
}
} // namespace core
} // namespace tarven
