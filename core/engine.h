// The packing engine: the packer's two passes over the glyphs of an outline
// font, for every program that packs one (the packer, the kit, libtarven and
// the page).
//
// The first pass transforms every glyph, counts the bytes of its
// packed-stream form and digests its raw bytes (raw_digest.h); the code is
// built from the counts. The second pass transforms every glyph again, codes
// it and places the packed glyphs one after another from a given offset,
// then checks that it met the raw bytes that the first pass read.
//
// Both passes go over pieces of the glyphs (pieces.h) on threads, and what a
// run shows, writes and reports does not depend on how many: progress comes
// piece after piece in code order, a failure is the first failing glyph in
// code order with the progress up to it, and the packed bytes are written
// each piece once the sizes before it are known: in file order, or on the
// workers for a writer that takes bytes in any order. The engine does
// no I/O and decides nothing that differs between its callers: hooks read the
// glyphs, show the progress, say what a refused glyph ends the run with and
// write the packed bytes.
#pragma once

#include "coder.h"
#include "font.h"
#include "pieces.h"
#include "raw_digest.h"
#include "transform.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tarven {
namespace core {

enum class Pass { COUNTING, PACKING };

// Takes glyph `glyph` with its `length` raw bytes; false: the pass reads no
// further glyph of this piece.
using GlyphVisit = std::function<bool(int glyph, const std::uint8_t* raw, std::size_t length)>;

// Glyph `glyph` and those after it in its piece could not be read.
struct ReadFault {
    int glyph;
    Error error;
};

struct PackingHooks {
    // Reading a piece: hands `visit` the glyphs first..end-1 in code order,
    // each with its raw bytes, until it returns false; runs on worker thread
    // `thread` (below PackingEngine::threads()). A fault of reading is
    // returned with the glyph where it lies; a glyph refused before it is
    // the failure of the piece. On threads the fault may be found once
    // glyphs behind it were handed on (a file cut short under the run); run
    // alone, where each glyph shows as it is handed on, it is returned
    // before the glyph it lies at.
    std::function<std::optional<ReadFault>(std::size_t piece, unsigned thread, int first, int end,
                                           const GlyphVisit& visit)>
        read;
    // Showing progress, on the calling thread, in code order: glyphs
    // first..end-1 are done; a failing glyph is the last one shown. Run
    // alone, each glyph is shown as it is taken. May be empty.
    std::function<void(int first, int end)> show;
    // Reporting a glyph that the transform refuses: the error that ends the
    // run. Empty: the refusal itself.
    std::function<Error(Pass pass, int glyph, const Error& refusal)> refused;
    // Writing packed bytes at `offset` of the packed font: called in file
    // order, one call at a time, from any thread. An error ends the run.
    // Empty: the second pass only sizes the packed glyphs, without coding.
    std::function<std::optional<Error>(std::uint64_t offset, const std::uint8_t* bytes,
                                       std::size_t count)>
        write;
    // The writer takes calls from several threads at once and in any
    // order: on threads, each piece's packed bytes are then written on the
    // worker that finds the sizes before them known, as soon as they are,
    // and the calling thread only shows progress. Pieces past a failing one
    // are never written; a fault of writing ends the run where it is seen.
    bool write_anywhere = false;
    // Lending room for packed bytes, for a run alone whose writer gathers
    // them in a buffer of its own: where the next packed bytes may go and
    // how many (at least 64). The engine codes there and hands what it
    // coded to write at that place, which the writer need not copy. Empty:
    // the engine codes into buffers of its own.
    std::function<std::pair<std::uint8_t*, std::size_t>()> lend;
    // The second pass meets other glyphs than the first read: a byte value
    // without a code, or other raw bytes.
    Error changed{ErrorKind::CANNOT_READ, "changed while it was packed"};
};

// What the first pass gives.
struct CountedGlyphs {
    std::uint32_t counts[SYMBOL_COUNT] = {};
    RawDigest digest;             // of every glyph's raw bytes; its checksum is the raw checksum
    std::uint64_t form_bytes = 0; // bytes of all packed-stream forms
};

class PackingEngine {
  public:
    // For `threads` threads, or the threads of `pool` where one is given
    // (which other work may share). `most_piece_bytes`: the most raw bytes
    // of a piece, which sizes the second pass's buffers; a piece whose
    // packed bytes outgrow them writes what it holds once the pieces before
    // it are written. 0: 256 KiB for up to 16 threads, 128 KiB for more, so
    // that the buffers of 64 threads stay far below 64 MB.
    PackingEngine(const Grid& grid, unsigned threads, Pool* pool, std::size_t most_piece_bytes = 0);
    ~PackingEngine();
    PackingEngine(const PackingEngine&) = delete;
    PackingEngine& operator=(const PackingEngine&) = delete;

    unsigned threads() const { return threads_; }
    std::size_t most_piece_bytes() const { return most_piece_bytes_; }
    // The pieces (pieces.h) of `glyphs` glyphs whose offsets are `offsets`
    // for these threads: one piece when they are one.
    std::vector<int> pieces_of(const std::uint32_t* offsets, int glyphs) const {
        return pieces_for(offsets, glyphs, threads_, most_piece_bytes_);
    }
    // Makes now what each thread of a pass keeps, which the passes make
    // otherwise as they first need it. Throws std::bad_alloc where it cannot
    // be had, before any glyph is read.
    void prepare(Pass pass);

    // The first pass over the pieces `bounds` (pieces.h). The first failure
    // in code order, or none.
    std::optional<Error> count(const std::vector<int>& bounds, const PackingHooks& hooks,
                               CountedGlyphs& out);

    // The second pass with the codes `code`, the first packed glyph at
    // `offset`; `first_pass` is the digest the first pass gave. Sets
    // `sizes[k]` to packed glyph k's size in bytes. The first failure in
    // code order, or none.
    std::optional<Error> pack(const std::vector<int>& bounds, const CodeTable& code,
                              const RawDigest& first_pass, std::uint64_t offset,
                              const PackingHooks& hooks, std::vector<std::uint32_t>& sizes);

  private:
    struct Thread;
    Thread& thread(unsigned t, Pass pass);
    std::unique_ptr<Pieces> pieces(std::size_t count, std::size_t window);
    std::optional<Error> code_in_lent_room(const CodeTable& code, const std::uint8_t* form,
                                           std::size_t length, std::uint64_t& offset,
                                           const PackingHooks& hooks, std::uint64_t& glyph_bytes);

    const Grid grid_;
    const unsigned threads_;
    Pool* const pool_;
    const bool alone_;
    const std::size_t most_piece_bytes_;
    const std::size_t buffer_bytes_;
    std::vector<std::unique_ptr<Thread>> states_;
    std::vector<std::unique_ptr<std::uint8_t[]>> buffers_;
};

// The refusal of a glyph longer than the glyph buffer, which the transform
// does not take: ("Data too long !", "TARVEN", 110), with the length.
Error glyph_too_long(std::size_t length);

} // namespace core
} // namespace tarven
