// TARVEN: the glyph stream transforms of the three font types, called
// directly with the run state set as the driver sets it from the header.
#include "child.h"
#include "font_builder.h"
#include "tarven.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define TRANSFORM_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRANSFORM_TEST_ASAN 1
#endif
#endif

#if defined(TRANSFORM_TEST_ASAN)
#include <sanitizer/asan_interface.h>
#define POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define POISON(address, size) ((void)(address), (void)(size))
#define UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace {

using tarven::CUBIC_OUTLINE;
using tarven::CUBIC_OUTLINE_NEW;
using tarven::FontType;
using tarven::LINEAR_OUTLINE;

constexpr int BUFFER = tarven::GLYPH_BUFFER_SIZE;
constexpr std::uint8_t UNTOUCHED = 0xA5;

struct Grid {
    FontType type;
    int width;
    int height;
};

constexpr Grid LINEAR = {LINEAR_OUTLINE, 64, 48};
constexpr Grid CUBIC = {CUBIC_OUTLINE, 64, 48};
constexpr Grid NEW_FORMAT = {CUBIC_OUTLINE_NEW, 64, 48};

// "03 00 0A" -> {0x03, 0x00, 0x0A}
Bytes hex(const std::string& text) {
    Bytes bytes;
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
    }
    return bytes;
}

std::string show(const Bytes& bytes) {
    std::string text;
    char piece[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(piece, sizeof piece, "%02X ", b);
        text += piece;
    }
    return text;
}

// A CUBIC_OUTLINE stream, code by code.
class Cubic {
  public:
    Cubic& move(int x, int y) { return code(tarven::MOVE_TO).point(x, y); }
    Cubic& line(int x, int y) { return code(tarven::LINE_TO).point(x, y); }
    Cubic& curve(int x1, int y1, int x2, int y2, int x3, int y3) {
        return code(tarven::CURVE_TO).point(x1, y1).point(x2, y2).point(x3, y3);
    }
    Cubic& mark() { return code(tarven::MARK); }
    Cubic& end() { return code(tarven::END_GLYPH); }
    Cubic& code(std::uint8_t value) {
        bytes_.push_back(value);
        return *this;
    }
    Cubic& point(int x, int y) {
        append_point(bytes_, x, y);
        return *this;
    }
    Cubic& raw(const Bytes& more) {
        bytes_.insert(bytes_.end(), more.begin(), more.end());
        return *this;
    }
    operator Bytes() const { return bytes_; }

  private:
    Bytes bytes_;
};

// Calls transform_glyph the way a phase does. The glyph stands at the very
// end of a heap block of exactly its length, and the output buffer is a heap
// block of 16384 bytes whose part behind the glyph's length is poisoned
// under AddressSanitizer: nothing may be read or written there. Returns the
// packed-stream form; checks that the raw bytes were left as they were and
// that nothing behind the glyph's length was written.
Bytes transform(const Grid& grid, const Bytes& glyph, int glyph_index) {
    tarven::font_type = grid.type;
    tarven::width = static_cast<std::int16_t>(grid.width);
    tarven::height = static_cast<std::int16_t>(grid.height);

    const std::size_t length = glyph.size();
    std::unique_ptr<std::uint8_t[]> raw(new std::uint8_t[length]);
    if (length != 0) {
        std::memcpy(raw.get(), glyph.data(), length);
    }
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[BUFFER]);
    std::memset(out.get(), UNTOUCHED, BUFFER);

    POISON(out.get() + length, BUFFER - length);
    int result = tarven::transform_glyph(static_cast<std::int16_t>(length), raw.get(), out.get(),
                                         static_cast<std::int16_t>(glyph_index));
    UNPOISON(out.get() + length, BUFFER - length);

    EXPECT_EQ(Bytes(raw.get(), raw.get() + length), glyph) << "the raw bytes were changed";
    EXPECT_GE(result, 0);
    EXPECT_LE(static_cast<std::size_t>(result), length);
    for (std::size_t i = length; i < BUFFER; ++i) {
        if (out[i] != UNTOUCHED) {
            ADD_FAILURE() << "output byte " << i << " behind the glyph's length was written";
            break;
        }
    }
    if (result < 0 || static_cast<std::size_t>(result) > length) {
        return Bytes();
    }
    return Bytes(out.get(), out.get() + result);
}

