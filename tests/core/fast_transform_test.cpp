// The format core's fast paths against plain forms written here. The
// CUBIC_OUTLINE transform, whose fast walk takes most codes without the
// general reader, against a plain walk of the drawing codes: random glyphs
// of 0 to 16384 bytes on random grids, and every failure at every code and
// every point of a glyph, near both ends among them. The form and the
// failure (message, module, line) must agree. Each glyph stands at the end
// of a heap block of its own length and the form goes to a block of the
// same length, so that AddressSanitizer sees a read or a write past either.
// The LINEAR_OUTLINE transform against a plain walk of the polylines, whole
// and cut short. An empty glyph in null buffers. The byte counter and the
// raw checksum against plain counts and sums. The CUBIC_OUTLINE_NEW scramble
// against its byte by byte meaning from every start. All of it again with
// the processor's features turned off, where the plain loops run.
#include "child.h"
#include "model.h"
#include "transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using tarven::CURVE_TO;
using tarven::END_GLYPH;
using tarven::LINE_TO;
using tarven::MARK;
using tarven::MOVE_TO;

constexpr int LONGEST_GLYPH = tarven::GLYPH_BUFFER_SIZE;

struct Outcome {
    Bytes form;
    std::string failure; // "message/module/line", empty when none

    bool operator==(const Outcome& other) const {
        return form == other.form && failure == other.failure;
    }
};

std::ostream& operator<<(std::ostream& os, const Outcome& outcome) {
    os << outcome.form.size() << " bytes";
    if (!outcome.failure.empty()) {
        os << ", failure " << outcome.failure;
    }
    return os;
}

std::string failure_text(const char* message, const char* module_name, int line) {
    return std::string(message) + "/" + module_name + "/" + std::to_string(line);
}

// A failure carries no form.
Outcome failed(const char* message, int line) {
    return Outcome{Bytes(), failure_text(message, "TARVEN", line)};
}

// The drawing codes one by one: a code byte, its points tested in order as
// they are read, each point made a difference from the one before it.
Outcome walk(int width, int height, const Bytes& glyph) {
    Outcome outcome;
    if (glyph.empty()) {
        return outcome;
    }
    outcome.form.reserve(glyph.size());
    std::size_t at = 0;
    int current_x = 0;
    int current_y = 0;
    for (;;) {
        if (at >= glyph.size()) {
            return failed("Error in the input data", 254);
        }
        const std::uint8_t code = glyph[at++];
        int points = 0;
        switch (code) {
        case MOVE_TO:
        case LINE_TO:
            points = 1;
            break;
        case CURVE_TO:
            points = 3;
            break;
        case MARK:
        case END_GLYPH:
            break;
        default:
            return failed("Error in the input data", 252);
        }
        outcome.form.push_back(code);
        for (int p = 0; p < points; ++p) {
            if (glyph.size() - at < 4) {
                return failed("Error in the input data", 254);
            }
            const int x = static_cast<std::int16_t>(glyph[at] | glyph[at + 1] << 8);
            const int y = static_cast<std::int16_t>(glyph[at + 2] | glyph[at + 3] << 8);
            at += 4;
            if (x < 0 || x >= width || y < 0 || y >= height) {
                return failed("Coordinates out of bounds", code == MOVE_TO ? 238 : 246);
            }
            if (code == MOVE_TO) {
                outcome.form.push_back(static_cast<std::uint8_t>(x));
                outcome.form.push_back(static_cast<std::uint8_t>(y));
            } else {
                outcome.form.push_back(static_cast<std::uint8_t>((x - current_x + width) % width));
                outcome.form.push_back(
                    static_cast<std::uint8_t>((y - current_y + height) % height));
            }
            current_x = x;
            current_y = y;
        }
        if (code == END_GLYPH) {
            return outcome;
        }
    }
}

