// The packing engine: whatever the threads, the same counts, the same packed
// bytes written in file order, the progress in code order up to a failure,
// and the first failure in code order.
#include "core_support.h"
#include "engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace {

using core_test::Bytes;
using tarven::core::Error;
using tarven::core::GlyphVisit;
using tarven::core::PackingEngine;
using tarven::core::PackingHooks;
using tarven::core::Pass;
using tarven::core::ReadFault;

constexpr int GLYPHS = 300;
constexpr int WIDTH = 40;
constexpr int HEIGHT = 40;
const tarven::core::Grid GRID{tarven::CUBIC_OUTLINE, WIDTH, HEIGHT};

std::vector<Bytes> cubic_glyphs() {
    core_test::Random random(28);
    std::vector<Bytes> glyphs;
    for (int k = 0; k < GLYPHS; ++k) {
        glyphs.push_back(core_test::random_cubic_glyph(random, WIDTH, HEIGHT, true));
    }
    return glyphs;
}

// Pieces of 1 to 13 glyphs, so that many of them wait on each other.
std::vector<int> uneven_bounds() {
    std::vector<int> bounds{0};
    for (int k = 1; bounds.back() + k < GLYPHS; k = k % 13 + 1) {
        bounds.push_back(bounds.back() + k);
    }
    bounds.push_back(GLYPHS);
    return bounds;
}

// One run of the engine and what its hooks saw.
struct EngineRun {
    std::vector<Bytes> glyphs = cubic_glyphs();
    int cut_at = -1; // glyphs from here on could not be read
    bool alone = false;
    std::vector<std::pair<int, int>> shown;
    Bytes written;
    std::uint64_t start = 100; // the first packed glyph's offset
    bool out_of_order = false;
    PackingHooks hooks;

    EngineRun() {
        // On threads, a cut found once the piece's glyphs were taken, as
        // where a file shrinks while it is read: the glyphs from the cut on
        // were read already, and may have been refused. Alone, the reader
        // stops at the cut.
        hooks.read = [this](std::size_t, unsigned, int first, int end,
                            const GlyphVisit& visit) -> std::optional<ReadFault> {
            for (int k = first; k < end; ++k) {
                if (alone && k == cut_at) {
                    break;
                }
                const Bytes& glyph = glyphs[static_cast<std::size_t>(k)];
                if (!visit(k, glyph.data(), glyph.size())) {
                    break;
                }
            }
            if (cut_at >= first && cut_at < end) {
                return ReadFault{cut_at, Error{tarven::core::ErrorKind::TRUNCATED, "cut"}};
            }
            return std::nullopt;
        };
        hooks.show = [this](int first, int end) { shown.emplace_back(first, end); };
        hooks.refused = [](Pass, int k, const Error& refusal) {
            return Error{refusal.kind, "glyph " + std::to_string(k), refusal.report};
        };
        hooks.write = [this](std::uint64_t offset, const std::uint8_t* bytes,
                             std::size_t count) -> std::optional<Error> {
            out_of_order = out_of_order || offset != start + written.size();
            written.insert(written.end(), bytes, bytes + count);
            return std::nullopt;
        };
    }

    // The glyphs whose progress showed, in the order shown, as one range;
    // -1 where the ranges do not follow each other from glyph 0.
    int shown_up_to() const {
        int at = 0;
        for (const auto& range : shown) {
            if (range.first != at || range.second <= range.first) {
                return -1;
            }
            at = range.second;
        }
        return at;
    }
};

// A byte that is no drawing code where the first code belongs.
void spoil(EngineRun& run, int k) {
    run.glyphs[static_cast<std::size_t>(k)].insert(run.glyphs[static_cast<std::size_t>(k)].begin(),
                                                   0x77);
}

class Engine : public testing::TestWithParam<unsigned> {};

