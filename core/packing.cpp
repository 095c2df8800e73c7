/*
 * Packs the glyphs of an outline font in two passes: the first counts them and derives the coding
 * table, the second codes them with it. The engine works on pieces, the half-open glyph ranges
 * between neighbouring bounds, and gets its glyphs through GlyphReading, which keeps its readers
 * from one pass to the next. first_pass serves callers that want only the code, that measure the
 * packed size, or that write a whole font. When writing, the header, a blank pointer table and the
 * coding table go out first, then the glyphs, and the pointers last, so the sink must allow
 * writing back over earlier bytes.
 */
#include "packing.h"
#include "engine.h"
#include "forms.h"
#include "pieces.h"

#include <algorithm>
#include <memory>
#include <string>

namespace tarven {
namespace core {

namespace {

// Glyphs are taken in pieces of at most this much outline font; a font
// without a pointer table at hand, in pieces of this many glyphs.
constexpr std::uint64_t MOST_BYTES_IN_A_PIECE = 256 * 1024;
constexpr int GLYPHS_IN_A_PIECE = 64;

// The engine's reading of pieces through a glyph reader for each thread,
// made where the thread first reads.
class GlyphReading {
  public:
    // Each thread starts with a null slot. reader_of is kept by reference, so the function must
    // outlive this object.
    GlyphReading(unsigned threads, const std::function<GlyphReader(unsigned)>& reader_of)
        : reader_of_(reader_of), threads_(threads) {}

    // Reads glyphs first to end - 1 in order and stops at the first fault, naming its glyph. Slot
    // t is used without a lock, so calls running at the same time must have different t.
    std::optional<ReadFault> operator()(std::size_t, unsigned t, int first, int end,
                                        const GlyphVisit& visit) {
        std::unique_ptr<Thread>& thread = threads_[t];
        if (!thread) {
            thread = std::make_unique<Thread>(Thread{reader_of_(t), {}});
        }
        for (int k = first; k < end; ++k) {
            if (std::optional<Error> fault =
                    thread->read(static_cast<std::size_t>(k), thread->glyph)) {
                return ReadFault{k, std::move(*fault)};
            }
            // A visitor that returns false ends the piece early, which counts as no fault.
            if (!visit(k, thread->glyph.data(), thread->glyph.size())) {
                break;
            }
        }
        return std::nullopt;
    }

