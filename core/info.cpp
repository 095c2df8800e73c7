/*
 * Measures a font and renders the findings as JSON. describe_font picks a route by the kind of
 * file: an outline font goes through the packer's code building and a sizing pass that writes
 * nothing, a packed font is decoded and its form bytes counted. Both routes cut the glyphs into
 * pieces for worker threads, keep a tally per worker and merge the tallies after the run. Unless
 * an error or a packer refusal ends it earlier, a route finishes in code_statistics, which needs
 * form_bytes filled in first. info_json then turns the FontInfo into text.
 */
#include "info.h"
#include "forms.h"
#include "glyph_decoding.h"
#include "packing.h"
#include "pieces.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace tarven {
namespace core {
namespace {

// Sums count * -log2(count / total), the least bits an ideal code for these frequencies could
// take. Counts of 3 and 1 with a total of 4 give 3 * 0.415 + 1 * 2 = 3.245. `total` must be the
// sum of the counts; zero counts are skipped because log2(0) would turn the sum into NaN.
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

// `pointers` holds one entry more than there are glyphs, the last one closing the final glyph, so
// it must not be empty. Entries 100, 140, 140, 200 give sizes 40, 0 and 60 and a total of 100. The
// differences are unsigned and count on entries that never descend.
void glyph_sizes(FontInfo& info, const std::vector<std::uint32_t>& pointers) {
    info.glyph_count = pointers.size() - 1;
    info.first_glyph = pointers.front();
    info.closing_entry = pointers.back();
    info.total_glyph_bytes = pointers.back() - pointers.front();
    for (std::size_t k = 0; k + 1 < pointers.size(); ++k) {
        const std::size_t size = pointers[k + 1] - pointers[k];
        info.empty_glyphs += is_empty_glyph(pointers[k], pointers[k + 1]) ? 1 : 0;
        // Glyph 0 sets the minimum outright, so the field's initial value never takes part in it.
        info.smallest_glyph = k == 0 ? size : std::min(info.smallest_glyph, size);
        info.largest_glyph = std::max(info.largest_glyph, size);
    }
}

// Code statistics of forms under `codes`.
void code_statistics(FontInfo& info, const CodingTable& table, const ByteCounts& counts) {
    // The lengths are derived again from the table, and a length of 0 marks a byte value without a
    // code. code_bits is the plain sum of count times length, so the filler that rounds glyphs up
    // to whole bytes is not in it.
    const CodeSet codes = assign_codes(table);
    info.coding_table_entries = table.size();
    for (int v = 0; v < tarven::SYMBOL_COUNT; ++v) {
        if (codes[v].length != 0) {
            ++info.code_lengths[codes[v].length];
            info.code_bits += static_cast<std::uint64_t>(counts[v]) * codes[v].length;
        }
    }
    // info_json looks at this flag to tell a fully measured outline font from one the packer
    // refused.
    info.forms_known = true;
    info.entropy_bits = entropy_bits(counts, info.form_bytes);
}

// The bits of two form bytes under a code, for every pair of byte values,
// and a mark far above any glyph's sum where either of them has no code: a
// form is summed a pair at a time, and checked once at its end. The sum
// does not depend on which of the two bytes comes first, so the pair may be
// read in the machine's byte order.
class PairBits {
  public:
    // Above the bits of GLYPH_BUFFER_SIZE bytes of the longest codes.
    static constexpr std::uint32_t MISSING = 1u << 23;

    explicit PairBits(const CodeTable& coder) : pairs_(1u << 16) {
        for (int v = 0; v < tarven::SYMBOL_COUNT; ++v) {
            const int length = coder.length(static_cast<std::uint8_t>(v));
            singles_[v] = length == 0 ? MISSING : static_cast<std::uint32_t>(length);
        }
        // The index is two form bytes read as one 16-bit number. With lengths 3 and 5 for bytes
        // 0x41 and 0x42, entries 0x4142 and 0x4241 both hold 8, which is why byte order does not
        // matter.
        for (std::uint32_t pair = 0; pair < pairs_.size(); ++pair) {
            const std::uint32_t first = singles_[pair & 0xFF];
            const std::uint32_t second = singles_[pair >> 8];
            pairs_[pair] = first == MISSING || second == MISSING ? MISSING : first + second;
        }
    }