TEST_P(Engine, GivesTheSameCountsAndBytesInFileOrderOnEveryThreadCount) {
    EngineRun alone;
    PackingEngine reference(GRID, 1, nullptr);
    tarven::core::CountedGlyphs expected;
    ASSERT_FALSE(reference.count({0, GLYPHS}, alone.hooks, expected));

    EngineRun run;
    PackingEngine engine(GRID, GetParam(), nullptr, 256);
    tarven::core::CountedGlyphs counted;
    ASSERT_FALSE(engine.count(uneven_bounds(), run.hooks, counted));
    EXPECT_TRUE(std::equal(std::begin(counted.counts), std::end(counted.counts),
                           std::begin(expected.counts)));
    EXPECT_EQ(counted.digest, expected.digest);
    EXPECT_EQ(counted.form_bytes, expected.form_bytes);
    EXPECT_EQ(run.shown_up_to(), GLYPHS);

    tarven::core::CodingTable table;
    tarven::core::ByteCounts counts{};
    std::copy(std::begin(counted.counts), std::end(counted.counts), counts.begin());
    table = tarven::core::build_coding_table(counts, counted.digest.checksum);
    tarven::core::CodeTable code;
    ASSERT_FALSE(code.set_tree(table.data()));

    std::vector<std::uint32_t> expected_sizes;
    ASSERT_FALSE(reference.pack({0, GLYPHS}, code, expected.digest, alone.start, alone.hooks,
                                expected_sizes));
    // Buffers of a few hundred bytes: pieces outgrow them and write what they
    // hold while the pieces before them are still coded.
    run.shown.clear();
    std::vector<std::uint32_t> sizes;
    ASSERT_FALSE(engine.pack(uneven_bounds(), code, counted.digest, run.start, run.hooks, sizes));
    EXPECT_FALSE(run.out_of_order);
    EXPECT_EQ(run.written, alone.written);
    EXPECT_EQ(sizes, expected_sizes);
    EXPECT_EQ(run.shown_up_to(), GLYPHS);
}

// Which failure ends a pass: the refused glyphs and the first glyph that
// cannot be read, and the failure reported with the progress that shows.
struct FailureCase {
    const char* name;
    std::vector<int> refused;
    int cut_at;
    std::string message; // of the failure that ends the pass
    int shown;           // glyphs whose progress shows
};

const FailureCase FAILURE_CASES[] = {
    {"FirstRefusal", {50, 200}, -1, "glyph 50", 51},
    {"ReadFaultBeforeARefusal", {200}, 120, "cut", 121},
    {"RefusalBeforeAReadFault", {20}, 21, "glyph 20", 21},
    {"ReadFaultAtTheRefusedGlyph", {33}, 33, "cut", 34},
    {"LastGlyph", {GLYPHS - 1}, -1, "glyph 299", GLYPHS},
};

class EngineFailure : public testing::TestWithParam<std::tuple<FailureCase, unsigned>> {};

TEST_P(EngineFailure, IsTheFirstInCodeOrderWithTheProgressUpToIt) {
    const FailureCase& c = std::get<0>(GetParam());
    EngineRun run;
    for (int k : c.refused) {
        spoil(run, k);
    }
    run.cut_at = c.cut_at;
    run.alone = std::get<1>(GetParam()) == 1;
    PackingEngine engine(GRID, std::get<1>(GetParam()), nullptr);
    tarven::core::CountedGlyphs counted;
    const std::optional<Error> failure = engine.count(uneven_bounds(), run.hooks, counted);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, c.message);
    EXPECT_EQ(run.shown_up_to(), c.shown);
    if (c.message != "cut") {
        // The transform's own report comes through unchanged.
        EXPECT_STREQ(failure->report.message, "Error in the input data");
        EXPECT_STREQ(failure->report.module_name, "TARVEN");
        EXPECT_EQ(failure->report.line, 252);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineFailure,
    testing::Combine(testing::ValuesIn(FAILURE_CASES), testing::Values(1u, 2u, 3u, 8u)),
    [](const testing::TestParamInfo<std::tuple<FailureCase, unsigned>>& param) {
        return std::string(std::get<0>(param.param).name) + "_" +
               std::to_string(std::get<1>(param.param));
    });

// The second pass meets other glyphs than the first read: other raw bytes
// of the same packed-stream form, which only the digest tells, or a glyph
// the transform refuses now.
TEST_P(Engine, TellsWhereTheSecondPassMeetsOtherGlyphs) {
    for (const bool refused : {false, true}) {
        EngineRun run;
        PackingEngine engine(GRID, GetParam(), nullptr);
        tarven::core::CountedGlyphs counted;
        ASSERT_FALSE(engine.count(uneven_bounds(), run.hooks, counted));
        tarven::core::ByteCounts counts{};
        std::copy(std::begin(counted.counts), std::end(counted.counts), counts.begin());
        const tarven::core::CodingTable table =
            tarven::core::build_coding_table(counts, counted.digest.checksum);
        tarven::core::CodeTable code;
        ASSERT_FALSE(code.set_tree(table.data()));
        if (refused) {
            spoil(run, 140);
        } else {
            run.glyphs[140].push_back(0x12); // behind END_GLYPH: the form stays
        }
        run.hooks.changed = Error{tarven::core::ErrorKind::CANNOT_READ, "changed"};
        run.shown.clear();
        std::vector<std::uint32_t> sizes;
        const std::optional<Error> failure =
            engine.pack(uneven_bounds(), code, counted.digest, run.start, run.hooks, sizes);
        ASSERT_TRUE(failure) << refused;
        EXPECT_EQ(failure->message, refused ? "glyph 140" : "changed");
        EXPECT_EQ(run.shown_up_to(), refused ? 141 : GLYPHS);
    }
}