  private:
    struct Thread {
        GlyphReader read;
        // Reused for each glyph the thread reads, so the bytes handed to a visitor hold only until
        // the next read.
        Bytes glyph;
    };
    const std::function<GlyphReader(unsigned)>& reader_of_;
    std::vector<std::unique_ptr<Thread>> threads_;
};

// The first pass on `engine`: the code the packer builds.
Result<PackerCode> first_pass(PackingEngine& engine, int first_code, const std::vector<int>& bounds,
                              GlyphReading& reading) {
    PackingHooks hooks;
    // Passed by reference because the unique_ptr slots make the object uncopyable, and so that a
    // later pass finds the readers already made.
    hooks.read = std::ref(reading);
    hooks.refused = [first_code](Pass, int k, const Error& refusal) {
        return Error{ErrorKind::BAD_GLYPH, glyph_label(k, first_code) + ": " + refusal.message,
                     refusal.report};
    };
    CountedGlyphs counted;
    if (std::optional<Error> fault = engine.count(bounds, hooks, counted)) {
        return *fault;
    }
    PackerCode result;
    std::copy(std::begin(counted.counts), std::end(counted.counts), result.counts.begin());
    result.raw_digest = counted.digest;
    result.raw_checksum = counted.digest.checksum;
    result.form_bytes = counted.form_bytes;
    // Needs the counts and the checksum set above; the coder in turn takes its codes from this
    // table, so the order matters.
    result.table = build_coding_table(result.counts, result.raw_checksum);
    result.coder.set_tree(result.table.data());
    return result;
}

} // namespace

Result<PackerCode> build_packer_code(const Grid& grid, std::size_t glyph_count, int first_code,
                                     const GlyphReader& read) {
    // All glyphs form one piece, and the single thread gets a copy of `read`.
    return build_packer_code(grid, first_code, {0, static_cast<int>(glyph_count)}, 1,
                             [&](unsigned) { return read; });
}

Result<PackerCode> build_packer_code(const Grid& grid, int first_code,
                                     const std::vector<int>& bounds, unsigned threads,
                                     const std::function<GlyphReader(unsigned)>& reader_of,
                                     Pool* pool) {
    PackingEngine engine(grid, threads, pool, MOST_BYTES_IN_A_PIECE);
    GlyphReading reading(engine.threads(), reader_of);
    return first_pass(engine, first_code, bounds, reading);
}

// Runs both passes without a write hook, to learn the packed size. A first-pass failure is the
// returned error; a second-pass failure goes to `second`, while the code is still returned.
Result<PackerCode> measure_packed_glyphs(const Grid& grid, int first_code,
                                         const std::vector<int>& bounds, unsigned threads,
                                         const std::function<GlyphReader(unsigned)>& reader_of,
                                         const Error& changed, std::optional<Error>& second,
                                         std::uint64_t& glyph_bytes) {
    PackingEngine engine(grid, threads, nullptr, MOST_BYTES_IN_A_PIECE);
    GlyphReading reading(engine.threads(), reader_of);
    Result<PackerCode> code = first_pass(engine, first_code, bounds, reading);
    // Cleared before the early return, so a failed first pass leaves no old values with the
    // caller.
    second.reset();
    glyph_bytes = 0;
    if (!code.ok()) {
        return code;
    }
    PackingHooks hooks;
    hooks.read = std::ref(reading);
    hooks.changed = changed;
    // The first pass accepted these glyphs, so a refusal now is reported as the caller's `changed`
    // error, whatever its own message.
    hooks.refused = [&changed](Pass, int, const Error&) { return changed; };
    std::vector<std::uint32_t> sizes;
    second = engine.pack(bounds, code.value().coder, code.value().raw_digest, 0, hooks, sizes);
    // Summed in 64 bits: two sizes of 3000000000 give 6000000000 instead of wrapping.
    for (const std::uint32_t size : sizes) {
        glyph_bytes += size;
    }
    return code;
}

// Appends the coded form to `out`; on false, `out` has its former length and content.
bool pack_form(const tarven::core::CodeTable& coder, const Bytes& form, Bytes& out) {
    const std::size_t start = out.size();
    // Grows to the room the coder asks for and trims afterwards: with 10 bytes present and room
    // for 40, `out` becomes 50 long, and 17 bytes written leave 27. The write pointer is taken
    // after this resize, which may move the buffer.
    out.resize(start + coder.room_for(form.size()));
    tarven::core::BitState state;
    std::uint8_t* end =
        tarven::core::put_codes(coder, form.data(), form.size(), state, out.data() + start);
    if (end == nullptr) {
        out.resize(start);
        return false;
    }
    // Bits still held in `state` would be lost without this, so it comes before the length is
    // measured.
    end = tarven::core::flush_bits(state, end);
    out.resize(static_cast<std::size_t>(end - out.data()));
    return true;
}

namespace {

// Both passes over the pieces of the glyphs in `bounds`: on `threads`
// threads, or on those of `pool` where one is given; the packed glyphs are
// written in order.
std::optional<Error> pack_pieces(const HeaderFields& header, const std::vector<int>& bounds,
                                 unsigned threads, Pool* pool,
                                 const std::function<GlyphReader(unsigned)>& reader_of, Sink& out) {
    const Grid grid{header.type, header.width, header.height};
    PackingEngine engine(grid, threads, pool, MOST_BYTES_IN_A_PIECE);
    GlyphReading reading(engine.threads(), reader_of);
    Result<PackerCode> code = first_pass(engine, header.first_code, bounds, reading);
    if (!code.ok()) {
        return code.error();
    }
    const PackerCode& packer = code.value();
    // The last bound is the glyph count, so `bounds` must not be empty.
    const int glyph_count = bounds.back();
    const int entry_count = glyph_count + 1;
    Bytes head;
    append_header(head, tarven::PACKED_MAGIC[header.type], header.first_code, header.last_code,
                  font_of(header));
    // Zeros hold the place of the pointers, which depend on sizes known only after the second
    // pass.
    head.resize(head.size() + static_cast<std::size_t>(tarven::POINTER_SIZE) * entry_count, 0);
    for (const tarven::CodingTableEntry& entry : packer.table) {
        head.insert(head.end(),
                    {entry.left_symbol, entry.right_symbol, entry.left_node, entry.right_node});
    }
    if (!out.write(head.data(), head.size())) {
        return Error{ErrorKind::CANNOT_WRITE, out.failure()};
    }

    // The second pass: the first took every glyph, so a glyph refused now,
    // or a byte value without a code, was not what it read.
    PackingHooks hooks;
    hooks.read = std::ref(reading);
    hooks.refused = [&hooks](Pass, int, const Error&) { return hooks.changed; };
    hooks.write = [&out](std::uint64_t offset, const std::uint8_t* bytes,
                         std::size_t count) -> std::optional<Error> {
        // Pointers have 32 bits, the closing one included, so the end of the data must fit too:
        // offset 4294967290 takes 5 more bytes but not 6. Checked before anything is written.
        if (offset + count > 0xFFFFFFFFu) {
            return Error{ErrorKind::BAD_GLYPH, "the packed font would pass 4 GiB"};
        }
        if (!out.write(bytes, count)) {
            return Error{ErrorKind::CANNOT_WRITE, out.failure()};
        }
        return std::nullopt;
    };
    std::vector<std::uint32_t> sizes;
    if (std::optional<Error> fault =
            engine.pack(bounds, packer.coder, packer.raw_digest, head.size(), hooks, sizes)) {
        return fault;
    }
    Bytes pointers;
    // Running sum of the sizes: a head of 1000 bytes and sizes 10, 0 and 7 give 1000, 1010, 1010
    // and 1017. An empty glyph shares its offset with the next, and the extra last entry marks
    // where the final glyph ends.
    std::uint32_t offset = static_cast<std::uint32_t>(head.size());
    for (const std::uint32_t size : sizes) {
        append_u32(pointers, offset);
        offset += size;
    }
    append_u32(pointers, offset);
    if (!out.write_at(tarven::POINTER_TABLE_OFFSET, pointers.data(), pointers.size())) {
        return Error{ErrorKind::CANNOT_WRITE, out.failure()};
    }
    return std::nullopt;
}

} // namespace

std::optional<Error> pack_font(const HeaderFields& header, std::size_t glyph_count,
                               const GlyphReader& read, Sink& out) {
    std::vector<int> bounds{0};
    // 150 glyphs give bounds 0, 64, 128, 150. The strict comparison keeps 128 glyphs from ending
    // in an empty piece, and no glyphs give 0, 0.
    for (int k = GLYPHS_IN_A_PIECE; k < static_cast<int>(glyph_count); k += GLYPHS_IN_A_PIECE) {
        bounds.push_back(k);
    }
    bounds.push_back(static_cast<int>(glyph_count));
    return pack_pieces(
        header, bounds, 1, nullptr, [&](unsigned) { return read; }, out);
}

std::optional<Error> pack_font(Source& file, const OutlineFile& layout, Pool& pool, Sink& out) {
    const unsigned threads = std::max(pool.threads(), 1u);
    std::vector<std::unique_ptr<Source>> readers;
    // Each thread gets a source of its own. A pool without threads makes none, which leads to the
    // one-thread overload reading from `file` itself.
    for (unsigned t = 0; t < threads && pool.threads() > 0; ++t) {
        readers.push_back(file.reader());
    }
    const bool apart = !readers.empty() && readers.back() != nullptr;
    const auto reader_of = [&](unsigned t) -> GlyphReader {
        Source& from = apart ? *readers[t] : file;
        // Holds references to the source and the layout, so the reader must not outlive `readers`;
        // pack_pieces is done with it before this function returns.
        return [&from, &layout](std::size_t k, Bytes& glyph) {
            return read_outline_glyph(from, layout, k, glyph);
        };
    };
    const int glyph_count = static_cast<int>(layout.glyph_count());
    if (!apart) {
        return pack_font(layout.header, layout.glyph_count(), reader_of(0), out);
    }
    std::vector<int> bounds = piece_bounds(
        layout.pointers.data(), glyph_count,
        piece_target(layout.pointers.data(), glyph_count, threads), MOST_BYTES_IN_A_PIECE);
    // A lone bound describes no piece; the second 0 makes one empty piece, as the other overload
    // has for no glyphs.
    if (bounds.size() == 1) {
        bounds.push_back(0);
    }
    return pack_pieces(layout.header, bounds, threads, &pool, reader_of, out);
}

Result<Bytes> pack_font(const OutlineFont& font) {
    const int entry_count = static_cast<int>(font.glyphs.size()) + 1;
    if (font.width <= 0 || font.width > tarven::MAX_GRID_SIZE || font.height <= 0 ||
        font.height > tarven::MAX_GRID_SIZE) {
        return Error{ErrorKind::BAD_HEADER,
                     "Unsupported input font size: " + std::to_string(font.width) + " x " +
                         std::to_string(font.height)};
    }
    // The entries are one more than the codes: 32 to 126 is 95 glyphs and 96 entries, and 126 - 32
    // + 2 = 96.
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
