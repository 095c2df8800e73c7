/*
 * Writes a new outline font from existing ones, either keeping the glyphs of some codes or joining
 * the glyphs of several fonts. Both functions read the source layouts first, settle the code range
 * of the result, and then pass one glyph per code, in ascending order, to a shared writer. The
 * writer has to be driven as begin, one glyph call per code, then end, because the pointer table
 * is complete only after the last glyph. Nothing written is taken back on an error, so the sink
 * may then hold part of a font.
 */
#include "font_edit.h"

#include <algorithm>
#include <memory>

namespace kit {

namespace {

Error write_error(const Sink& out) {
    return Error{ErrorKind::CANNOT_WRITE, out.failure()};
}

// An outline font in the plain layout, written a glyph at a time: the
// header and room for the pointer table first, the table over its place at
// the end.
class PlainWriter {
  public:
    // The sink is held by reference and must outlive the writer; the header is copied. Its
    // entry_count must be one more than the number of glyph calls to come, since begin reserves
    // the table by it.
    PlainWriter(Sink& out, const HeaderFields& header) : out_(out), header_(header) {}

    std::optional<Error> begin() {
        Bytes head;
        append_header(head, tarven::OUTLINE_MAGIC[header_.type], header_.first_code,
                      header_.last_code, font_of(header_));
        // The zeros hold the place of the pointer table, so the glyphs can start right behind it
        // and end can fill it in without moving them.
        head.resize(coding_table_offset(header_.entry_count), 0);
        offset_ = head.size();
        return put(head);
    }
    std::optional<Error> glyph(const Bytes& bytes) {
        // The offset is stored before the size is added, so an entry is where its glyph starts.
        // Glyphs of 10, 0 and 6 bytes behind tables ending at 100 give 100, 110, 110 and, from
        // end, 116.
        append_u32(pointers_, static_cast<std::uint32_t>(offset_));
        offset_ += bytes.size();
        empty_ += is_empty_glyph(bytes) ? 1 : 0;
        return put(bytes);
    }
    Result<EditSummary> end() {
        // The closing entry marks where the last glyph ends; a glyph's length is the difference of
        // two neighbouring entries.
        append_u32(pointers_, static_cast<std::uint32_t>(offset_));
        if (!out_.write_at(tarven::POINTER_TABLE_OFFSET, pointers_.data(), pointers_.size())) {
            return write_error(out_);
        }
        EditSummary summary;
        summary.header = header_;
        // The copied header keeps the magic it came with, so the summary takes the one that begin
        // wrote.
        summary.header.magic = tarven::OUTLINE_MAGIC[header_.type];
        summary.glyph_count = static_cast<std::size_t>(header_.entry_count - 1);
        summary.empty_glyphs = empty_;
        summary.font_size = offset_;
        return summary;
    }

  private:
    std::optional<Error> put(const Bytes& bytes) {
        // An empty glyph skips the sink, as data() of an empty vector may be null.
        if (!bytes.empty() && !out_.write(bytes.data(), bytes.size())) {
            return write_error(out_);
        }
        return std::nullopt;
    }

