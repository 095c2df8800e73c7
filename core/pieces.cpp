// Glyphs on threads: pieces claimed in order, taken in order.
#include "pieces.h"

#include <algorithm>
#include <system_error>

namespace tarven {
namespace core {

// Total work shared out over the pieces, never below 1. For 100 glyphs of 10000 bytes in all and 2
// threads, the total is 10000 + 6400 = 16400, the pieces 16 and the target 1025.
std::uint64_t piece_target(const std::uint32_t* offsets, int glyphs, unsigned threads) {
    if (glyphs <= 0) {
        return 1;
    }
    const std::uint64_t total = static_cast<std::uint64_t>(offsets[glyphs] - offsets[0]) +
                                GLYPH_WORK * static_cast<std::uint64_t>(glyphs);
    const std::uint64_t pieces = static_cast<std::uint64_t>(std::max(threads, 1u)) *
                                 static_cast<std::uint64_t>(PIECES_PER_THREAD);
    return std::max<std::uint64_t>(1, total / pieces);
}

std::vector<int> piece_bounds(const std::uint32_t* offsets, int glyphs, std::uint64_t target,
                              std::uint64_t most_bytes) {
    std::vector<int> bounds{0};
    std::uint64_t work = 0;
    std::uint64_t bytes = 0;
    for (int k = 0; k < glyphs; ++k) {
        const std::uint64_t length = offsets[k + 1] - offsets[k];
        // The cut comes before glyph k, and only where the piece already holds a glyph, so an
        // oversized glyph gets a piece of its own rather than an empty one before it. With a
        // target of 250 and lengths 100, 50 and 30, the works are 164, 114 and 94: 278 cuts before
        // glyph 1, 208 does not cut, giving {0, 1, 3}.
        if (k > bounds.back() &&
            (work + length + GLYPH_WORK > target || bytes + length > most_bytes)) {
            bounds.push_back(k);
            work = 0;
            bytes = 0;
        }
        work += length + GLYPH_WORK;
        bytes += length;
    }
    if (glyphs > 0) {
        bounds.push_back(glyphs);
    }
    return bounds;
}

std::vector<int> pieces_for(const std::uint32_t* offsets, int glyphs, unsigned threads,
                            std::uint64_t most_bytes) {
    if (threads <= 1) {
        return glyphs > 0 ? std::vector<int>{0, glyphs} : std::vector<int>{0};
    }
    return piece_bounds(offsets, glyphs, piece_target(offsets, glyphs, threads), most_bytes);
}

Pool::Pool(unsigned threads) {
    for (unsigned thread = 0; thread < threads; ++thread) {
        try {
            threads_.emplace_back(&Pool::serve, this, thread);
        } catch (const std::system_error&) {
            // The threads already started stay in use; threads() tells callers how many there are.
            break;
        }
    }
}

Pool::~Pool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock, so that a worker between testing its condition and going to sleep
        // cannot miss the wake-up.
        ending_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

void Pool::submit(std::function<void(unsigned)> task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void Pool::serve(unsigned thread) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return ending_ || !tasks_.empty(); });
        // An empty queue after the wait means that the pool is ending. Testing the queue rather
        // than ending_ is what gets the remaining tasks done first.
        if (tasks_.empty()) {
            return;
        }
        std::function<void(unsigned)> task = std::move(tasks_.front());
        tasks_.pop_front();
        // The task runs without the lock, so that it can submit further tasks and other workers
        // can fetch theirs. An exception leaving it would end the process, which is why Pieces
        // catches inside what it submits.
        lock.unlock();
        task(thread);
        lock.lock();
    }
}

// A window of 0 would let no piece in and leave run waiting, hence at least 1.
Pieces::Pieces(std::size_t pieces, unsigned threads, std::size_t window)
    : pieces_(pieces), threads_(std::max(threads, 1u)), window_(std::max<std::size_t>(window, 1)),
      done_(pieces, false), released_(pieces, false) {}

Pieces::Pieces(std::size_t pieces, Pool& pool, std::size_t window)
    : pieces_(pieces), threads_(pool.threads()), pool_(&pool),
      window_(std::max<std::size_t>(window, 1)), done_(pieces, false), released_(pieces, false) {}

// Needs the lock held. Keeps the first exception; a null `thrown` stops the run without one. Both
// conditions are notified, as workers may sleep in wait_taken while the calling thread sleeps in
// run.
void Pieces::stop_with(std::exception_ptr thrown) {
    if (!thrown_) {
        thrown_ = thrown;
    }
    stopped_ = true;
    tasks_.clear();
    taken_or_stopped_.notify_all();
    piece_done_.notify_all();
}

// With the lock held: gives the pool the pieces that the window lets in.
void Pieces::give_pieces() {
    // With a window of 3 and pieces 0 and 1 released, free_from_ is 2 and pieces up to 4 may be
    // given.
    while (!stopped_ && given_ < pieces_ && given_ < free_from_ + window_) {
        const std::size_t piece = given_++;
        ++in_pool_;
        // Takes the pool's lock while holding this one. The reverse order does not arise, since
        // the pool runs its tasks unlocked.
        pool_->submit([this, piece](unsigned thread) { do_piece(piece, thread); });
    }
}

// With the lock held: one piece or task given to the pool is done with.
void Pieces::done_with_one() {
    --in_pool_;
    // Notified under the lock: once in_pool_ is seen as 0, run may return and this object may be
    // destroyed.
    piece_done_.notify_all();
}