// A writer that takes bytes in any order, from several threads at once:
// every byte lands at its offset once, the same bytes as in file order; a
// fault of writing ends the run with that fault; nothing at or past a
// refused glyph is written.
TEST_P(Engine, PlacesEveryPieceOnceForAWriterThatTakesAnyOrder) {
    EngineRun alone;
    PackingEngine reference(GRID, 1, nullptr);
    tarven::core::CountedGlyphs counted;
    ASSERT_FALSE(reference.count({0, GLYPHS}, alone.hooks, counted));
    tarven::core::ByteCounts counts{};
    std::copy(std::begin(counted.counts), std::end(counted.counts), counts.begin());
    const tarven::core::CodingTable table =
        tarven::core::build_coding_table(counts, counted.digest.checksum);
    tarven::core::CodeTable code;
    ASSERT_FALSE(code.set_tree(table.data()));
    std::vector<std::uint32_t> expected_sizes;
    ASSERT_FALSE(reference.pack({0, GLYPHS}, code, counted.digest, alone.start, alone.hooks,
                                expected_sizes));
    const std::size_t before_refused =
        std::accumulate(expected_sizes.begin(), expected_sizes.begin() + 140, std::size_t{0});

    struct Case {
        bool refused;         // glyph 140 refused in the second pass
        std::size_t fault_at; // a write over this byte fails
        const char* message;  // of the failure, or nullptr
    };
    const std::size_t never = alone.written.size();
    for (const Case& c : {Case{false, never, nullptr}, Case{false, never / 2, "full"},
                          Case{false, 0, "full"}, Case{true, never, "glyph 140"}}) {
        EngineRun run;
        if (c.refused) {
            spoil(run, 140);
        }
        std::mutex mutex;
        Bytes placed(alone.written.size(), 0);
        std::vector<int> times(alone.written.size(), 0);
        run.hooks.write_anywhere = true;
        run.hooks.write = [&](std::uint64_t offset, const std::uint8_t* bytes,
                              std::size_t count) -> std::optional<Error> {
            std::lock_guard<std::mutex> lock(mutex);
            const auto at = static_cast<std::size_t>(offset - run.start);
            if (at + count > placed.size()) {
                return Error{tarven::core::ErrorKind::CANNOT_WRITE, "past the end"};
            }
            if (c.fault_at >= at && c.fault_at < at + count) {
                return Error{tarven::core::ErrorKind::CANNOT_WRITE, "full"};
            }
            std::copy(bytes, bytes + count, placed.begin() + static_cast<std::ptrdiff_t>(at));
            for (std::size_t i = at; i < at + count; ++i) {
                ++times[i];
            }
            return std::nullopt;
        };
        PackingEngine engine(GRID, GetParam(), nullptr, 256);
        std::vector<std::uint32_t> sizes;
        const std::optional<Error> failure =
            engine.pack(uneven_bounds(), code, counted.digest, run.start, run.hooks, sizes);
        if (c.message == nullptr) {
            ASSERT_FALSE(failure) << failure->message;
            EXPECT_EQ(placed, alone.written);
            EXPECT_EQ(std::count(times.begin(), times.end(), 1),
                      static_cast<std::ptrdiff_t>(times.size()));
            EXPECT_EQ(sizes, expected_sizes);
            continue;
        }
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message, c.message);
        for (std::size_t i = 0; i < times.size(); ++i) {
            ASSERT_LE(times[i], 1) << i;
            ASSERT_TRUE(times[i] == 0 || placed[i] == alone.written[i]) << i;
            if (c.refused) {
                ASSERT_TRUE(i < before_refused || times[i] == 0) << i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, Engine, testing::Values(1u, 2u, 3u, 8u, 64u));

} // namespace