// ---- Tables of glyphs and their packed-stream forms -----------------------

struct Case {
    const char* name;
    Grid grid;
    Bytes in;
    Bytes out;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class TransformCase : public testing::TestWithParam<Case> {};

TEST_P(TransformCase, GivesThePackedStreamForm) {
    const Case& c = GetParam();
    EXPECT_EQ(show(transform(c.grid, c.in, 0)), show(c.out));
    // The result depends on nothing but the glyph and the run state: other
    // glyph indexes and a second call give the same bytes.
    EXPECT_EQ(show(transform(c.grid, c.in, 323)), show(c.out));
    EXPECT_EQ(show(transform(c.grid, c.in, 0)), show(c.out));
}

std::string case_name(const testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// Worked out by hand from the delta rule: d = c - p as signed 16 bits, plus
// the grid size when negative, low 8 bits written.
const Case LINEAR_CASES[] = {
    {"WorkedExample", LINEAR, hex("03 00 0A 14 1E 05 04 28 02 00 32 2F 00 00 00 00"),
     hex("03 00 0A 14 14 21 26 23 02 00 32 2F 0E 01 00 00")},
    {"TerminatorAlone", LINEAR, hex("00 00"), hex("00 00")},
    {"OnePointPolylinesStayAbsolute", LINEAR, hex("01 00 3F 2F 01 00 05 06 00 00"),
     hex("01 00 3F 2F 01 00 05 06 00 00")},
    {"EqualPointsGiveZero", LINEAR, hex("03 00 0A 14 0A 14 0A 14 00 00"),
     hex("03 00 0A 14 00 00 00 00 00 00")},
    {"Grid256IsPlainModulo256",
     {LINEAR_OUTLINE, 256, 256},
     hex("03 00 10 F0 05 FF FF 00 00 00"),
     hex("03 00 10 F0 F5 0F FA 01 00 00")},
    {"Grid1OnGridIsZero",
     {LINEAR_OUTLINE, 1, 1},
     hex("03 00 00 00 00 00 00 00 00 00"),
     hex("03 00 00 00 00 00 00 00 00 00")},
    // Never compared with the grid: 3 after 5 on a grid of 1 is -2 + 1.
    {"Grid1OffGridKeepsLow8Bits",
     {LINEAR_OUTLINE, 1, 1},
     hex("02 00 05 05 03 07 00 00"),
     hex("02 00 05 05 FF 02 00 00")},
    // 10 after 200 on 64: -190 + 64 = -126, low byte 82; 200 after 10: BE.
    {"OffGridCoordinatesGoThroughTheRule", LINEAR, hex("02 00 C8 0A 0A C8 00 00"),
     hex("02 00 C8 0A 82 BE 00 00")},
    // Behind the terminator stands what would parse as more polylines.
    {"BytesBehindTheTerminatorAreKept", LINEAR,
     hex("02 00 0A 14 1E 05 00 00 00 00 02 00 0A 14 1E 05 AB"),
     hex("02 00 0A 14 14 21 00 00 00 00 02 00 0A 14 1E 05 AB")},
    // Glyphs that do not fit their length: everything wholly inside is
    // converted, the rest stays as copied, the result is the length.
    {"Empty", LINEAR, Bytes(), Bytes()},
    {"OneByte", LINEAR, hex("05"), hex("05")},
    {"CountCutShort", LINEAR, hex("02 00 0A 14 1E 05 01"), hex("02 00 0A 14 14 21 01")},
    {"NoTerminator", LINEAR, hex("02 00 0A 14 1E 05"), hex("02 00 0A 14 14 21")},
    {"CountWithoutPoints", LINEAR, hex("01 00"), hex("01 00")},
    {"FirstPointCutShort", LINEAR, hex("01 00 0A"), hex("01 00 0A")},
    {"PointCutShort", LINEAR, hex("05 00 0A 14 1E 05 04"), hex("05 00 0A 14 14 21 04")},
    {"CountBeyondTheEnd", LINEAR, hex("FF 7F 0A 14 1E 05 04 28"), hex("FF 7F 0A 14 14 21 26 23")},
    {"NegativeCountStops", LINEAR, hex("02 00 0A 14 1E 05 FF FF 0A 14 1E 05 00 00"),
     hex("02 00 0A 14 14 21 FF FF 0A 14 1E 05 00 00")},
    {"MostNegativeCountStops", LINEAR, hex("00 80 0A 14 1E 05 00 00"),
     hex("00 80 0A 14 1E 05 00 00")},
};
INSTANTIATE_TEST_SUITE_P(Linear, TransformCase, testing::ValuesIn(LINEAR_CASES), case_name);

const Case CUBIC_CASES[] = {
    {"WorkedExample", CUBIC,
     hex("00 0A 00 14 00 01 1E 00 05 00 03 28 00 0A 00 3C 00 1E 00 05 00 2F 00 FE FF"),
     hex("00 0A 14 01 14 21 03 0A 05 14 14 09 11 FE FF")},
    {"MoveToOriginThenEnd", CUBIC, hex("00 00 00 00 00 FF"), hex("00 00 00 FF")},
    {"EndAlone", CUBIC, hex("FF"), hex("FF")},
    {"MarksOnly", CUBIC, hex("FE FE FF"), hex("FE FE FF")},
    {"BytesBehindEndAreDropped", CUBIC, Cubic().move(1, 2).end().raw(hex("01 05 00 06 00 FF 02")),
     hex("00 01 02 FF")},
    {"MarkLeavesTheCurrentPoint", CUBIC, Cubic().move(10, 20).line(30, 5).mark().line(31, 6).end(),
     hex("00 0A 14 01 14 21 FE 01 01 01 FF")},
    {"SecondMoveToIsAbsolute", CUBIC,
     Cubic().move(10, 20).line(30, 5).move(50, 40).line(0, 0).end(),
     hex("00 0A 14 01 14 21 00 32 28 01 0E 08 FF")},
    {"LastGridPositionsPass", CUBIC,
     Cubic().move(63, 47).line(0, 0).curve(63, 47, 0, 47, 63, 0).end(),
     hex("00 3F 2F 01 01 01 03 3F 2F 01 00 3F 01 FF")},
    {"Grid256",
     {CUBIC_OUTLINE, 256, 256},
     Cubic().move(255, 0).line(0, 255).curve(255, 255, 0, 0, 128, 1).end(),
     hex("00 FF 00 01 01 FF 03 FF 00 01 01 80 01 FF")},
    {"Grid1",
     {CUBIC_OUTLINE, 1, 1},
     Cubic().move(0, 0).line(0, 0).curve(0, 0, 0, 0, 0, 0).end(),
     hex("00 00 00 01 00 00 03 00 00 00 00 00 00 FF")},
    // Before the first MOVE_TO the current point is (0, 0).
    {"LineToBeforeMoveToStartsAtOrigin", CUBIC, Cubic().line(5, 7).end(), hex("01 05 07 FF")},
    {"CurveToBeforeMoveToStartsAtOrigin", CUBIC, Cubic().curve(5, 7, 1, 1, 2, 3).line(0, 0).end(),
     hex("03 05 07 3C 2A 01 02 01 3E 2D FF")},
    // An empty code slot.
    {"Empty", CUBIC, Bytes(), Bytes()},
};
INSTANTIATE_TEST_SUITE_P(Cubic, TransformCase, testing::ValuesIn(CUBIC_CASES), case_name);

// ---- CUBIC_OUTLINE failures -----------------------------------------------

struct FailureCase {
    const char* name;
    Grid grid;
    Bytes in;
    const char* message;
    int line;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class TransformFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(TransformFailure, StopsTheRunWithItsReport) {
    const FailureCase& c = GetParam();
    ChildResult child = run_in_child([&] { transform(c.grid, c.in, 0); });
    EXPECT_EQ(child.out, "\n" + std::string(c.message) +
                             "\n\nFile=\"TARVEN\", Line=" + std::to_string(c.line) + "\n");
    EXPECT_EQ(child.signal, 0);
    EXPECT_EQ(child.exit_status, 1);
}

std::string failure_name(const testing::TestParamInfo<FailureCase>& info) {
    return info.param.name;
}

constexpr const char* OUT_OF_BOUNDS = "Coordinates out of bounds";
constexpr const char* BAD_DATA = "Error in the input data";

const FailureCase FAILURE_CASES[] = {
    {"MoveToXAtWidth", CUBIC, Cubic().move(64, 0).end(), OUT_OF_BOUNDS, 238},
    {"MoveToXMinusOne", CUBIC, Cubic().move(-1, 0).end(), OUT_OF_BOUNDS, 238},
    {"MoveToYAtHeight", CUBIC, Cubic().move(0, 48).end(), OUT_OF_BOUNDS, 238},
    {"MoveToYMinusOne", CUBIC, Cubic().move(0, -1).end(), OUT_OF_BOUNDS, 238},
    {"MoveToMostNegativeX", CUBIC, Cubic().move(-32768, 0).end(), OUT_OF_BOUNDS, 238},
    {"SecondMoveToOffGrid", CUBIC, Cubic().move(1, 1).line(2, 2).move(64, 1).end(), OUT_OF_BOUNDS,
     238},
    {"MoveToGrid1", {CUBIC_OUTLINE, 1, 1}, Cubic().move(1, 0).end(), OUT_OF_BOUNDS, 238},
    {"MoveToGrid256", {CUBIC_OUTLINE, 256, 256}, Cubic().move(0, 256).end(), OUT_OF_BOUNDS, 238},
    {"LineToXAtWidth", CUBIC, Cubic().move(1, 1).line(64, 0).end(), OUT_OF_BOUNDS, 246},
    {"LineToXMinusOne", CUBIC, Cubic().move(1, 1).line(-1, 0).end(), OUT_OF_BOUNDS, 246},
    {"LineToYAtHeight", CUBIC, Cubic().move(1, 1).line(0, 48).end(), OUT_OF_BOUNDS, 246},
    {"LineToYMinusOne", CUBIC, Cubic().move(1, 1).line(0, -1).end(), OUT_OF_BOUNDS, 246},
    {"LineToBeforeMoveToOffGrid", CUBIC, Cubic().line(64, 0).end(), OUT_OF_BOUNDS, 246},
    {"CurveToFirstPoint", CUBIC, Cubic().move(1, 1).curve(-1, 0, 1, 1, 2, 2).end(), OUT_OF_BOUNDS,
     246},
    {"CurveToSecondPoint", CUBIC, Cubic().move(1, 1).curve(1, 1, 64, 0, 2, 2).end(), OUT_OF_BOUNDS,
     246},
    {"CurveToThirdPoint", CUBIC, Cubic().move(1, 1).curve(1, 1, 2, 2, 3, 48).end(), OUT_OF_BOUNDS,
     246},
    {"LineToGrid1", {CUBIC_OUTLINE, 1, 1}, Cubic().move(0, 0).line(0, 1).end(), OUT_OF_BOUNDS, 246},
    {"CurveToGrid256",
     {CUBIC_OUTLINE, 256, 256},
     Cubic().move(0, 0).curve(0, 0, 256, 0, 0, 0).end(),
     OUT_OF_BOUNDS,
     246},
    {"Code02", CUBIC, Cubic().code(0x02).point(1, 1).point(2, 2).end(), BAD_DATA, 252},
    {"Code02AfterMoveTo", CUBIC, Cubic().move(1, 1).code(0x02).point(1, 1).point(2, 2).end(),
     BAD_DATA, 252},
    {"Code02AloneAtTheEnd", CUBIC, hex("02"), BAD_DATA, 252},
    {"Code04", CUBIC, Cubic().move(1, 1).code(0x04).end(), BAD_DATA, 252},
    {"CodeFD", CUBIC, Cubic().mark().code(0xFD).end(), BAD_DATA, 252},
    // Glyphs that end before their END_GLYPH or inside their last points.
    {"MoveToWithoutEnd", CUBIC, Cubic().move(10, 20), BAD_DATA, 254},
    {"MarkWithoutEnd", CUBIC, hex("FE"), BAD_DATA, 254},
    {"CodeWithoutPoints", CUBIC, hex("01"), BAD_DATA, 254},
    {"MoveToCutInY", CUBIC, hex("00 0A 00 14"), BAD_DATA, 254},
    {"LineToCutByOneByte", CUBIC, hex("00 0A 00 14 00 01 1E 00 05"), BAD_DATA, 254},
    {"CurveToWithTwoPoints", CUBIC, Cubic().move(1, 1).code(0x03).point(2, 2).point(3, 3), BAD_DATA,
     254},
};
INSTANTIATE_TEST_SUITE_P(Cubic, TransformFailure, testing::ValuesIn(FAILURE_CASES), failure_name);

// Neither LINEAR_OUTLINE nor CUBIC_OUTLINE_NEW glyphs are validated.
TEST(Transform, OtherTypesReportNothing) {
    const Bytes garbage = hex("02 00 FF FF 40 00 7F 80 01 02 FD 00 00");
    for (FontType type : {LINEAR_OUTLINE, CUBIC_OUTLINE_NEW}) {
        ChildResult child = run_in_child([&] {
            Bytes out = transform({type, 1, 1}, garbage, 5);
            std::printf("%zu", out.size());
        });
        EXPECT_EQ(child.out, std::to_string(garbage.size())) << "type " << int(type);
        EXPECT_EQ(child.exit_status, 0);
    }
}

// ---- CUBIC_OUTLINE_NEW: the position-dependent scramble -------------------

// The format's tables, restated: a change to the program's bytes makes every
// packed font of this type unreadable and must show here.
const std::uint8_t TABLE_A[17] = {0x5A, 0xC3, 0x17, 0x8E, 0x2D, 0xF1, 0x64, 0xB9, 0x0C,
                                  0x9F, 0x43, 0xE6, 0x78, 0x25, 0xDA, 0x81, 0x3E};
const std::uint8_t TABLE_B[19] = {0xA7, 0x1B, 0xD4, 0x6F, 0x92, 0x38, 0xEC, 0x05, 0x7D, 0xC8,
                                  0x51, 0xB2, 0x2A, 0xF9, 0x46, 0x9D, 0x0E, 0x63, 0xBF};

// Byte b at position i of glyph `index`, straight from the positions of the
// two counters there: a = (index - i) mod 17, c = (index + i) mod 19.
std::uint8_t scrambled(std::uint8_t b, int index, int i) {
    int a = ((index - i) % 17 + 17) % 17;
    int c = (index + i) % 19;
    std::uint8_t v = static_cast<std::uint8_t>(b - c);
    v = static_cast<std::uint8_t>(v ^ TABLE_A[a] ^ TABLE_B[c]);
    return static_cast<std::uint8_t>(v + a);
}

TEST(Scramble, ProgramTablesAreTheFormatTables) {
    EXPECT_EQ(0, std::memcmp(tarven::scramble_table_a, TABLE_A, sizeof TABLE_A));
    EXPECT_EQ(0, std::memcmp(tarven::scramble_table_b, TABLE_B, sizeof TABLE_B));
}

struct ScrambleCase {
    int index;
    Bytes in;
    Bytes out;
};

// Worked out by hand, e.g. index 17, byte 10 at 0: a = 0, c = 17:
// 10 - 11 = FF, FF ^ 5A = A5, A5 ^ 63 = C6, + 0.
TEST(Scramble, HandWorkedGlyphs) {
    const ScrambleCase cases[] = {
        {0, Bytes(), Bytes()},
        {0, hex("00 00"), hex("FD EA")},        // a passes from 0 to 16
        {18, hex("00 00"), hex("93 FD")},       // c passes from 18 to 0
        {17, hex("10 20 30"), hex("C6 9F 25")}, // a starts at 0, c at 17
        {322, hex("10 20 30"), hex("8F 15 FC")},
        {323, hex("10 20 30"), hex("ED 4A 8A")}, // both start at 0 again
        {0, hex("10 20 30"), hex("ED 4A 8A")},
    };
    for (const ScrambleCase& c : cases) {
        EXPECT_EQ(show(transform(NEW_FORMAT, c.in, c.index)), show(c.out)) << "index " << c.index;
    }
}

TEST(Scramble, EveryPositionOfLongGlyphs) {
    Bytes glyph(1000);
    for (std::size_t i = 0; i < glyph.size(); ++i) {
        glyph[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
    for (int index : {0, 1, 16, 17, 18, 19, 322, 323, 324, 646, 1000, 32767}) {
        Bytes expected(glyph.size());
        for (std::size_t i = 0; i < glyph.size(); ++i) {
            expected[i] = scrambled(glyph[i], index, static_cast<int>(i));
        }
        EXPECT_EQ(show(transform(NEW_FORMAT, glyph, index)), show(expected)) << "index " << index;
    }
    // The grid does not matter to this type.
    EXPECT_EQ(transform({CUBIC_OUTLINE_NEW, 1, 256}, glyph, 40),
              transform({CUBIC_OUTLINE_NEW, 256, 1}, glyph, 40));
}

// ---- Modular differences over whole grids ---------------------------------

// (c - p) mod S, the meaning of the delta rule for points on the grid.
std::uint8_t difference(int c, int p, int size) {
    return static_cast<std::uint8_t>(((c - p) % size + size) % size);
}

TEST(Transform, OnGridDifferencesAreModuloTheGridSize) {
    std::mt19937 random(12345);
    for (int size : {1, 2, 3, 17, 48, 64, 127, 128, 255, 256}) {
        std::uniform_int_distribution<int> x_of(0, size - 1);
        std::uniform_int_distribution<int> y_of(0, 256 - size);
        const int w = size;
        const int h = 257 - size;
        const int points = 500;
        std::vector<int> xs(points);
        std::vector<int> ys(points);
        for (int i = 0; i < points; ++i) {
            xs[i] = x_of(random);
            ys[i] = y_of(random);
        }

        Bytes linear_in;
        Bytes linear_out;
        append_u16(linear_in, points);
        append_u16(linear_out, points);
        Cubic cubic_in;
        Bytes cubic_out;
        cubic_in.move(xs[0], ys[0]);
        cubic_out.insert(cubic_out.end(), {0x00, static_cast<std::uint8_t>(xs[0]),
                                           static_cast<std::uint8_t>(ys[0])});
        linear_in.insert(linear_in.end(),
                         {static_cast<std::uint8_t>(xs[0]), static_cast<std::uint8_t>(ys[0])});
        linear_out.insert(linear_out.end(),
                          {static_cast<std::uint8_t>(xs[0]), static_cast<std::uint8_t>(ys[0])});
        for (int i = 1; i < points; ++i) {
            std::uint8_t dx = difference(xs[i], xs[i - 1], w);
            std::uint8_t dy = difference(ys[i], ys[i - 1], h);
            linear_in.insert(linear_in.end(),
                             {static_cast<std::uint8_t>(xs[i]), static_cast<std::uint8_t>(ys[i])});
            linear_out.insert(linear_out.end(), {dx, dy});
            cubic_in.line(xs[i], ys[i]);
            cubic_out.insert(cubic_out.end(), {0x01, dx, dy});
        }
        append_u16(linear_in, 0);
        append_u16(linear_out, 0);
        cubic_in.end();
        cubic_out.push_back(0xFF);

        EXPECT_EQ(show(transform({LINEAR_OUTLINE, w, h}, linear_in, 0)), show(linear_out))
            << "grid " << w << " x " << h;
        EXPECT_EQ(show(transform({CUBIC_OUTLINE, w, h}, cubic_in, 0)), show(cubic_out))
            << "grid " << w << " x " << h;
    }
}

// ---- No state between calls -----------------------------------------------

TEST(Transform, KeepsNoStateBetweenGlyphs) {
    // The current point does not carry over from one glyph to the next.
    EXPECT_EQ(show(transform(CUBIC, Cubic().move(30, 5).line(40, 40).end(), 0)),
              show(hex("00 1E 05 01 0A 23 FF")));
    EXPECT_EQ(show(transform(CUBIC, Cubic().line(5, 7).end(), 1)), show(hex("01 05 07 FF")));
    // Neither do the counters: a long glyph, then a short one at index 0.
    transform(NEW_FORMAT, Bytes(100, 0x33), 7);
    EXPECT_EQ(show(transform(NEW_FORMAT, hex("00 00"), 0)), show(hex("FD EA")));
}

// ---- Full glyph buffers ---------------------------------------------------

// A glyph of `length` bytes of on-grid LINEAR_OUTLINE points after the
// given count, filled up to the end, and its packed-stream form.
void linear_fill(std::uint16_t count, std::size_t length, Bytes& in, Bytes& out) {
    std::mt19937 random(99);
    in.clear();
    out.clear();
    append_u16(in, count);
    append_u16(out, count);
    int px = -1;
    int py = -1;
    while (in.size() + 2 <= length) {
        int x = static_cast<int>(random() % 64);
        int y = static_cast<int>(random() % 48);
        in.insert(in.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)});
        if (px < 0) {
            out.insert(out.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)});
        } else {
            out.insert(out.end(), {difference(x, px, 64), difference(y, py, 48)});
        }
        px = x;
        py = y;
    }
    while (in.size() < length) {
        in.push_back(0x77);
        out.push_back(0x77);
    }
}

// Run under AddressSanitizer, these show that no byte past either buffer is
// read or written when a glyph fills all 16384 bytes.
TEST(FullBuffer, LinearGlyphs) {
    Bytes in;
    Bytes out;
    linear_fill(8191, BUFFER, in, out); // the points end at the last byte
    EXPECT_EQ(show(transform(LINEAR, in, 0)), show(out));
    linear_fill(32767, BUFFER, in, out); // the count reaches past the end
    EXPECT_EQ(show(transform(LINEAR, in, 0)), show(out));
    linear_fill(32767, BUFFER - 1, in, out); // the last point is cut in half
    EXPECT_EQ(show(transform(LINEAR, in, 0)), show(out));
}

TEST(FullBuffer, CubicGlyphs) {
    std::mt19937 random(7);
    Cubic in;
    Bytes out;
    in.move(0, 0);
    out.insert(out.end(), {0x00, 0x00, 0x00});
    int px = 0;
    int py = 0;
    for (int i = 0; i < 3275; ++i) {
        int x = static_cast<int>(random() % 64);
        int y = static_cast<int>(random() % 48);
        in.line(x, y);
        out.insert(out.end(), {0x01, difference(x, px, 64), difference(y, py, 48)});
        px = x;
        py = y;
    }
    in.mark().mark().mark().end(); // END_GLYPH is the last of 16384 bytes
    out.insert(out.end(), {0xFE, 0xFE, 0xFE, 0xFF});
    ASSERT_EQ(Bytes(in).size(), static_cast<std::size_t>(BUFFER));
    EXPECT_EQ(show(transform(CUBIC, in, 0)), show(out));
}

TEST(FullBuffer, CubicGlyphsThatEndEarly) {
    Bytes marks(BUFFER, tarven::MARK); // no END_GLYPH at all
    Bytes cut(BUFFER - 4, tarven::MARK);
    cut.insert(cut.end(), {tarven::LINE_TO, 0x01, 0x00, 0x01}); // y cut short
    for (const Bytes& glyph : {marks, cut}) {
        ChildResult child = run_in_child([&] { transform(CUBIC, glyph, 0); });
        EXPECT_EQ(child.out, "\nError in the input data\n\nFile=\"TARVEN\", Line=254\n");
        EXPECT_EQ(child.exit_status, 1);
    }
}

TEST(FullBuffer, ScrambledGlyphs) {
    Bytes glyph(BUFFER);
    Bytes expected(BUFFER);
    for (int i = 0; i < BUFFER; ++i) {
        glyph[i] = static_cast<std::uint8_t>(i ^ (i >> 8));
        expected[i] = scrambled(glyph[i], 32767, i);
    }
    EXPECT_EQ(show(transform(NEW_FORMAT, glyph, 32767)), show(expected));
}

} // namespace
