// Glyphs on threads: pieces claimed in order, taken in order.
#include "pieces.h"

#include <algorithm>
#include <system_error>

namespace tarven {
namespace core {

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

Pieces::Pieces(std::size_t pieces, unsigned threads, std::size_t window)
    : pieces_(pieces), threads_(std::max(threads, 1u)), window_(std::max<std::size_t>(window, 1)),
      done_(pieces, false), released_(pieces, false) {}

void Pieces::stop_with(std::exception_ptr thrown) {
    if (!thrown_) {
        thrown_ = thrown;
    }
    stopped_ = true;
    tasks_.clear();
    workers_wake_.notify_all();
    piece_done_.notify_all();
}

void Pieces::post(std::function<void()> task) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stopped_) {
        tasks_.push_back(std::move(task));
        workers_wake_.notify_one();
    }
}

void Pieces::release(std::size_t piece) {
    std::lock_guard<std::mutex> lock(mutex_);
    released_[piece] = true;
    while (free_from_ < pieces_ && released_[free_from_]) {
        ++free_from_;
    }
    workers_wake_.notify_all();
}

bool Pieces::wait_taken(std::size_t piece) {
    std::unique_lock<std::mutex> lock(mutex_);
    workers_wake_.wait(lock, [&] { return taken_ > piece || stopped_; });
    return taken_ > piece;
}

void Pieces::work_on_pieces(unsigned worker) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (stopped_) {
            return;
        }
        if (!tasks_.empty()) {
            std::function<void()> task = std::move(tasks_.front());
            tasks_.pop_front();
            ++tasks_running_;
            lock.unlock();
            try {
                task();
            } catch (...) {
                lock.lock();
                --tasks_running_;
                stop_with(std::current_exception());
                continue;
            }
            lock.lock();
            --tasks_running_;
            continue;
        }
        if (claimed_ < pieces_ && claimed_ < free_from_ + window_) {
            const std::size_t piece = claimed_++;
            lock.unlock();
            try {
                (*work_)(piece, worker);
            } catch (...) {
                lock.lock();
                stop_with(std::current_exception());
                continue;
            }
            lock.lock();
            done_[piece] = true;
            piece_done_.notify_one();
            continue;
        }
        if (ending_) {
            return;
        }
        workers_wake_.wait(lock);
    }
}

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
    threads_ = 1;
    for (std::size_t piece = 0; piece < pieces_; ++piece) {
        bool go = false;
        try {
            (*work_)(piece, 0);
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

bool Pieces::run(const Work& work, const Take& take) {
    work_ = &work;
    std::vector<std::thread> threads;
    for (unsigned worker = 0; worker < threads_; ++worker) {
        try {
            threads.emplace_back(&Pieces::work_on_pieces, this, worker);
        } catch (const std::system_error&) {
            break;
        }
    }
    if (threads.empty()) {
        return run_alone(take);
    }
    std::unique_lock<std::mutex> lock(mutex_);
    for (std::size_t piece = 0; piece < pieces_ && !stopped_; ++piece) {
        piece_done_.wait(lock, [&] { return done_[piece] || stopped_; });
        if (stopped_) {
            break;
        }
        lock.unlock();
        bool go = false;
        try {
            go = take(piece);
        } catch (...) {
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
        workers_wake_.notify_all();
    }
    ending_ = true;
    workers_wake_.notify_all();
    lock.unlock();
    for (std::thread& thread : threads) {
        thread.join();
    }
    if (thrown_) {
        std::rethrow_exception(thrown_);
    }
    return taken_ == pieces_;
}

} // namespace core
} // namespace tarven
