/*
 * Keeps a count that several threads may raise and now and then rewrites one terminal line from
 * it. Each update stores the count in an atomic and then asks draw_when_due whether a drawing is
 * due, which costs a clock reading and an atomic load when it is not. The thread that gets the
 * lock and moves the next drawing time on does the writing; the others return at once. The lock
 * also guards the width of the line on the terminal, which the next drawing or erasure needs to
 * cover the old text.
 */
#include "progress.h"

#include "console.h"

#include <algorithm>

namespace kit {

namespace {

// The widest line drawn: narrower than an 80-column terminal, so that it
// never wraps.
constexpr std::size_t WIDTH = 79;

std::string whole(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
}

} // namespace

Progress::Progress(bool quiet, std::string what, std::uint64_t total, std::string unit)
    : Progress(stderr, !quiet && is_terminal(stderr), DELAY, std::move(what), total,
               std::move(unit)) {}

// The time members are initialized in the order of their declaration, each from the one before:
// start_, first_drawing_, next_drawing_.
Progress::Progress(std::FILE* out, bool shown, std::chrono::milliseconds delay, std::string what,
                   std::uint64_t total, std::string unit)
    : out_(out), shown_(shown), what_(std::move(what)), total_(total), unit_(std::move(unit)),
      start_(Clock::now()), first_drawing_(start_ + delay),
      next_drawing_(first_drawing_.time_since_epoch().count()) {}

Progress::~Progress() {
    clear();
}

std::string Progress::line(const std::string& what, std::uint64_t done, std::uint64_t total,
                           const std::string& unit, double seconds) {
    // A count beyond the total is shown as the total, so the percentage stays at 100 or below; an
    // empty total counts as finished instead of dividing by zero.
    const std::uint64_t shown_done = std::min(done, total);
    const int percent = total == 0 ? 100 : static_cast<int>(shown_done * 100 / total);
    std::string counts = ": " + std::to_string(shown_done) + " of " + std::to_string(total) + " " +
                         unit + " (" + std::to_string(percent) + "%)";
    if (seconds > 0) {
        counts += ", " + whole(static_cast<double>(shown_done) / seconds) + " " + unit + "/s";
    }
    // The counts stay whole; what the work is gives way.
    std::string head = what;
    if (head.size() + counts.size() > WIDTH) {
        // The end of the head is kept, 3 columns going to the dots: a head of 50 characters with
        // counts of 40 leaves room for 36, and 3 + 36 + 40 make 79.
        const std::size_t room = WIDTH > counts.size() + 3 ? WIDTH - counts.size() - 3 : 0;
        head = "..." + head.substr(head.size() - std::min(room, head.size()));
    }
    std::string text = head + counts;
    if (text.size() > WIDTH) {
        text.resize(WIDTH);
    }
    return text;
}

void Progress::update(std::uint64_t done) {
    done_.store(done, std::memory_order_relaxed);
    draw_when_due();
}

void Progress::update(std::uint64_t done, std::uint64_t total) {
    total_.store(total, std::memory_order_relaxed);
    update(done);
}

// Adds atomically, so no thread's count is lost, whereas update() replaces the count.
void Progress::advance(std::uint64_t by) {
    done_.fetch_add(by, std::memory_order_relaxed);
    draw_when_due();
}

void Progress::draw_when_due() {
    if (!shown_) {
        return;
    }
    const Clock::time_point now = Clock::now();
    std::int64_t due = next_drawing_.load(std::memory_order_relaxed);
    if (now.time_since_epoch().count() < due) {
        return;
    }
    // One thread draws; the others go on with their work.
    std::unique_lock<std::mutex> hold(lock_, std::try_to_lock);
    // The exchange fails when another thread has drawn since `due` was read; without it, that
    // thread's line would be drawn again at once.
    if (!hold.owns_lock() ||
        !next_drawing_.compare_exchange_strong(due, (now + INTERVAL).time_since_epoch().count(),
                                               std::memory_order_relaxed)) {
        return;
    }
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const std::string text = line(what_, done_.load(std::memory_order_relaxed),
                                  total_.load(std::memory_order_relaxed), unit_, seconds);
    std::string drawing = "\r" + text;
    // Blanks cover what a longer line left behind: 58 columns after 60 get two.
    if (text.size() < drawn_width_) {
        drawing.append(drawn_width_ - text.size(), ' ');
    }
    std::fwrite(drawing.data(), 1, drawing.size(), out_);
    std::fflush(out_);
    drawn_width_ = text.size();
}

void Progress::clear() {
    if (!shown_) {
        return;
    }
    // Waits for a drawing under way, unlike draw_when_due: the line must be gone when this
    // returns.
    const std::lock_guard<std::mutex> hold(lock_);
    erase_locked();
    // Drawn again at the next update, once the delay has passed.
    next_drawing_.store(std::max(first_drawing_, Clock::now()).time_since_epoch().count(),
                        std::memory_order_relaxed);
}

// The caller holds lock_.
void Progress::erase_locked() {
    if (drawn_width_ == 0) {
        return;
    }
    const std::string blank = "\r" + std::string(drawn_width_, ' ') + "\r";
    std::fwrite(blank.data(), 1, blank.size(), out_);
    std::fflush(out_);
    drawn_width_ = 0;
}

} // namespace kit
