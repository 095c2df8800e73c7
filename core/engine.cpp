#include "engine.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

namespace tarven {
namespace core {

Error glyph_too_long(std::size_t length) {
    return Error{ErrorKind::BAD_GLYPH, "Data too long !: " + std::to_string(length) + " bytes",
                 Report{"Data too long !", "TARVEN", 110}};
}

// What one thread keeps from glyph to glyph of a pass.
struct PackingEngine::Thread {
    std::unique_ptr<std::uint8_t[]> form{new std::uint8_t[GLYPH_BUFFER_SIZE]};
    std::unique_ptr<ByteCounter> counter; // the first pass's
    RawDigest digest;                     // of the raw bytes of this thread's glyphs
    std::uint64_t form_bytes = 0;
};

namespace {

// One piece in a pass.
struct PieceState {
    int failed_at = -1; // the first glyph that failed, or -1
    std::optional<Error> failure;
    std::uint64_t packed = 0; // the second pass: its packed bytes,
    std::uint64_t put = 0;    // of which already written
    std::size_t held = 0;     // and the rest held in its buffer

    void fail(int glyph, Error error) {
        failed_at = glyph;
        failure = std::move(error);
    }
    // A fault of reading counts where no glyph failed before it.
    void take_fault(std::optional<ReadFault> fault) {
        if (fault && (failed_at < 0 || fault->glyph <= failed_at)) {
            fail(fault->glyph, std::move(fault->error));
        }
    }
    // One past the last glyph whose progress shows: the failing one
    // included.
    int shown_end(int end) const { return failed_at >= 0 ? failed_at + 1 : end; }
};

// The progress of a pass: run alone, each glyph as it is taken, else
// piece after piece as each is done.
class Progress {
  public:
    Progress(const PackingHooks& hooks, bool alone, int first)
        : hooks_(hooks), alone_(alone), shown_(first) {}

    void taking(int glyph) {
        if (alone_ && hooks_.show) {
            hooks_.show(glyph, glyph + 1);
            shown_ = glyph + 1;
        }
    }
    // On the calling thread: piece first..end-1 is done; its progress up to
    // its failure, if any, and the failure.
    std::optional<Error> done(const PieceState& piece, int first, int end) {
        const int last = piece.shown_end(end);
        if (hooks_.show && shown_ < last) {
            hooks_.show(std::max(shown_, first), last);
        }
        shown_ = std::max(shown_, last);
        return piece.failure;
    }

  private:
    const PackingHooks& hooks_;
    const bool alone_;
    int shown_;
};

Error refusal_of(const PackingHooks& hooks, Pass pass, int glyph, const Error& refusal) {
    return hooks.refused ? hooks.refused(pass, glyph, refusal) : refusal;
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
        for (std::uint32_t pair = 0; pair < pairs_.size(); ++pair) {
            const std::uint32_t first = singles_[pair & 0xFF];
            const std::uint32_t second = singles_[pair >> 8];
            pairs_[pair] = first == MISSING || second == MISSING ? MISSING : first + second;
        }
    }

    // The bits of `count` bytes, at least MISSING when one has no code.
    std::uint64_t bits(const std::uint8_t* bytes, std::size_t count) const {
        std::uint64_t even = 0;
        std::uint64_t odd = 0;
        std::size_t i = 0;
        for (; i + 4 <= count; i += 4) {
            std::uint16_t pair[2];
            std::memcpy(pair, bytes + i, sizeof pair);
            even += pairs_[pair[0]];
            odd += pairs_[pair[1]];
        }
        for (; i < count; ++i) {
            even += singles_[bytes[i]];
        }
        return even + odd;
    }