Outcome by_core(int width, int height, const Bytes& glyph) {
    const std::size_t length = glyph.size();
    std::unique_ptr<std::uint8_t[]> raw(new std::uint8_t[length]);
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[length]);
    std::copy(glyph.begin(), glyph.end(), raw.get());
    int form_length = -1;
    const std::optional<tarven::core::Error> failure =
        tarven::core::transform_glyph({tarven::CUBIC_OUTLINE, width, height}, raw.get(),
                                      static_cast<int>(length), 0, out.get(), form_length);
    Outcome outcome;
    if (failure) {
        outcome.failure = failure_text(failure->report.message, failure->report.module_name,
                                       failure->report.line);
    } else {
        EXPECT_GE(form_length, 0);
        EXPECT_LE(static_cast<std::size_t>(form_length), length);
        outcome.form.assign(out.get(), out.get() + form_length);
    }
    EXPECT_TRUE(std::equal(glyph.begin(), glyph.end(), raw.get())) << "the raw bytes changed";
    return outcome;
}

// A glyph of drawing codes, where each code's bytes begin.
struct Glyph {
    Bytes bytes;
    std::vector<std::size_t> code_at;
};

// Mostly LINE_TO and CURVE_TO in a random mix, now and then MOVE_TO and
// MARK, points that wander in small steps or jump across the grid, and the
// grid's four edges among them. Starts with a MOVE_TO unless `line_first`;
// ends with END_GLYPH and, now and then, bytes behind it.
Glyph random_glyph(std::mt19937& rng, int width, int height, std::size_t size, bool line_first) {
    Glyph glyph;
    int x = static_cast<int>(rng() % static_cast<unsigned>(width));
    int y = static_cast<int>(rng() % static_cast<unsigned>(height));
    auto next = [&](int c, int size_of_axis) {
        switch (rng() % 8) {
        case 0:
            return 0;
        case 1:
            return size_of_axis - 1;
        case 2:
            return static_cast<int>(rng() % static_cast<unsigned>(size_of_axis));
        default:
            return std::min(std::max(c + static_cast<int>(rng() % 9) - 4, 0), size_of_axis - 1);
        }
    };
    auto add_code = [&](std::uint8_t code, int points) {
        glyph.code_at.push_back(glyph.bytes.size());
        glyph.bytes.push_back(code);
        for (int p = 0; p < points; ++p) {
            x = next(x, width);
            y = next(y, height);
            append_point(glyph.bytes, x, y);
        }
    };
    if (!line_first) {
        add_code(MOVE_TO, 1);
    }
    while (glyph.bytes.size() + 14 <= size) {
        const unsigned pick = rng() % 32;
        if (pick == 0) {
            add_code(MOVE_TO, 1);
        } else if (pick == 1) {
            add_code(MARK, 0);
        } else if (pick < 12) {
            add_code(CURVE_TO, 3);
        } else {
            add_code(LINE_TO, 1);
        }
    }
    add_code(END_GLYPH, 0);
    while (glyph.bytes.size() < size && rng() % 4 == 0) {
        glyph.bytes.push_back(static_cast<std::uint8_t>(rng()));
    }
    return glyph;
}

// Sizes from 0 to 16384, short ones and the longest among them.
std::size_t random_size(std::mt19937& rng) {
    switch (rng() % 6) {
    case 0:
        return rng() % 40;
    case 1:
        return LONGEST_GLYPH - rng() % 40;
    default:
        return rng() % (LONGEST_GLYPH + 1);
    }
}

int random_grid_size(std::mt19937& rng) {
    switch (rng() % 4) {
    case 0:
        return 1;
    case 1:
        return 256;
    default:
        return 1 + static_cast<int>(rng() % 256);
    }
}

void expect_same(int width, int height, const Bytes& glyph, const std::string& what) {
    const Outcome expected = walk(width, height, glyph);
    const Outcome actual = by_core(width, height, glyph);
    ASSERT_EQ(actual, expected) << what << ", grid " << width << "x" << height << ", "
                                << glyph.size() << " bytes";
}

