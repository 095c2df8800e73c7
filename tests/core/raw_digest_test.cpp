// The raw digest that the packer's two phases compare: equal to its
// definition on every path the processor offers, additive over ranges of
// glyphs, and changed by every small change of the bytes; and the processor
// features that the environment turns off.
#include "child.h"
#include "cpu.h"
#include "digest_model.h"
#include "raw_digest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using tarven::core::RawDigest;

constexpr std::size_t LONGEST_GLYPH = 16384;

void expect_model(const RawDigest& digest, const model::Digest& expected, const std::string& what) {
    EXPECT_EQ(digest.checksum, expected.checksum) << what;
    for (std::size_t j = 0; j < 4; ++j) {
        EXPECT_EQ(digest.lanes[j], expected.lanes[j]) << what << ", lane " << j;
    }
}

// Glyphs of every length up to 64 and around the longest, at every
// alignment, of random bytes, of few values and of long runs, one digest
// over all of them.
TEST(RawDigest, EqualsItsDefinition) {
    std::mt19937 rng(18);
    Bytes data(LONGEST_GLYPH + 64);
    RawDigest digest;
    model::Digest expected;
    for (int round = 0; round < 400; ++round) {
        const unsigned kind = rng() % 3;
        for (std::size_t i = 0; i < data.size(); ++i) {
            data[i] = static_cast<std::uint8_t>(kind == 0   ? rng()
                                                : kind == 1 ? 0xFE + rng() % 5
                                                            : (i / (1 + rng() % 64)) & 0xFF);
        }
        const std::size_t start = rng() % 64;
        const std::size_t length = round < 65 ? static_cast<std::size_t>(round)
                                   : round < 100
                                       ? LONGEST_GLYPH - static_cast<std::size_t>(round - 65)
                                       : rng() % (LONGEST_GLYPH + 1);
        const int index = static_cast<int>(rng() % 32767);
        digest.add_glyph(data.data() + start, length, index);
        model::digest_glyph(expected,
                            Bytes(data.begin() + static_cast<long>(start),
                                  data.begin() + static_cast<long>(start + length)),
                            index);
        expect_model(digest, expected,
                     std::to_string(length) + " bytes from " + std::to_string(start) + ", glyph " +
                         std::to_string(index));
        if (HasFailure()) {
            return;
        }
    }
    RawDigest empty;
    empty.add_glyph(nullptr, 0, 0);
    model::Digest empty_expected;
    model::digest_glyph(empty_expected, {}, 0);
    expect_model(empty, empty_expected, "an empty glyph without bytes");
}

// Ranges of glyphs digested apart and added, in either order, give the
// digest of all of them.
TEST(RawDigest, RangesAddUp) {
    std::mt19937 rng(3);
    std::vector<Bytes> glyphs(50);
    for (Bytes& glyph : glyphs) {
        glyph.resize(rng() % 3000);
        for (std::uint8_t& b : glyph) {
            b = static_cast<std::uint8_t>(rng());
        }
    }
    RawDigest whole;
    for (std::size_t k = 0; k < glyphs.size(); ++k) {
        whole.add_glyph(glyphs[k].data(), glyphs[k].size(), static_cast<int>(k));
    }
    for (std::size_t cut : {0u, 1u, 17u, 49u, 50u}) {
        RawDigest first;
        RawDigest second;
        for (std::size_t k = 0; k < glyphs.size(); ++k) {
            (k < cut ? first : second)
                .add_glyph(glyphs[k].data(), glyphs[k].size(), static_cast<int>(k));
        }
        RawDigest added = second;
        added.add(first);
        EXPECT_EQ(added, whole) << "cut at " << cut;
        EXPECT_EQ(added.hash(), whole.hash()) << "cut at " << cut;
    }
}

std::uint64_t hash_of(const std::vector<Bytes>& glyphs) {
    RawDigest digest;
    for (std::size_t k = 0; k < glyphs.size(); ++k) {
        digest.add_glyph(glyphs[k].data(), glyphs[k].size(), static_cast<int>(k));
    }
    return digest.hash();
}