void Pieces::do_piece(std::size_t piece, unsigned thread) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A piece still queued in the pool when the run stops is not withdrawn; it comes here,
        // does no work and is counted off, as run waits for that count.
        if (stopped_) {
            done_with_one();
            return;
        }
    }
    try {
        (*work_)(piece, thread);
    } catch (...) {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_with(std::current_exception());
        done_with_one();
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Neighbouring flags of a vector<bool> share storage, so even writes for different pieces need
    // the lock.
    done_[piece] = true;
    done_with_one();
}

void Pieces::post(std::function<void()> task) {
    std::lock_guard<std::mutex> posting(mutex_);
    if (stopped_) {
        return;
    }
    if (alone_) {
        tasks_.push_back(std::move(task));
        return;
    }
    // Counted before the poster itself is done with, so in_pool_ cannot touch 0 between a task and
    // the one it posts. This also keeps `this` valid inside the task, since run waits for the
    // count.
    ++in_pool_;
    pool_->submit([this, task = std::move(task)](unsigned) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopped_) {
                done_with_one();
                return;
            }
        }
        try {
            task();
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_with(std::current_exception());
        }
        std::lock_guard<std::mutex> lock(mutex_);
        done_with_one();
    });
}

void Pieces::release(std::size_t piece) {
    std::lock_guard<std::mutex> lock(mutex_);
    released_[piece] = true;
    // Releases may come out of order: after piece 1 alone free_from_ stays 0, and when piece 0
    // follows it moves to 2.
    while (free_from_ < pieces_ && released_[free_from_]) {
        ++free_from_;
    }
    // A run alone may have no pool to give pieces to.
    if (!alone_) {
        give_pieces();
    }
}

// Work on a piece may wait only for earlier ones: its own is not taken until that work returns. A
// piece taken before the run stopped still gives true.
bool Pieces::wait_taken(std::size_t piece) {
    std::unique_lock<std::mutex> lock(mutex_);
    taken_or_stopped_.wait(lock, [&] { return taken_ > piece || stopped_; });
    return taken_ > piece;
}

// Runs queued tasks, including those they post in turn, until none is left or the run has stopped;
// true in the first case. Each runs unlocked because post takes the lock.
bool Pieces::do_tasks_alone() {
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopped_ || tasks_.empty()) {
                return !stopped_;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        try {
            task();
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_with(std::current_exception());
        }
    }
}

bool Pieces::run_alone(const Take& take) {
    alone_ = true;
    for (std::size_t piece = 0; piece < pieces_; ++piece) {
        bool go = false;
        try {
            (*work_)(piece, 0);
            // Tasks posted by the work run before the piece is taken; those posted by take run
            // below, before the next piece begins.
            go = do_tasks_alone() && take(piece);
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_with(std::current_exception());
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            taken_ = go ? piece + 1 : taken_;
            stopped_ = stopped_ || !go;
        }
        if (!do_tasks_alone() || !go) {
            break;
        }
    }
    if (thrown_) {
        std::rethrow_exception(thrown_);
    }
    return taken_ == pieces_;
}

// An object serves one run, as given_, taken_ and the flags are not reset.
bool Pieces::run(const Work& work, const Take& take) {
    work_ = &work;
    std::unique_ptr<Pool> own;
    if (pool_ == nullptr && threads_ > 1) {
        own = std::make_unique<Pool>(threads_);
        pool_ = own.get();
    }
    // A pool without threads would leave its tasks lying and the wait below without end.
    if (pool_ == nullptr || pool_->threads() == 0) {
        return run_alone(take);
    }
    std::unique_lock<std::mutex> lock(mutex_);
    give_pieces();
    for (std::size_t piece = 0; piece < pieces_ && !stopped_; ++piece) {
        piece_done_.wait(lock, [&] { return done_[piece] || stopped_; });
        if (stopped_) {
            break;
        }
        // Unlocked during take, so that workers can report pieces done and take itself can call
        // post or release.
        lock.unlock();
        bool go = false;
        try {
            go = take(piece);
        } catch (...) {
            // stop_with and the final wait both need the lock, so each way out of the loop holds
            // it.
            lock.lock();
            stop_with(std::current_exception());
            break;
        }
        lock.lock();
        if (!go) {
            stop_with(nullptr);
            break;
        }
        taken_ = piece + 1;
        taken_or_stopped_.notify_all();
    }
    // Whatever the pool holds of this run ends before the run does.
    piece_done_.wait(lock, [&] { return in_pool_ == 0; });
    lock.unlock();
    own.reset();
    if (thrown_) {
        std::rethrow_exception(thrown_);
    }
    return taken_ == pieces_;
}

Readers::Readers(Source& file, unsigned& threads) : file_(file) {
    threads = std::min(threads, MOST_THREADS);
    // For one thread no reader is opened and the source itself serves. One failed reader discards
    // them all, so that threads never share the source.
    for (unsigned worker = 0; worker < threads && threads > 1; ++worker) {
        std::unique_ptr<Source> reader = file.reader();
        if (!reader) {
            readers_.clear();
            break;
        }
        readers_.push_back(std::move(reader));
    }
    threads = readers_.empty() ? 1 : threads;
}

// `worker` must be below the thread count that the constructor set; it is not checked here.
Source& Readers::operator[](unsigned worker) {
    return readers_.empty() ? file_ : *readers_[worker];
}

} // namespace core
} // namespace tarven