TEST(CubicTransform, RandomGlyphsGiveTheFormOfThePlainWalk) {
    std::mt19937 rng(11);
    for (int round = 0; round < 300; ++round) {
        const int width = random_grid_size(rng);
        const int height = random_grid_size(rng);
        const Glyph glyph = random_glyph(rng, width, height, random_size(rng), round % 10 == 0);
        expect_same(width, height, glyph.bytes, "round " + std::to_string(round));
        if (!glyph.bytes.empty() && glyph.bytes[0] == MOVE_TO) {
            ASSERT_EQ(walk(width, height, glyph.bytes).form,
                      model::packed_stream(tarven::CUBIC_OUTLINE, width, height, glyph.bytes, 0))
                << "the plain walk and the model disagree";
        }
    }
}

// Off-grid values of one coordinate: below 0, at the size, far out.
std::vector<int> off_grid(int size) {
    return {-1, size, 0x7FFF, -0x8000};
}

// Every code of a glyph, in turn, holds a point off the grid (each point of
// it, x or y) or is replaced by a byte that is no drawing code.
TEST(CubicTransform, EveryFailureAtEveryCode) {
    std::mt19937 rng(12);
    for (int round = 0; round < 6; ++round) {
        const int width = random_grid_size(rng);
        const int height = random_grid_size(rng);
        const std::size_t size = round < 3 ? 400 + rng() % 200 : LONGEST_GLYPH - rng() % 30;
        const Glyph glyph = random_glyph(rng, width, height, size, false);
        const std::size_t codes = glyph.code_at.size();
        for (std::size_t c = 0; c < codes; ++c) {
            // The longest glyphs in full near their end, where the fast walk
            // hands over to the general reader, and in steps elsewhere.
            if (size > 1000 && c + 30 < codes && c % 97 != 0) {
                continue;
            }
            const std::size_t at = glyph.code_at[c];
            const std::uint8_t code = glyph.bytes[at];
            const int points = code == CURVE_TO ? 3 : code == MOVE_TO || code == LINE_TO ? 1 : 0;
            for (int p = 0; p < points; ++p) {
                for (int axis = 0; axis < 2; ++axis) {
                    for (int value : off_grid(axis == 0 ? width : height)) {
                        Bytes damaged = glyph.bytes;
                        const std::size_t coordinate = at + 1 + 4 * p + 2 * axis;
                        damaged[coordinate] = static_cast<std::uint8_t>(value);
                        damaged[coordinate + 1] = static_cast<std::uint8_t>(value >> 8);
                        expect_same(width, height, damaged,
                                    "code " + std::to_string(c) + " point " + std::to_string(p));
                    }
                }
            }
            for (std::uint8_t bad : {0x02, 0x04, 0x80, 0xFD}) {
                Bytes damaged = glyph.bytes;
                damaged[at] = bad;
                expect_same(width, height, damaged, "no code at code " + std::to_string(c));
            }
        }
    }
}

// A glyph cut short at every length: the END_GLYPH, or a code's points,
// lie past its end.
TEST(CubicTransform, EveryLengthOfAGlyphCutShort) {
    std::mt19937 rng(13);
    for (int round = 0; round < 4; ++round) {
        const int width = random_grid_size(rng);
        const int height = random_grid_size(rng);
        const Glyph glyph =
            random_glyph(rng, width, height, round < 2 ? 300 : LONGEST_GLYPH, false);
        for (std::size_t length = 0; length <= glyph.bytes.size(); ++length) {
            if (glyph.bytes.size() > 1000 && length > 40 && length + 40 < glyph.bytes.size() &&
                length % 97 != 0) {
                continue;
            }
            const Bytes cut(glyph.bytes.begin(), glyph.bytes.begin() + static_cast<long>(length));
            expect_same(width, height, cut, "cut at " + std::to_string(length));
        }
    }
}

