#include "packing.h"
#include "forms.h"
#include "pieces.h"

#include <algorithm>
#include <memory>
#include <string>

namespace tarven {
namespace core {

Result<PackerCode> build_packer_code(const Grid& grid, std::size_t glyph_count, int first_code,
                                     const GlyphReader& read) {
    return build_packer_code(grid, first_code, {0, static_cast<int>(glyph_count)}, 1,
                             [&](unsigned) { return read; });
}

Result<PackerCode> build_packer_code(const Grid& grid, int first_code,
                                     const std::vector<int>& bounds, unsigned threads,
                                     const std::function<GlyphReader(unsigned)>& reader_of,
                                     Pool* pool) {
    struct Worker {
        GlyphReader read;
        tarven::core::ByteCounter counter;
        RawDigest digest;
        std::uint64_t form_bytes = 0;
        Bytes glyph;
        Bytes form = Bytes(tarven::GLYPH_BUFFER_SIZE);
        Worker(GlyphReader reader, int tables) : read(std::move(reader)), counter(true, tables) {}
    };
    // Each thread's state is made where it first takes a piece of this font.
    threads = pool != nullptr ? std::max(pool->threads(), 1u) : threads;
    std::vector<std::unique_ptr<Worker>> workers(threads);
    const std::size_t pieces = bounds.size() > 1 ? bounds.size() - 1 : 0;
    std::vector<std::optional<Error>> faults(pieces);
    std::optional<Error> fault;
    std::unique_ptr<Pieces> run = pool != nullptr
                                      ? std::make_unique<Pieces>(pieces, *pool, pieces)
                                      : std::make_unique<Pieces>(pieces, threads, pieces);
    run->run(
        [&](std::size_t p, unsigned w) {
            if (!workers[w]) {
                workers[w] = std::make_unique<Worker>(reader_of(w), threads > 16 ? 1 : 2);
            }
            Worker& worker = *workers[w];
            for (int index = bounds[p]; index < bounds[p + 1]; ++index) {
                Bytes& glyph = worker.glyph;
                if (std::optional<Error> failed =
                        worker.read(static_cast<std::size_t>(index), glyph)) {
                    faults[p] = failed;
                    return;
                }
                int form_length = 0;
                std::optional<Error> refusal;
                if (glyph.size() > static_cast<std::size_t>(tarven::GLYPH_BUFFER_SIZE)) {
                    Bytes unused;
                    refusal = forward_transform(grid, glyph, index, unused);
                } else {
                    refusal = tarven::core::transform_and_count(
                        grid, glyph.data(), static_cast<int>(glyph.size()), index,
                        worker.form.data(), form_length, worker.counter, worker.digest);
                }
                if (refusal) {
                    faults[p] = Error{ErrorKind::BAD_GLYPH,
                                      glyph_label(index, first_code) + ": " + refusal->message,
                                      refusal->report};
                    return;
                }
                worker.form_bytes += static_cast<std::uint64_t>(form_length);
            }
        },
        [&](std::size_t p) {
            fault = std::move(faults[p]);
            return !fault;
        });
    if (fault) {
        return *fault;
    }
    PackerCode result;
    for (const std::unique_ptr<Worker>& made : workers) {
        if (!made) {
            continue;
        }
        const Worker& worker = *made;
        ByteCounts counts{};
        worker.counter.total(counts.data());
        for (std::size_t value = 0; value < counts.size(); ++value) {
            result.counts[value] += counts[value];
        }
        result.raw_digest.add(worker.digest);
        result.form_bytes += worker.form_bytes;
    }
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

namespace {

// Glyphs are taken in pieces of at most this much outline font; a font
// without a pointer table at hand, in pieces of this many glyphs.
constexpr std::uint64_t MOST_BYTES_IN_A_PIECE = 256 * 1024;
constexpr int GLYPHS_IN_A_PIECE = 64;

// Both passes over the pieces of the glyphs in `bounds`: on `threads`
// threads, or on those of `pool` where one is given; the packed glyphs are
// written in order.
std::optional<Error> pack_pieces(const HeaderFields& header, const std::vector<int>& bounds,
                                 unsigned threads, Pool* pool,
                                 const std::function<GlyphReader(unsigned)>& reader_of, Sink& out) {
    const Grid grid{header.type, header.width, header.height};
    Result<PackerCode> code =
        build_packer_code(grid, header.first_code, bounds, threads, reader_of, pool);
    if (!code.ok()) {
        return code.error();
    }
    const PackerCode& packer = code.value();
    const int glyph_count = bounds.back();
    const int entry_count = glyph_count + 1;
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

    // The second pass: each piece packed apart, written here in order.
    const Error changed{ErrorKind::CANNOT_READ, "changed while it was packed"};
    struct Packer {
        GlyphReader read;
        RawDigest digest;
        Bytes glyph;
        Bytes form;
    };
    struct Piece {
        Bytes bytes;                      // the packed glyphs, back to back
        std::vector<std::uint32_t> sizes; // each glyph's
        std::optional<Error> fault;       // of the glyph after the last one sized
    };
    threads = pool != nullptr ? std::max(pool->threads(), 1u) : threads;
    std::vector<std::unique_ptr<Packer>> packers(threads);
    std::vector<Piece> pieces(bounds.size() - 1);
    const std::size_t window = 2 * static_cast<std::size_t>(threads);
    std::unique_ptr<Pieces> run = pool != nullptr
                                      ? std::make_unique<Pieces>(pieces.size(), *pool, window)
                                      : std::make_unique<Pieces>(pieces.size(), threads, window);
    Bytes pointers;
    std::uint64_t offset = head.size();
    std::optional<Error> failure;
    const Error too_large{ErrorKind::BAD_GLYPH, "the packed font would pass 4 GiB"};
    run->run(
        [&](std::size_t p, unsigned t) {
            if (!packers[t]) {
                packers[t] = std::make_unique<Packer>(Packer{reader_of(t), {}, {}, {}});
            }
            Packer& packing = *packers[t];
            Piece& piece = pieces[p];
            for (int index = bounds[p]; index < bounds[p + 1]; ++index) {
                if (std::optional<Error> fault =
                        packing.read(static_cast<std::size_t>(index), packing.glyph)) {
                    piece.fault = fault;
                    return;
                }
                // The first pass took every glyph; a glyph refused now, or a
                // byte value without a code, was not what it read.
                const std::size_t before = piece.bytes.size();
                if (packing.glyph.size() > static_cast<std::size_t>(tarven::GLYPH_BUFFER_SIZE) ||
                    forward_transform(grid, packing.glyph, index, packing.form) ||
                    !pack_form(packer.coder, packing.form, piece.bytes)) {
                    piece.fault = changed;
                    return;
                }
                packing.digest.add_glyph(packing.glyph.data(), packing.glyph.size(), index);
                piece.sizes.push_back(static_cast<std::uint32_t>(piece.bytes.size() - before));
            }
        },
        [&](std::size_t p) {
            Piece& piece = pieces[p];
            std::size_t at = 0;
            for (const std::uint32_t size : piece.sizes) {
                if (offset > 0xFFFFFFFFu) {
                    failure = too_large;
                    return false;
                }
                append_u32(pointers, static_cast<std::uint32_t>(offset));
                if (!out.write(piece.bytes.data() + at, size)) {
                    failure = Error{ErrorKind::CANNOT_WRITE, out.failure()};
                    return false;
                }
                offset += size;
                at += size;
            }
            if (piece.fault) {
                failure = offset > 0xFFFFFFFFu ? too_large : *piece.fault;
                return false;
            }
            piece = Piece{};
            run->release(p);
            return true;
        });
    if (failure) {
        return failure;
    }
    if (offset > 0xFFFFFFFFu) {
        return too_large;
    }
    RawDigest digest;
    for (const std::unique_ptr<Packer>& packing : packers) {
        if (packing) {
            digest.add(packing->digest);
        }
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

} // namespace

std::optional<Error> pack_font(const HeaderFields& header, std::size_t glyph_count,
                               const GlyphReader& read, Sink& out) {
    std::vector<int> bounds{0};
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
    for (unsigned t = 0; t < threads && pool.threads() > 0; ++t) {
        readers.push_back(file.reader());
    }
    const bool apart = !readers.empty() && readers.back() != nullptr;
    const auto reader_of = [&](unsigned t) -> GlyphReader {
        Source& from = apart ? *readers[t] : file;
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
