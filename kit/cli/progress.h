// A one-line display of long work on standard error: what is being done,
// the count done of the total and the rate, rewritten in place, as in
//
//   unpack big.tpk: 12034 of 32766 glyphs (36%), 10310 glyphs/s
//
// Shown only where standard error is a terminal, not with --quiet, and only
// once the work has gone on for about a second; erased when the work ends.
// Commands count what they do with update() or advance(), from any thread,
// and erase the line with clear() before they print one of their own.
#pragma once

#include "library.h"
#include "source.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace kit {

class Progress {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds DELAY{1000};
    static constexpr std::chrono::milliseconds INTERVAL{100}; // between two drawings

    // `what` heads the line; `unit` names what is counted, in the plural.
    // Shown on standard error when it is a terminal, unless `quiet`.
    Progress(bool quiet, std::string what, std::uint64_t total, std::string unit);
    // The same on `out`, shown when `shown`, first after `delay`: for tests.
    Progress(std::FILE* out, bool shown, std::chrono::milliseconds delay, std::string what,
             std::uint64_t total, std::string unit);
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    ~Progress();

    // The count done so far; cheap enough to call for every glyph.
    void update(std::uint64_t done);
    void update(std::uint64_t done, std::uint64_t total);
    void advance(std::uint64_t by = 1);
    // What the library's long work tells, passed on to update().
    ProgressCall call() {
        return [this](std::uint64_t done, std::uint64_t total) { update(done, total); };
    }
    // Erases the line while a command prints one of its own; the next
    // update shows it again.
    void clear();

    // The line for `done` of `total` after `seconds`: for tests.
    static std::string line(const std::string& what, std::uint64_t done, std::uint64_t total,
                            const std::string& unit, double seconds);

  private:
    void draw_when_due();
    void erase_locked();

    std::FILE* out_;
    const bool shown_;
    const std::string what_;
    std::atomic<std::uint64_t> total_;
    const std::string unit_;
    const Clock::time_point start_;
    const Clock::time_point first_drawing_;
    std::atomic<std::uint64_t> done_{0};
    std::atomic<std::int64_t> next_drawing_; // Clock ticks
    std::mutex lock_;
    std::size_t drawn_width_ = 0; // of the line on the terminal, 0 when none
};

} // namespace kit