// A LINE_TO or CURVE_TO before any MOVE_TO is a difference from (0, 0), and
// a MARK between two codes leaves the current point where it was.
TEST(CubicTransform, CurrentPointBeforeTheFirstMoveAndAcrossMarks) {
    std::mt19937 rng(14);
    for (int round = 0; round < 200; ++round) {
        const int width = random_grid_size(rng);
        const int height = random_grid_size(rng);
        Glyph glyph = random_glyph(rng, width, height, 60 + rng() % 200, true);
        expect_same(width, height, glyph.bytes, "line first, round " + std::to_string(round));
        Bytes marks;
        for (std::size_t at = 0; at < glyph.bytes.size(); ++at) {
            if (std::find(glyph.code_at.begin(), glyph.code_at.end(), at) != glyph.code_at.end()) {
                marks.insert(marks.end(), rng() % 3, MARK);
            }
            marks.push_back(glyph.bytes[at]);
        }
        expect_same(width, height, marks, "marks, round " + std::to_string(round));
    }
}

// ---- LINEAR_OUTLINE --------------------------------------------------------

// The polylines one by one: every whole point after a polyline's first
// becomes its difference from the point before it (the delta rule, whatever
// the coordinates); a count cut short, a count of 0 or below, a point cut in
// half and everything behind them stay as they are.
Bytes linear_walk(int width, int height, const Bytes& glyph) {
    Bytes out = glyph;
    auto difference = [](int c, int p, int size) {
        const int d = c - p;
        return static_cast<std::uint8_t>((d < 0 ? d + size : d) & 0xFF);
    };
    std::size_t at = 0;
    while (glyph.size() - at >= 2) {
        const int count = static_cast<std::int16_t>(glyph[at] | glyph[at + 1] << 8);
        at += 2;
        if (count <= 0) {
            break;
        }
        const std::size_t whole =
            std::min(static_cast<std::size_t>(count), (glyph.size() - at) / 2);
        for (std::size_t i = 1; i < whole; ++i) {
            const std::size_t point = at + 2 * i;
            out[point] = difference(glyph[point], glyph[point - 2], width);
            out[point + 1] = difference(glyph[point + 1], glyph[point - 1], height);
        }
        if (whole < static_cast<std::size_t>(count)) {
            break;
        }
        at += 2 * whole;
    }
    return out;
}

Bytes linear_by_core(int width, int height, const Bytes& glyph) {
    std::unique_ptr<std::uint8_t[]> raw(new std::uint8_t[glyph.size()]);
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[glyph.size()]);
    std::copy(glyph.begin(), glyph.end(), raw.get());
    int form_length = -1;
    const std::optional<tarven::core::Error> failure =
        tarven::core::transform_glyph({tarven::LINEAR_OUTLINE, width, height}, raw.get(),
                                      static_cast<int>(glyph.size()), 0, out.get(), form_length);
    EXPECT_FALSE(failure);
    EXPECT_EQ(form_length, static_cast<int>(glyph.size()));
    return Bytes(out.get(), out.get() + glyph.size());
}

// Polylines of 1 to 40 points, now and then one of thousands, coordinates on
// and off the grid, a terminator (or a negative count) and bytes behind it;
// each glyph whole and cut short at many lengths, both ends among them.
TEST(LinearTransform, RandomGlyphsWholeAndCutShort) {
    std::mt19937 rng(16);
    for (int round = 0; round < 60; ++round) {
        const int width = random_grid_size(rng);
        const int height = random_grid_size(rng);
        const std::size_t size = round % 4 == 0 ? LONGEST_GLYPH : rng() % 2000;
        Bytes glyph;
        // Whole polylines while they fit before `up_to`.
        auto add_polylines = [&](std::size_t up_to) {
            while (glyph.size() + 4 <= up_to) {
                const int most = static_cast<int>((up_to - glyph.size() - 2) / 2);
                const int count = std::min(rng() % 50 == 0 ? 1000 + static_cast<int>(rng() % 3000)
                                                           : 1 + static_cast<int>(rng() % 40),
                                           most);
                append_u16(glyph, static_cast<std::uint16_t>(count));
                for (int i = 0; i < 2 * count; ++i) {
                    glyph.push_back(static_cast<std::uint8_t>(rng() % 8 == 0 ? rng() : rng() % 64));
                }
            }
        };
        add_polylines(size - std::min<std::size_t>(size, 2 + rng() % 300));
        append_u16(glyph, rng() % 3 == 0 ? static_cast<std::uint16_t>(0x8000 + rng() % 0x8000) : 0);
        // Behind the end: what would read as polylines, or random bytes.
        if (rng() % 2 == 0) {
            add_polylines(std::min<std::size_t>(glyph.size() + rng() % 200, size));
        }
        while (glyph.size() < size && rng() % 3 == 0) {
            glyph.push_back(static_cast<std::uint8_t>(rng()));
        }
        ASSERT_LE(glyph.size(), static_cast<std::size_t>(LONGEST_GLYPH));
        for (std::size_t length = 0; length <= glyph.size(); ++length) {
            if (length > 40 && length + 40 < glyph.size() && length % 53 != 0) {
                continue;
            }
            const Bytes cut(glyph.begin(), glyph.begin() + static_cast<long>(length));
            ASSERT_EQ(linear_by_core(width, height, cut), linear_walk(width, height, cut))
                << "round " << round << ", " << length << " of " << glyph.size() << " bytes";
        }
    }
}