  private:
    std::vector<std::uint32_t> pairs_;
    std::uint32_t singles_[tarven::SYMBOL_COUNT];
};
static_assert(static_cast<std::uint64_t>(tarven::GLYPH_BUFFER_SIZE) * 255 < PairBits::MISSING,
              "the mark stays above every sum");

} // namespace

PackingEngine::PackingEngine(const Grid& grid, unsigned threads, Pool* pool,
                             std::size_t most_piece_bytes)
    : grid_(grid), threads_(pool != nullptr ? std::max(pool->threads(), 1u)
                                            : std::min(std::max(threads, 1u), MOST_THREADS)),
      pool_(pool), alone_(pool != nullptr ? pool->threads() == 0 : threads <= 1),
      most_piece_bytes_(most_piece_bytes != 0 ? most_piece_bytes
                        : threads_ <= 16      ? 256 * 1024
                                              : 128 * 1024),
      // New-format glyphs keep about their size; a piece that grows more
      // waits for its place.
      buffer_bytes_(most_piece_bytes_ + most_piece_bytes_ / 8 + 1024), states_(threads_) {}

PackingEngine::~PackingEngine() = default;

PackingEngine::Thread& PackingEngine::thread(unsigned t, Pass pass) {
    std::unique_ptr<Thread>& state = states_[t];
    if (!state) {
        state = std::make_unique<Thread>();
    }
    if (pass == Pass::COUNTING && !state->counter) {
        // One thread counts scrambled glyphs, whose pairs spread over all
        // values, in one pair table and others in two; of more threads each
        // takes one, which a core's cache holds beside the glyphs and whose
        // clearing delays the start less.
        const int tables = threads_ == 1 && grid_.type != CUBIC_OUTLINE_NEW ? 2 : 1;
        state->counter = std::make_unique<ByteCounter>(true, tables);
    }
    return *state;
}

void PackingEngine::prepare(Pass pass) {
    for (unsigned t = 0; t < threads_; ++t) {
        thread(t, pass);
    }
    if (pass == Pass::PACKING) {
        // Two buffers a thread: one to code into while the other waits for
        // its place.
        buffers_.resize(2 * static_cast<std::size_t>(threads_));
        for (std::unique_ptr<std::uint8_t[]>& buffer : buffers_) {
            if (!buffer) {
                buffer.reset(new std::uint8_t[buffer_bytes_]);
            }
        }
    }
}

std::unique_ptr<Pieces> PackingEngine::pieces(std::size_t count, std::size_t window) {
    return pool_ != nullptr ? std::make_unique<Pieces>(count, *pool_, window)
                            : std::make_unique<Pieces>(count, threads_, window);
}

std::optional<Error> PackingEngine::count(const std::vector<int>& bounds, const PackingHooks& hooks,
                                          CountedGlyphs& out) {
    const std::size_t count = bounds.size() > 1 ? bounds.size() - 1 : 0;
    std::vector<PieceState> states(count);
    for (std::unique_ptr<Thread>& state : states_) {
        if (state) {
            state->digest = RawDigest{};
            state->form_bytes = 0;
            if (state->counter) {
                state->counter->clear();
            }
        }
    }
    Progress progress(hooks, alone_, count > 0 ? bounds[0] : 0);
    std::optional<Error> stop;
    std::unique_ptr<Pieces> run = pieces(count, count);
    run->run(
        [&](std::size_t p, unsigned t) {
            Thread& state = thread(t, Pass::COUNTING);
            PieceState& piece = states[p];
            const GlyphVisit visit = [&](int k, const std::uint8_t* raw, std::size_t length) {
                progress.taking(k);
                int form_length = 0;
                std::optional<Error> refusal =
                    length > static_cast<std::size_t>(GLYPH_BUFFER_SIZE)
                        ? glyph_too_long(length)
                        : transform_and_count(grid_, raw, static_cast<int>(length), k,
                                              state.form.get(), form_length, *state.counter,
                                              state.digest);
                if (refusal) {
                    piece.fail(k, refusal_of(hooks, Pass::COUNTING, k, *refusal));
                    return false;
                }
                state.form_bytes += static_cast<std::uint64_t>(form_length);
                return true;
            };
            piece.take_fault(hooks.read(p, t, bounds[p], bounds[p + 1], visit));
        },
        [&](std::size_t p) {
            stop = progress.done(states[p], bounds[p], bounds[p + 1]);
            return !stop;
        });
    if (stop) {
        return stop;
    }
    out = CountedGlyphs{};
    for (const std::unique_ptr<Thread>& state : states_) {
        if (!state || !state->counter) {
            continue;
        }
        std::uint32_t counts[SYMBOL_COUNT];
        state->counter->total(counts);
        for (int value = 0; value < SYMBOL_COUNT; ++value) {
            out.counts[value] += counts[value];
        }
        out.digest.add(state->digest);
        out.form_bytes += state->form_bytes;
    }
    return std::nullopt;
}

// Codes one glyph's form into the room the writer lends, part after part
// where it does not fit, each part written where it was coded.
std::optional<Error> PackingEngine::code_in_lent_room(const CodeTable& code,
                                                      const std::uint8_t* form, std::size_t length,
                                                      std::uint64_t& offset,
                                                      const PackingHooks& hooks,
                                                      std::uint64_t& glyph_bytes) {
    const auto longest = static_cast<std::size_t>(std::max(code.longest(), 1));
    BitState bits;
    glyph_bytes = 0;
    for (std::size_t at = 0;;) {
        const std::pair<std::uint8_t*, std::size_t> room = hooks.lend();
        const std::size_t fits =
            room.second > CODER_SLACK + 1 ? (room.second - CODER_SLACK - 1) * 8 / longest : 0;
        const std::size_t part = std::min(length - at, fits);
        std::uint8_t* coded = put_codes(code, form + at, part, bits, room.first);
        if (coded == nullptr) {
            return hooks.changed;
        }
        at += part;
        if (at == length) {
            coded = flush_bits(bits, coded);
        }
        const auto count = static_cast<std::size_t>(coded - room.first);
        if (std::optional<Error> fault = hooks.write(offset, room.first, count)) {
            return fault;
        }
        offset += count;
        glyph_bytes += count;
        if (at == length) {
            return std::nullopt;
        }
    }
}

std::optional<Error> PackingEngine::pack(const std::vector<int>& bounds, const CodeTable& code,
                                         const RawDigest& first_pass, std::uint64_t offset,
                                         const PackingHooks& hooks,
                                         std::vector<std::uint32_t>& sizes) {
    const std::size_t count = bounds.size() > 1 ? bounds.size() - 1 : 0;
    // Run alone into lent room, the pieces are coded one after another,
    // each at its place; only sized, they are not coded at all. No buffer
    // of the engine's holds them then.
    const bool lent = alone_ && hooks.lend;
    const bool buffered = hooks.write && !lent;
    if (buffered) {
        prepare(Pass::PACKING);
    }
    for (std::unique_ptr<Thread>& state : states_) {
        if (state) {
            state->digest = RawDigest{};
        }
    }
    sizes.assign(static_cast<std::size_t>(count > 0 ? bounds.back() : 0), 0);
    const std::size_t window = buffered ? buffers_.size() : std::max<std::size_t>(count, 1);
    std::vector<PieceState> states(count);
    std::vector<std::uint64_t> offsets(count + 1);
    offsets[0] = offset;
    const auto longest = static_cast<std::size_t>(std::max(code.longest(), 1));
    Progress progress(hooks, alone_, count > 0 ? bounds[0] : 0);
    std::optional<Error> stop;
    // Without a writer the glyphs are only sized, a pair of form bytes at a
    // time.
    std::optional<PairBits> pair_bits;
    if (!hooks.write) {
        pair_bits.emplace(code);
    }
    // A writer that takes bytes in any order gets each piece from the
    // worker that finds the sizes before it known: the worker that codes the
    // piece, or the one that codes the last piece before it. The pieces
    // whose place is known are those before `placed`; a piece is released
    // once it is written.
    const bool anywhere = buffered && hooks.write_anywhere && !alone_;
    std::mutex place_mutex;
    std::vector<char> finished(count, 0);
    std::size_t placed = 0;
    std::optional<Error> write_fault;
    std::unique_ptr<Pieces> run = pieces(count, window);
    run->run(
        [&](std::size_t p, unsigned t) {
            Thread& state = thread(t, Pass::PACKING);
            PieceState& piece = states[p];
            std::uint8_t* const buffer = buffered ? buffers_[p % window].get() : nullptr;
            std::uint8_t* out = buffer;
            const GlyphVisit visit = [&](int k, const std::uint8_t* raw, std::size_t length) {
                progress.taking(k);
                int n = 0;
                std::optional<Error> refusal =
                    length > static_cast<std::size_t>(GLYPH_BUFFER_SIZE)
                        ? glyph_too_long(length)
                        : transform_glyph(grid_, raw, static_cast<int>(length), k, state.form.get(),
                                          n);
                if (refusal) {
                    piece.fail(k, refusal_of(hooks, Pass::PACKING, k, *refusal));
                    return false;
                }
                state.digest.add_glyph(raw, length, k);
                const auto form_length = static_cast<std::size_t>(n);
                std::uint64_t glyph_bytes = 0;
                if (!hooks.write) {
                    const std::uint64_t bits = pair_bits->bits(state.form.get(), form_length);
                    if (bits >= PairBits::MISSING) {
                        piece.fail(k, hooks.changed);
                        return false;
                    }
                    sizes[static_cast<std::size_t>(k)] = static_cast<std::uint32_t>((bits + 7) / 8);
                    return true;
                }
                if (lent) {
                    std::uint64_t at = offsets[p] + piece.put;
                    if (std::optional<Error> fault = code_in_lent_room(
                            code, state.form.get(), form_length, at, hooks, glyph_bytes)) {
                        piece.fail(k, std::move(*fault));
                        return false;
                    }
                    piece.put += glyph_bytes;
                    sizes[static_cast<std::size_t>(k)] = static_cast<std::uint32_t>(glyph_bytes);
                    return true;
                }
                BitState bits;
                for (std::size_t at = 0;;) {
                    const std::size_t room = buffer_bytes_ - static_cast<std::size_t>(out - buffer);
                    const std::size_t fits =
                        room > CODER_SLACK + 1 ? (room - CODER_SLACK - 1) * 8 / longest : 0;
                    const std::size_t part = std::min(form_length - at, fits);
                    if (part == 0 && at < form_length) {
                        // The buffer is full: what it holds goes to its place.
                        if (p > 0 && !run->wait_taken(p - 1)) {
                            return false;
                        }
                        const auto held = static_cast<std::size_t>(out - buffer);
                        if (std::optional<Error> fault =
                                hooks.write(offsets[p] + piece.put, buffer, held)) {
                            piece.fail(k, std::move(*fault));
                            return false;
                        }
                        piece.put += held;
                        out = buffer;
                        continue;
                    }
                    std::uint8_t* coded = put_codes(code, state.form.get() + at, part, bits, out);
                    if (coded == nullptr) {
                        piece.fail(k, hooks.changed);
                        return false;
                    }
                    at += part;
                    if (at == form_length) {
                        coded = flush_bits(bits, coded);
                    }
                    glyph_bytes += static_cast<std::uint64_t>(coded - out);
                    out = coded;
                    if (at == form_length) {
                        break;
                    }
                }
                sizes[static_cast<std::size_t>(k)] = static_cast<std::uint32_t>(glyph_bytes);
                return true;
            };
            piece.take_fault(hooks.read(p, t, bounds[p], bounds[p + 1], visit));
            piece.held = static_cast<std::size_t>(out - buffer);
            piece.packed = piece.put + piece.held;
            if (!anywhere) {
                return;
            }
            std::size_t from = 0;
            std::size_t to = 0;
            {
                std::lock_guard<std::mutex> lock(place_mutex);
                finished[p] = 1;
                from = placed;
                while (placed < count && finished[placed] != 0 && states[placed].failed_at < 0) {
                    offsets[placed + 1] = offsets[placed] + states[placed].packed;
                    ++placed;
                }
                to = placed;
            }
            // After a fault of writing nothing more is written: the calling
            // thread sees the fault when it takes this worker's own piece at
            // the latest, which is done only once this returns.
            for (std::size_t q = from; q < to; ++q) {
                const PieceState& ready = states[q];
                if (ready.held > 0) {
                    if (std::optional<Error> fault = hooks.write(
                            offsets[q] + ready.put, buffers_[q % window].get(), ready.held)) {
                        std::lock_guard<std::mutex> lock(place_mutex);
                        if (!write_fault) {
                            write_fault = std::move(fault);
                        }
                        return;
                    }
                }
                run->release(q);
            }
        },
        [&](std::size_t p) {
            const PieceState& piece = states[p];
            stop = progress.done(piece, bounds[p], bounds[p + 1]);
            if (stop) {
                return false;
            }
            if (anywhere) {
                std::lock_guard<std::mutex> lock(place_mutex);
                stop = write_fault;
                return !stop;
            }
            // The pieces are written from here, one after another: writes
            // of one file wait on each other anyway, and the threads code on
            // meanwhile.
            offsets[p + 1] = offsets[p] + piece.packed;
            if (piece.held > 0 && hooks.write) {
                if (std::optional<Error> fault = hooks.write(
                        offsets[p] + piece.put, buffers_[p % window].get(), piece.held)) {
                    stop = std::move(fault);
                    return false;
                }
            }
            run->release(p);
            return true;
        });
    if (stop) {
        return stop;
    }
    if (write_fault) {
        return write_fault;
    }
    RawDigest digest;
    for (const std::unique_ptr<Thread>& state : states_) {
        if (state) {
            digest.add(state->digest);
        }
    }
    if (digest != first_pass) {
        return hooks.changed;
    }
    return std::nullopt;
}

} // namespace core
} // namespace tarven
