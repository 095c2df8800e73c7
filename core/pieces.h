// Glyphs on threads: a font's glyphs cut into pieces, contiguous ranges of
// about the same work, that workers take in order and whose results the
// calling thread takes in order, so that what a run gives does not depend on
// how many threads ran it or which finished first.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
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

// Runs `work` on every piece on worker threads and `take` on the calling
// thread, piece after piece in order, as soon as the work on each is done.
// Workers claim pieces in order, at most `window` pieces past the first one
// not yet released (release), so that whatever a piece holds until it is
// released (a buffer of its own) is bounded. A take that returns false, or a
// work that throws, stops the run: no further piece is claimed or taken, the
// pieces under way finish, and tasks not yet begun are dropped; the first
// exception is thrown again from run. When no worker thread can start, the
// calling thread does the work itself, piece after piece.
class Pieces {
  public:
    using Work = std::function<void(std::size_t piece, unsigned worker)>;
    using Take = std::function<bool(std::size_t piece)>;

    Pieces(std::size_t pieces, unsigned threads, std::size_t window);
    Pieces(const Pieces&) = delete;
    Pieces& operator=(const Pieces&) = delete;

    // The worker numbers that `work` sees are below this.
    unsigned workers() const { return threads_; }

    // Returns when every piece is taken and every task done, or the run
    // stopped; true when every piece was taken.
    bool run(const Work& work, const Take& take);

    // From work or take: a task for the next free worker, which does tasks
    // before it claims further pieces.
    void post(std::function<void()> task);
    // From anywhere during run: `piece` holds nothing any more. Each piece is
    // released once; without releases no more than `window` pieces are ever
    // claimed.
    void release(std::size_t piece);
    // From work: waits until `piece` is taken. False when the run stopped
    // first.
    bool wait_taken(std::size_t piece);

  private:
    void work_on_pieces(unsigned worker);
    bool run_alone(const Take& take);
    bool do_tasks_alone();
    void stop_with(std::exception_ptr thrown);

    const std::size_t pieces_;
    unsigned threads_;
    const std::size_t window_;
    const Work* work_ = nullptr;

    std::mutex mutex_;
    std::condition_variable workers_wake_; // a task, a claim, a taking, the end
    std::condition_variable piece_done_;   // for the calling thread
    std::deque<std::function<void()>> tasks_;
    std::vector<bool> done_;
    std::vector<bool> released_;
    std::size_t claimed_ = 0;   // pieces claimed so far
    std::size_t taken_ = 0;     // pieces taken so far
    std::size_t free_from_ = 0; // every piece before it is released
    unsigned tasks_running_ = 0;
    bool stopped_ = false;
    bool ending_ = false; // every piece taken: workers end once the tasks are done
    std::exception_ptr thrown_;
};

} // namespace core
} // namespace tarven