// ---- CUBIC_OUTLINE_NEW ---------------------------------------------------

// Byte i of the glyph of `index`: counter_a = (index - i) mod 17 and
// counter_b = (index + i) mod 19.
std::uint8_t scrambled(std::uint8_t b, int index, std::size_t i) {
    const int a = static_cast<int>(((index - static_cast<long>(i)) % tarven::SCRAMBLE_TABLE_A_SIZE +
                                    tarven::SCRAMBLE_TABLE_A_SIZE) %
                                   tarven::SCRAMBLE_TABLE_A_SIZE);
    const int c = static_cast<int>((index + static_cast<long>(i)) % tarven::SCRAMBLE_TABLE_B_SIZE);
    const auto v = static_cast<std::uint8_t>((b - c) ^ tarven::scramble_table_a[a] ^
                                             tarven::scramble_table_b[c]);
    return static_cast<std::uint8_t>(v + a);
}

// Glyphs of random bytes of every length up to 64, around the scramble's
// period and up to the longest, for glyph indexes that start at every
// position of the period.
TEST(ScrambleTransform, RandomGlyphsFromEveryStart) {
    std::mt19937 rng(21);
    constexpr int PERIOD = tarven::SCRAMBLE_TABLE_A_SIZE * tarven::SCRAMBLE_TABLE_B_SIZE;
    for (int index = 0; index < 32767; index += index < 2 * PERIOD ? 1 : 997) {
        const std::size_t length = index < 65            ? static_cast<std::size_t>(index)
                                   : index < PERIOD + 20 ? PERIOD - 20 + rng() % 40
                                   : index % 5 == 0      ? LONGEST_GLYPH - rng() % 20
                                                         : rng() % (LONGEST_GLYPH + 1);
        Bytes glyph(length);
        for (std::uint8_t& b : glyph) {
            b = static_cast<std::uint8_t>(rng());
        }
        Bytes expected(length);
        for (std::size_t i = 0; i < length; ++i) {
            expected[i] = scrambled(glyph[i], index, i);
        }
        std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[length]);
        int form_length = -1;
        ASSERT_FALSE(tarven::core::transform_glyph({tarven::CUBIC_OUTLINE_NEW, 64, 48},
                                                   glyph.data(), static_cast<int>(length), index,
                                                   out.get(), form_length));
        ASSERT_EQ(form_length, static_cast<int>(length));
        ASSERT_EQ(Bytes(out.get(), out.get() + length), expected)
            << "glyph " << index << " of " << length << " bytes";
    }
}

// ---- Counting and the raw checksum ---------------------------------------

