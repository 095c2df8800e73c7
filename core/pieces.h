// Glyphs on threads: a font's glyphs cut into pieces, contiguous ranges of
// about the same work, that workers take in order and whose results the
// calling thread takes in order, so that what a run gives does not depend on
// how many threads ran it or which finished first.
#pragma once

#include "source.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tarven {
namespace core {

// The first glyph of each piece, then `glyphs`: piece p holds the glyphs
// from bounds[p] to bounds[p + 1]. Glyph k's bytes are offsets[k + 1] -
// offsets[k] (offsets holds glyphs + 1 entries that never decrease). A piece
// holds at least one glyph and, unless one glyph alone is larger, at most
// `most_bytes` bytes; pieces come near a work of `target` each, a glyph's
// work being its bytes and GLYPH_WORK for the glyph itself. No glyphs, no
// pieces: {0}.
constexpr std::uint64_t GLYPH_WORK = 64;
std::vector<int> piece_bounds(const std::uint32_t* offsets, int glyphs, std::uint64_t target,
                              std::uint64_t most_bytes);

// A work of this much for each of `threads` threads, PIECES_PER_THREAD
// pieces to each, so that a thread that finishes early finds more to do.
constexpr int PIECES_PER_THREAD = 8;
std::uint64_t piece_target(const std::uint32_t* offsets, int glyphs, unsigned threads);

// Pieces for `threads` threads of at most `most_bytes` bytes each; for one
// thread, whose pieces hold nothing while they wait to be taken, all glyphs
// in one piece.
std::vector<int> pieces_for(const std::uint32_t* offsets, int glyphs, unsigned threads,
                            std::uint64_t most_bytes);

// Threads that run tasks in the order they come. A task is told the number
// of the thread that runs it, below threads(), so that it can keep state of
// that thread's own. Tasks may come from any thread, tasks included.
class Pool {
  public:
    // Starts up to `threads` threads: fewer where some cannot start, maybe
    // none.
    explicit Pool(unsigned threads);
    // Does every task that came, then ends the threads.
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    unsigned threads() const { return static_cast<unsigned>(threads_.size()); }
    void submit(std::function<void(unsigned thread)> task);

  private:
    void serve(unsigned thread);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void(unsigned)>> tasks_;
    bool ending_ = false;
    std::vector<std::thread> threads_;
};

// Runs `work` on every piece on the threads of a pool and `take` on the
// calling thread, piece after piece in order, as soon as the work on each is
// done. Pieces go to the pool in order, at most `window` pieces past the
// first one not yet released (release), so that whatever a piece holds until
// it is released (a buffer of its own) is bounded. A take that returns
// false, or a work that throws, stops the run: no further piece is begun or
// taken, the pieces under way finish, and tasks not yet begun are dropped;
// the first exception is thrown again from run. The pool is one of the run's
// own with `threads` threads, or one that runs other work beside it. With
// one thread, or where no thread of its own can start, the calling thread
// does the work itself, piece after piece, with thread number 0.
class Pieces {
  public:
    using Work = std::function<void(std::size_t piece, unsigned thread)>;
    using Take = std::function<bool(std::size_t piece)>;

    Pieces(std::size_t pieces, unsigned threads, std::size_t window);
    Pieces(std::size_t pieces, Pool& pool, std::size_t window);
    Pieces(const Pieces&) = delete;
    Pieces& operator=(const Pieces&) = delete;

    // Returns when every piece is taken and every task done, or the run
    // stopped; true when every piece was taken.
    bool run(const Work& work, const Take& take);

    // From work or take: a task for the pool, behind the pieces already
    // given to it.
    void post(std::function<void()> task);
    // From anywhere during run: `piece` holds nothing any more. Each piece is
    // released once; without releases no more than `window` pieces are ever
    // begun.
    void release(std::size_t piece);
    // From work: waits until `piece` is taken. False when the run stopped
    // first.
    bool wait_taken(std::size_t piece);

  private:
    void give_pieces();
    void do_piece(std::size_t piece, unsigned thread);
    void done_with_one();
    bool run_alone(const Take& take);
    bool do_tasks_alone();
    void stop_with(std::exception_ptr thrown);

    const std::size_t pieces_;
    const unsigned threads_;
    Pool* pool_ = nullptr;
    const std::size_t window_;
    const Work* work_ = nullptr;
    bool alone_ = false;

    std::mutex mutex_;
    std::condition_variable taken_or_stopped_; // for wait_taken
    std::condition_variable piece_done_;       // for the calling thread
    std::deque<std::function<void()>> tasks_;  // tasks of a run alone
    std::vector<bool> done_;
    std::vector<bool> released_;
    std::size_t given_ = 0;     // pieces given to the pool so far
    std::size_t taken_ = 0;     // pieces taken so far
    std::size_t free_from_ = 0; // every piece before it is released
    std::size_t in_pool_ = 0;   // pieces and tasks given to the pool, not yet done
    bool stopped_ = false;
    std::exception_ptr thrown_;
};

// More threads than this take more memory and give no more speed.
constexpr unsigned MOST_THREADS = 64;

// Readers of one source for the threads of Pieces: each thread its own
// (Source::reader), or, where the source has no other reader, the source
// itself for the one thread that is then left.
class Readers {
  public:
    // Sets `threads` to at most MOST_THREADS, and to 1 where the source has
    // no other reader.
    Readers(Source& file, unsigned& threads);
    Source& operator[](unsigned worker);

  private:
    Source& file_;
    std::vector<std::unique_ptr<Source>> readers_;
};

} // namespace core
} // namespace tarven