    Sink& out_;
    HeaderFields header_;
    Bytes pointers_;
    std::uint64_t offset_ = 0;
    std::size_t empty_ = 0;
};

HeaderFields with_range(HeaderFields header, int first, int last) {
    header.first_code = static_cast<std::int16_t>(first);
    header.last_code = static_cast<std::int16_t>(last);
    // The closing entry counts too: codes 65 to 70 are 6 glyphs and 70 - 65 + 2 = 7 entries.
    header.entry_count = last - first + 2;
    return header;
}

std::string grid_text(const HeaderFields& header) {
    return std::to_string(header.width) + " x " + std::to_string(header.height);
}

} // namespace

Result<EditSummary> subset_font(Source& font, const std::vector<CodeRange>& codes, Sink& out) {
    Result<OutlineFile> read = read_outline_file(font);
    if (!read.ok()) {
        return read.error();
    }
    const OutlineFile& layout = read.value();
    // The bounds start crossed, one past either end of the font, so that a requested range can
    // only pull them inwards. In a font of 32 to 126, the ranges 20 to 40 and 65 to 70 give 32 to
    // 70. With no ranges they stay 127 and 31, which the test below refuses.
    int first = layout.header.last_code + 1;
    int last = layout.header.first_code - 1;
    for (const CodeRange& range : codes) {
        first = std::min(first, std::max<int>(range.first, layout.header.first_code));
        last = std::max(last, std::min<int>(range.last, layout.header.last_code));
    }
    if (first > last) {
        return Error{ErrorKind::BAD_HEADER, "none of the codes lies in the font's range, " +
                                                std::to_string(layout.header.first_code) + " to " +
                                                std::to_string(layout.header.last_code)};
    }
    std::vector<bool> wanted(static_cast<std::size_t>(last - first + 1), false);
    for (const CodeRange& range : codes) {
        // Clamping to first and last keeps the index inside wanted; overlapping ranges merely set
        // a flag twice.
        for (int code = std::max(range.first, first); code <= std::min(range.last, last); ++code) {
            wanted[static_cast<std::size_t>(code - first)] = true;
        }
    }
    PlainWriter writer(out, with_range(layout.header, first, last));
    if (std::optional<Error> fault = writer.begin()) {
        return *fault;
    }
    Bytes glyph;
    // Codes that were not asked for still go to the writer as empty glyphs, or the later glyphs
    // would move to wrong codes.
    for (int code = first; code <= last; ++code) {
        glyph.clear();
        if (wanted[static_cast<std::size_t>(code - first)]) {
            // The index counts from the source font's first code, not from the new one: in a font
            // that starts at 32, code 65 is glyph 33.
            const auto k = static_cast<std::size_t>(code - layout.header.first_code);
            if (std::optional<Error> fault = read_outline_glyph(font, layout, k, glyph)) {
                return *fault;
            }
        }
        if (std::optional<Error> fault = writer.glyph(glyph)) {
            return *fault;
        }
    }
    return writer.end();
}

Result<EditSummary> merge_fonts(const std::vector<MergeInput>& fonts, Winner winner, Sink& out,
                                std::size_t& culprit) {
    std::vector<OutlineFile> layouts;
    // The index past the end stands for no single font. It is replaced only right before a return
    // that blames one, so the other errors keep it. The list itself must not be empty, because the
    // first layout supplies the header of the result.
    culprit = fonts.size();
    for (std::size_t f = 0; f < fonts.size(); ++f) {
        Result<OutlineFile> read = read_outline_file(*fonts[f].file);
        if (!read.ok()) {
            culprit = f;
            return read.error();
        }
        const HeaderFields& header = read.value().header;
        if (f > 0 && header.type != layouts[0].header.type) {
            culprit = f;
            return Error{ErrorKind::BAD_HEADER, std::string("a ") + font_type_name(header.type) +
                                                    " font, but " + fonts[0].name + " is " +
                                                    font_type_name(layouts[0].header.type)};
        }
        if (f > 0 && (header.width != layouts[0].header.width ||
                      header.height != layouts[0].header.height)) {
            culprit = f;
            return Error{ErrorKind::BAD_HEADER, "grid " + grid_text(header) + ", but " +
                                                    fonts[0].name + " has " +
                                                    grid_text(layouts[0].header)};
        }
        layouts.push_back(std::move(read.value()));
    }
    // Crossed extremes of the 16-bit codes, which the first font with glyphs replaces on both
    // sides.
    int first = 32767;
    int last = -32768;
    for (const OutlineFile& layout : layouts) {
        if (layout.glyph_count() > 0) {
            first = std::min<int>(first, layout.header.first_code);
            last = std::max<int>(last, layout.header.last_code);
        }
    }
    if (first > last) {
        // No font has a glyph: the range of the first.
        first = layouts[0].header.first_code;
        last = layouts[0].header.last_code;
    }
    // Fonts that fit singly may not fit together: codes -20000 to -19900 and 20000 to 20100 span
    // 40101 codes, gaps included.
    if (last - first + 2 > tarven::MAX_ENTRY_COUNT) {
        return Error{ErrorKind::BAD_HEADER,
                     "together the fonts cover codes " + std::to_string(first) + " to " +
                         std::to_string(last) + ", more than a font's 32766 glyphs"};
    }
    PlainWriter writer(out, with_range(layouts[0].header, first, last));
    if (std::optional<Error> fault = writer.begin()) {
        return *fault;
    }
    Bytes chosen;
    Bytes other;
    for (int code = first; code <= last; ++code) {
        chosen.clear();
        // Stays at fonts.size() until some font supplies a glyph for this code.
        std::size_t holder = fonts.size();
        for (std::size_t f = 0; f < layouts.size(); ++f) {
            const OutlineFile& layout = layouts[f];
            if (code < layout.header.first_code || code > layout.header.last_code) {
                continue;
            }
            const auto k = static_cast<std::size_t>(code - layout.header.first_code);
            if (layout.pointers[k] == layout.pointers[k + 1]) {
                continue;
            }
            // The first glyph found goes to chosen, later ones to other for comparison. The buffer
            // other is not cleared in between, so this counts on the read replacing its contents.
            Bytes& into = holder == fonts.size() ? chosen : other;
            if (std::optional<Error> fault = read_outline_glyph(*fonts[f].file, layout, k, into)) {
                culprit = f;
                return *fault;
            }
            if (holder == fonts.size()) {
                holder = f;
                continue;
            }
            if (other == chosen) {
                continue;
            }
            if (winner == Winner::NONE) {
                culprit = f;
                return Error{ErrorKind::BAD_SOURCE,
                             "code " + std::to_string(code) + ": its glyph differs from " +
                                 fonts[holder].name + "'s (--prefer first or last chooses)"};
            }
            // After the swap, a further font is compared with the newest glyph. For Winner::FIRST
            // neither branch runs and chosen stays as it is.
            if (winner == Winner::LAST) {
                chosen.swap(other);
                holder = f;
            }
        }
        // A code inside the range that no font holds arrives here with chosen empty.
        if (std::optional<Error> fault = writer.glyph(chosen)) {
            return *fault;
        }
    }
    return writer.end();
}

} // namespace kit