// An empty glyph, as callers hold it in an empty buffer: null pointers for
// both the glyph and the form, of every type, alone and with counting.
TEST(EmptyGlyph, NullBuffersGiveAnEmptyFormOfEveryType) {
    const auto counter = std::make_unique<tarven::core::ByteCounter>();
    for (tarven::FontType type :
         {tarven::LINEAR_OUTLINE, tarven::CUBIC_OUTLINE, tarven::CUBIC_OUTLINE_NEW}) {
        const tarven::core::Grid grid{type, 64, 48};
        int form_length = -1;
        EXPECT_FALSE(tarven::core::transform_glyph(grid, nullptr, 0, 5, nullptr, form_length))
            << type;
        EXPECT_EQ(form_length, 0) << type;
        std::uint32_t raw_checksum = 7;
        form_length = -1;
        EXPECT_FALSE(tarven::core::transform_and_count(grid, nullptr, 0, 5, nullptr, form_length,
                                                       *counter, raw_checksum))
            << type;
        EXPECT_EQ(form_length, 0) << type;
        EXPECT_EQ(raw_checksum, 7u) << type;
    }
    std::vector<std::uint32_t> counts(tarven::SYMBOL_COUNT, 1);
    counter->total(counts.data());
    EXPECT_EQ(counts, std::vector<std::uint32_t>(tarven::SYMBOL_COUNT, 0));
}

// Byte counts and sums over pieces of every length from 0 to 16384, at
// every alignment, of bytes spread evenly, of few values and of long runs;
// counted in pairs over two tables or one, and one by one.
TEST(ByteCounting, CountsAndSumsEveryPiece) {
    struct Layout {
        bool in_pairs;
        int pair_tables;
        const char* name;
    };
    for (const Layout layout : {Layout{true, 2, "in pairs"}, Layout{true, 1, "in one pair table"},
                                Layout{false, 2, "one by one"}}) {
        const bool in_pairs = layout.in_pairs;
        std::mt19937 rng(15);
        tarven::core::ByteCounter counter(in_pairs, layout.pair_tables);
        ASSERT_EQ(counter.in_pairs(), in_pairs);
        std::vector<std::uint32_t> expected(tarven::SYMBOL_COUNT, 0);
        Bytes data(LONGEST_GLYPH + 64);
        for (int round = 0; round < 300; ++round) {
            const unsigned kind = rng() % 3;
            for (std::size_t i = 0; i < data.size(); ++i) {
                data[i] = static_cast<std::uint8_t>(kind == 0   ? rng()
                                                    : kind == 1 ? 0xFE + rng() % 5
                                                                : (i / (1 + rng() % 64)) & 1);
            }
            const std::size_t start = rng() % 64;
            const std::size_t length = round < 20 ? static_cast<std::size_t>(round)
                                       : round < 40
                                           ? LONGEST_GLYPH - static_cast<std::size_t>(round - 20)
                                           : rng() % (LONGEST_GLYPH + 1);
            std::uint32_t sum = 0;
            for (std::size_t i = start; i < start + length; ++i) {
                ++expected[data[i]];
                sum += data[i];
            }
            counter.add(data.data() + start, length);
            ASSERT_EQ(tarven::core::byte_sum(data.data() + start, length), sum)
                << length << " bytes from " << start;
        }
        std::vector<std::uint32_t> counts(tarven::SYMBOL_COUNT, 0);
        counter.total(counts.data());
        EXPECT_EQ(counts, expected) << layout.name;
        counter.clear();
        counter.total(counts.data());
        EXPECT_EQ(counts, std::vector<std::uint32_t>(tarven::SYMBOL_COUNT, 0));
    }
}

// The tests above once more in this program run again with the processor's
// features turned off: the plain loops give the same forms, counts and sums.
TEST(CpuFeatures, PlainLoopsGiveTheSameForms) {
    const ChildResult result = run_program_prepared(
        {"/proc/self/exe", "--gtest_filter=CubicTransform.*:LinearTransform.*:ScrambleTransform.*:"
                           "EmptyGlyph.*:ByteCounting.*"},
        "", "", [] { setenv("TARVEN_DISABLE_CPU_FEATURES", "all", 1); });
    EXPECT_EQ(result.exit_status, 0) << result.out;
    EXPECT_NE(result.out.find("[  PASSED  ]"), std::string::npos) << result.out;
}

} // namespace