    // The bits of `count` bytes, at least MISSING when one has no code.
    std::uint64_t bits(const std::uint8_t* bytes, std::size_t count) const {
        // Two separate sums let the additions of neighbouring pairs proceed without waiting for
        // each other. They are 64 bits wide, so a form full of MISSING marks cannot wrap round to
        // a small number.
        std::uint64_t even = 0;
        std::uint64_t odd = 0;
        std::size_t i = 0;
        for (; i + 4 <= count; i += 4) {
            std::uint16_t pair[2];
            // Copied rather than read through a cast pointer, as `bytes` need not be aligned for
            // 16-bit loads.
            std::memcpy(pair, bytes + i, sizeof pair);
            even += pairs_[pair[0]];
            odd += pairs_[pair[1]];
        }
        // Up to three bytes remain: a form of 7 bytes takes one round of four above and three
        // single lookups here.
        for (; i < count; ++i) {
            even += singles_[bytes[i]];
        }
        return even + odd;
    }

  private:
    std::vector<std::uint32_t> pairs_;
    std::uint32_t singles_[tarven::SYMBOL_COUNT];
};
// bits() can tell a missing code from a long form only while this holds. As a measure, 16384 bytes
// at 255 bits each come to 4177920, below the mark of 8388608.
static_assert(static_cast<std::uint64_t>(tarven::GLYPH_BUFFER_SIZE) * 255 < PairBits::MISSING,
              "the mark stays above every sum");

// The packer's two passes without the writing: the code from the first, the
// size of every packed glyph from the second.
// Glyphs are taken in pieces of at most this much font.
constexpr std::uint64_t MOST_BYTES_IN_A_PIECE = 256 * 1024;

// A file that cannot be read is an error, but a font the packer refuses still yields a FontInfo,
// with the refusal's message and without code statistics.
Result<FontInfo> describe_outline(Source& file, unsigned threads) {
    Result<OutlineFile> outline = read_outline_file(file);
    if (!outline.ok()) {
        return outline.error();
    }
    const OutlineFile& source = outline.value();
    FontInfo info;
    info.header = source.header;
    info.file_size = source.file_size;
    info.table_end = coding_table_offset(source.header.entry_count);
    info.points_past_the_end = source.points_past_the_end();
    glyph_sizes(info, source.pointers);
    const GlyphReader read = [&](std::size_t k, Bytes& glyph) {
        return read_outline_glyph(file, source, k, glyph);
    };
    const Grid grid{source.header.type, source.header.width, source.header.height};
    const int glyph_count = static_cast<int>(source.glyph_count());
    Readers readers(file, threads);
    const std::vector<int> bounds =
        pieces_for(source.pointers.data(), glyph_count, threads, MOST_BYTES_IN_A_PIECE);
    // Gives worker w a reader on its own Source, so that threads do not share a file position. `w`
    // is captured by value because the returned reader outlives the call that made it; the rest
    // refers to locals that last until the runs are over.
    const auto reader_of = [&](unsigned w) -> GlyphReader {
        return [&, w](std::size_t k, Bytes& glyph) {
            return read_outline_glyph(readers[w], source, k, glyph);
        };
    };
    Result<PackerCode> code =
        build_packer_code(grid, source.header.first_code, bounds, threads, reader_of);
    if (!code.ok()) {
        if (code.error().kind == ErrorKind::CANNOT_READ) {
            return code.error();
        }
        // The checksum of every glyph, though the packer stops at the first
        // it refuses.
        Bytes glyph;
        // Runs on the calling thread through `file` itself. A glyph that cannot be read still ends
        // the whole description with its error.
        for (std::size_t k = 0; k < source.glyph_count(); ++k) {
            if (std::optional<Error> fault = read(k, glyph)) {
                return *fault;
            }
            for (std::uint8_t b : glyph) {
                info.checksum += b;
            }
        }
        info.packer_refusal = code.error().message;
        return info;
    }
    const PackerCode& packer = code.value();
    info.checksum = packer.raw_checksum;
    info.form_bytes = static_cast<std::size_t>(packer.form_bytes);
    // The second pass meets the glyphs of the first, or the file changed
    // meanwhile: a glyph refused now, a byte value without a code or other
    // bytes say so.
    const Error changed{ErrorKind::CANNOT_READ, "changed while it was read"};
    // One per worker, indexed by w, so the tallies need no lock. The two buffers are reused from
    // glyph to glyph.
    struct Sizes {
        RawDigest digest;
        std::uint64_t glyph_bytes = 0;
        Bytes glyph;
        Bytes form;
    };
    const PairBits pair_bits(packer.coder);
    std::vector<Sizes> sizes(threads);
    // Piece p covers glyphs bounds[p] to bounds[p + 1] - 1, so there is one piece fewer than
    // bounds: 0, 40, 90 makes two. A slot per piece lets workers report faults without touching
    // each other's.
    std::vector<std::optional<Error>> faults(bounds.size() - 1);
    std::optional<Error> fault;
    Pieces second(faults.size(), threads, faults.size());
    second.run(
        [&](std::size_t p, unsigned w) {
            Sizes& mine = sizes[w];
            const GlyphReader read_glyph = reader_of(w);
            for (int index = bounds[p]; index < bounds[p + 1]; ++index) {
                if (std::optional<Error> failed =
                        read_glyph(static_cast<std::size_t>(index), mine.glyph)) {
                    faults[p] = failed;
                    return;
                }
                // The size test has to come first: it keeps a glyph larger than the buffer away
                // from forward_transform. The first pass accepted these glyphs, so a refusal here
                // means the file is no longer the same.
                if (mine.glyph.size() > static_cast<std::size_t>(tarven::GLYPH_BUFFER_SIZE) ||
                    forward_transform(grid, mine.glyph, index, mine.form)) {
                    faults[p] = changed;
                    return;
                }
                mine.digest.add_glyph(mine.glyph.data(), mine.glyph.size(), index);
                const std::uint64_t bits = pair_bits.bits(mine.form.data(), mine.form.size());
                // One test per form is enough, since a single byte without a code already lifts
                // the sum to MISSING.
                if (bits >= PairBits::MISSING) {
                    faults[p] = changed;
                    return;
                }
                // A packed glyph starts on a byte boundary, so its bits are rounded up: 16 bits
                // take 2 bytes, 17 take 3. The rounding must be done per glyph and not on the
                // total.
                mine.glyph_bytes += (bits + 7) / 8;
            }
        },
        [&](std::size_t p) {
            fault = std::move(faults[p]);
            return !fault;
        });
    if (fault) {
        return *fault;
    }
    RawDigest digest;
    std::uint64_t glyph_bytes = 0;
    for (const Sizes& mine : sizes) {
        digest.add(mine.digest);
        glyph_bytes += mine.glyph_bytes;
    }
    // Catches changed glyphs that still transform and still have codes, which the tests inside the
    // pass let through. The workers' digests must all be merged before the comparison.
    if (digest != packer.raw_digest) {
        return changed;
    }
    info.packed_size = static_cast<std::size_t>(
        coding_table_offset(source.header.entry_count) +
        sizeof(tarven::CodingTableEntry) * packer.table.size() + glyph_bytes);
    code_statistics(info, packer.table, packer.counts);
    return info;
}

Result<FontInfo> describe_packed(Source& file, unsigned threads) {
    Result<PackedFont> packed = read_packed_font(file);
    if (!packed.ok()) {
        return packed.error();
    }
    const PackedFont& font = packed.value();
    FontInfo info;
    info.packed = true;
    info.header = font.header;
    info.file_size = font.file_size;
    // Taken from entry 0, the same value glyph_sizes stores as first_glyph, so tables_gap is 0 for
    // a packed font.
    info.table_end = font.pointers.front();
    info.checksum = checksum_low24(font.coding_table);
    glyph_sizes(info, font.pointers);
    const Decoder decoder(font.coding_table);
    // Pieces of the glyphs decoded on threads, each counted apart.
    const int glyph_count = static_cast<int>(font.glyph_count());
    Readers readers(file, threads);
    const std::vector<int> bounds =
        pieces_for(font.pointers.data(), glyph_count, threads, MOST_BYTES_IN_A_PIECE);
    struct Counts {
        // Held by pointer, so that when `counts` grows the pointer moves and the decoding state
        // with its groups of glyphs stays where it is.
        std::unique_ptr<GlyphDecoding> glyphs;
        ByteCounter counter;
        std::size_t form_bytes = 0;
        std::size_t uncertain_ends = 0;
        explicit Counts(int tables) : counter(true, tables) {}
    };
    std::vector<Counts> counts;
    for (unsigned w = 0; w < threads; ++w) {
        counts.emplace_back(threads > 16 ? 1 : 2);
        counts.back().glyphs = std::make_unique<GlyphDecoding>(readers[w], font, decoder);
    }
    std::vector<std::optional<Error>> faults(bounds.size() - 1);
    std::optional<Error> fault;
    Pieces run(faults.size(), threads, faults.size());
    run.run(
        [&](std::size_t p, unsigned w) {
            Counts& mine = counts[w];
            // A worker may take pieces that do not adjoin, so its decoding has to be set to the
            // first glyph of the piece before next() is called.
            mine.glyphs->start_at(static_cast<std::size_t>(bounds[p]));
            for (int k = bounds[p]; k < bounds[p + 1]; ++k) {
                const DecodedGlyph* glyph = nullptr;
                if (std::optional<Error> failed = mine.glyphs->next(glyph)) {
                    faults[p] = failed;
                    return;
                }
                // The glyph is counted at once because the following next() may overwrite it.
                mine.counter.add(glyph->form.data(), glyph->form.size());
                mine.form_bytes += glyph->form.size();
                mine.uncertain_ends += glyph->end_uncertain ? 1 : 0;
            }
        },
        [&](std::size_t p) {
            fault = std::move(faults[p]);
            return !fault;
        });
    if (fault) {
        return *fault;
    }
    // Merged after the run, when no worker adds any more. form_bytes grows here by the sizes of
    // the same forms that were counted, which makes it the total that entropy_bits divides by.
    ByteCounts total{};
    for (const Counts& mine : counts) {
        ByteCounts some{};
        mine.counter.total(some.data());
        for (std::size_t value = 0; value < total.size(); ++value) {
            total[value] += some[value];
        }
        info.form_bytes += mine.form_bytes;
        info.uncertain_ends += mine.uncertain_ends;
    }
    code_statistics(info, font.coding_table, total);
    return info;
}

} // namespace

Result<FontInfo> describe_font(Source& file, unsigned threads) {
    return is_packed_font(file) ? describe_packed(file, threads) : describe_outline(file, threads);
}

Result<FontInfo> describe_font(const Bytes& file) {
    MemorySource source(file);
    return describe_font(source);
}

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Bytes behind the closing entry, and the distance from the end of the
// tables to entry 0 (negative: glyph data inside the tables).
std::uint64_t bytes_behind(const FontInfo& info) {
    // The subtraction is unsigned and would wrap to a huge number if the closing entry lay past
    // the end of the file.
    return info.points_past_the_end ? 0 : info.file_size - info.closing_entry;
}
long long tables_gap(const FontInfo& info) {
    return static_cast<long long>(info.first_glyph) - static_cast<long long>(info.table_end);
}
// Bytes behind the closing entry count against a packed font but are tolerated in an outline font.
bool is_consistent(const FontInfo& info) {
    return tables_gap(info) >= 0 && !info.points_past_the_end &&
           (!info.packed || bytes_behind(info) == 0);
}

// Three codes of length 2 and four of length 5 give 2:3, 5:4, or the same with quoted lengths as
// JSON members. Length 0 is left out, as it means no code.
std::string code_length_list(const FontInfo& info, bool json) {
    std::string out;
    for (std::size_t length = 1; length < info.code_lengths.size(); ++length) {
        const std::size_t count = info.code_lengths[length];
        if (count == 0) {
            continue;
        }
        if (!out.empty()) {
            out += ", ";
        }
        out += json ? "\"" + std::to_string(length) + "\": " + std::to_string(count)
                    : std::to_string(length) + ":" + std::to_string(count);
    }
    return out;
}

std::string info_json(const std::string& name, const FontInfo& info) {
    std::string out;
    // A line longer than 511 characters would be cut off, so texts of open length, such as the
    // file name, the refusal and the code length list, are appended to `out` directly.
    auto print = [&out](const char* format, auto... values) {
        char line[512];
        std::snprintf(line, sizeof line, format, values...);
        out += line;
    };
    const HeaderFields& h = info.header;
    out += "{\n  \"file\": " + json_string(name) + ",\n";
    print("  \"file_size\": %llu,\n", static_cast<unsigned long long>(info.file_size));
    print("  \"kind\": \"%s\",\n", info.packed ? "packed" : "outline");
    print("  \"font_type\": \"%s\",\n", font_type_name(h.type));
    print("  \"first_code\": %d,\n  \"last_code\": %d,\n", h.first_code, h.last_code);
    print("  \"width\": %d,\n  \"height\": %d,\n", h.width, h.height);
    print("  \"glyphs\": %zu,\n  \"empty_glyphs\": %zu,\n", info.glyph_count, info.empty_glyphs);
    print("  \"smallest_glyph\": %zu,\n  \"largest_glyph\": %zu,\n", info.smallest_glyph,
          info.largest_glyph);
    print("  \"total_glyph_bytes\": %zu,\n", info.total_glyph_bytes);
    print("  \"pointer_table\": {\"entries\": %d, \"tables_end\": %zu, \"first_glyph\": %u, "
          "\"closing_entry\": %u, \"bytes_behind\": %llu, \"past_the_end\": %s, "
          "\"consistent\": %s},\n",
          h.entry_count, info.table_end, static_cast<unsigned>(info.first_glyph),
          static_cast<unsigned>(info.closing_entry),
          static_cast<unsigned long long>(bytes_behind(info)),
          info.points_past_the_end ? "true" : "false", is_consistent(info) ? "true" : "false");
    if (info.packed) {
        print("  \"checksum_low24\": %u,\n", static_cast<unsigned>(info.checksum));
    } else {
        print("  \"raw_checksum\": %u,\n", static_cast<unsigned>(info.checksum));
        if (!info.forms_known) {
            // This early return closes the JSON object itself; the fields after it need the forms,
            // which a refused font does not have.
            return out + "  \"packer_refusal\": " + json_string(info.packer_refusal) + "\n}\n";
        }
        print("  \"packed_size\": %zu,\n", info.packed_size);
    }
    print("  \"coding_table_entries\": %zu,\n", info.coding_table_entries);
    out += "  \"code_lengths\": {" + code_length_list(info, true) + "},\n";
    print("  \"code_bits\": %llu,\n", static_cast<unsigned long long>(info.code_bits));
    if (info.packed) {
        print("  \"glyph_bits\": %zu,\n", 8 * info.total_glyph_bytes);
        print("  \"uncertain_ends\": %zu,\n", info.uncertain_ends);
    }
    print("  \"form_bytes\": %zu,\n", info.form_bytes);
    print("  \"entropy_bits\": %.3f\n}\n", info.entropy_bits);
    return out;
}

} // namespace core
} // namespace tarven