// Every flip of one bit, every swap of two neighbouring bytes that differ
// and of two words, every glyph swapped with another of its length and every
// byte moved from one glyph to the next gives another hash; so do the swaps
// that keep the checksum, of which the packer's phases knew nothing before.
TEST(RawDigest, SeesEverySmallChange) {
    std::mt19937 rng(7);
    std::vector<Bytes> glyphs(4, Bytes(300));
    for (Bytes& glyph : glyphs) {
        for (std::uint8_t& b : glyph) {
            b = static_cast<std::uint8_t>(rng() % 4); // few values: many equal sums
        }
    }
    const std::uint64_t original = hash_of(glyphs);
    std::set<std::uint64_t> seen = {original};
    std::size_t changes = 0;
    const auto changed = [&](const std::vector<Bytes>& other, const std::string& what) {
        ++changes;
        EXPECT_NE(hash_of(other), original) << what;
        seen.insert(hash_of(other));
    };
    for (std::size_t i = 0; i < 300; ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            std::vector<Bytes> other = glyphs;
            other[1][i] ^= static_cast<std::uint8_t>(1u << bit);
            changed(other, "bit " + std::to_string(bit) + " of byte " + std::to_string(i));
        }
        if (i + 1 < 300 && glyphs[2][i] != glyphs[2][i + 1]) {
            std::vector<Bytes> other = glyphs;
            std::swap(other[2][i], other[2][i + 1]);
            changed(other, "bytes " + std::to_string(i) + " and " + std::to_string(i + 1));
        }
        if (i + 8 < 300 && glyphs[0][i] != glyphs[0][i + 8]) {
            std::vector<Bytes> other = glyphs;
            std::swap(other[0][i], other[0][i + 8]);
            changed(other, "bytes " + std::to_string(i) + " and " + std::to_string(i + 8));
        }
        if (i + 32 < 300 && glyphs[3][i] != glyphs[3][i + 32]) {
            std::vector<Bytes> other = glyphs;
            std::swap(other[3][i], other[3][i + 32]);
            changed(other, "bytes " + std::to_string(i) + " and " + std::to_string(i + 32));
        }
    }
    for (std::size_t k = 0; k + 1 < glyphs.size(); ++k) {
        std::vector<Bytes> other = glyphs;
        std::swap(other[k], other[k + 1]);
        changed(other, "glyphs " + std::to_string(k) + " and " + std::to_string(k + 1));
        other = glyphs;
        other[k + 1].insert(other[k + 1].begin(), other[k].back());
        other[k].pop_back();
        changed(other, "the last byte of glyph " + std::to_string(k) + " moved to the next");
    }
    // No two of the changes collide either.
    EXPECT_EQ(seen.size(), changes + 1);
}

// The processor features used, as the program of this test reports them.
TEST(CpuFeatures, Used) {
    std::printf("features used: %s\n", tarven::core::cpu_features_used().c_str());
}

// Each path chosen as the environment says, in this test program run again
// with features turned off: the digest equal to its definition on it too.
TEST(CpuFeatures, TurnedOffByTheEnvironment) {
    const auto run_with = [](const char* off) {
        return run_program_prepared(
            {"/proc/self/exe", "--gtest_filter=RawDigest.EqualsItsDefinition:CpuFeatures.Used"}, "",
            "", [off] {
                if (off == nullptr) {
                    unsetenv("TARVEN_DISABLE_CPU_FEATURES");
                } else {
                    setenv("TARVEN_DISABLE_CPU_FEATURES", off, 1);
                }
            });
    };
    const ChildResult plain_run = run_with(nullptr);
    ASSERT_EQ(plain_run.exit_status, 0) << plain_run.out;
    const std::string all = plain_run.out;
    const auto without = [&all](const std::string& dropped) {
        std::string used;
        for (const char* feature : {"bmi2", "avx2", "sse2"}) {
            if (all.find(feature) != std::string::npos &&
                dropped.find(feature) == std::string::npos) {
                used += (used.empty() ? "" : " ") + std::string(feature);
            }
        }
        return used.empty() ? std::string("none") : used;
    };
    for (const char* off : {"all", "bmi2,avx2", "avx2", "sse2 bmi2", ""}) {
        const ChildResult result = run_with(off);
        EXPECT_EQ(result.exit_status, 0) << off << "\n" << result.out;
        const std::string used = std::string(off) == "all" ? "none" : without(off);
        EXPECT_NE(result.out.find("features used: " + used + "\n"), std::string::npos)
            << off << "\n"
            << result.out;
    }
}

} // namespace
