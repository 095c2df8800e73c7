// Whole runs of the built packer: the complete console transcript and the
// complete packed font, byte for byte, against figures worked out by hand and
// against the independent model in support/model.h; then the failure runs,
// each with its exact report, status 1, no temporary file left behind and an
// existing output untouched.
#include "child.h"
#include "font_builder.h"
#include "model.h"
#include "random_fonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

// Resource limits and mount namespaces: the tests of an output that cannot
// grow are POSIX only.
#ifndef _WIN32
#include "child_setup.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#endif
#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#endif

namespace {

using tarven::CUBIC_OUTLINE;
using tarven::CUBIC_OUTLINE_NEW;
using tarven::FontType;
using tarven::LINEAR_OUTLINE;

const char* const INPUT = "in.fnt";
const char* const OUTPUT = "out.pft";

std::uint32_t magic_of(FontType type) {
    return tarven::OUTLINE_MAGIC[type];
}

// Control characters made visible, for messages about transcripts.
std::string visible(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\b') {
            out += "\\b";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += c;
        }
    }
    return out;
}

// Equality of two long texts or byte strings, reported at the first
// difference rather than as a full dump.
template <typename Sequence>
::testing::AssertionResult same(const Sequence& expected, const Sequence& actual) {
    if (expected == actual) {
        return ::testing::AssertionSuccess();
    }
    std::size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) {
        ++at;
    }
    auto around = [at](const Sequence& s) {
        std::size_t from = at > 40 ? at - 40 : 0;
        std::size_t to = std::min(s.size(), at + 40);
        std::string text;
        for (std::size_t i = from; i < to; ++i) {
            if constexpr (std::is_same_v<Sequence, std::string>) {
                text += s[i];
            } else {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%02X ", static_cast<unsigned>(s[i]));
                text += hex;
            }
        }
        return visible(text);
    };
    return ::testing::AssertionFailure()
           << "sizes " << expected.size() << " (expected) and " << actual.size()
           << " (actual), first difference at " << at << "\n  expected: ..." << around(expected)
           << "\n  actual:   ..." << around(actual);
}

// What every packed font must satisfy, whatever its glyphs.
void expect_packed_layout(const Bytes& font, const Bytes& packed) {
    ASSERT_GE(packed.size(), 24u);
    const std::uint32_t magic = read_u32_at(font, 0);
    std::uint32_t packed_magic = 0;
    for (int type = 0; type < tarven::FONT_TYPE_COUNT; ++type) {
        if (magic == tarven::OUTLINE_MAGIC[type]) {
            packed_magic = tarven::PACKED_MAGIC[type];
        }
    }
    EXPECT_EQ(read_u32_at(packed, 0), packed_magic);
    // first_code, last_code, width and height come back unchanged.
    EXPECT_EQ(Bytes(packed.begin() + 4, packed.begin() + 12),
              Bytes(font.begin() + 4, font.begin() + 12));
    const int first_code = static_cast<std::int16_t>(packed[4] | packed[5] << 8);
    const int last_code = static_cast<std::int16_t>(packed[6] | packed[7] << 8);
    const std::size_t entries = static_cast<std::size_t>(last_code - first_code + 2);
    const std::size_t table_at = 12 + 4 * entries;
    ASSERT_LT(table_at, packed.size());
    const std::size_t n = packed[table_at] + 1u; // node_count + 1
    EXPECT_EQ(read_u32_at(packed, 12), table_at + 4 * n) << "entry 0";
    EXPECT_EQ(read_u32_at(packed, 12 + 4 * (entries - 1)), packed.size()) << "closing entry";
    for (std::size_t k = 0; k + 1 < entries; ++k) {
        EXPECT_LE(read_u32_at(packed, 12 + 4 * k), read_u32_at(packed, 16 + 4 * k)) << k;
    }
}

class Packing : public ::testing::Test {
  protected:
    TempDir dir;

    ChildResult pack(const std::string& answer = "") {
        return run_program({TARVEN_BINARY, INPUT, OUTPUT}, answer, dir.path());
    }

    // Packs `font` and compares everything with the model. With `existing`
    // an output stands there before and is replaced after a Y.
    model::Run expect_as_model(const Bytes& font, bool existing = false) {
        write_file(dir.file(INPUT), font);
        if (existing) {
            write_file(dir.file(OUTPUT), Bytes{'o', 'l', 'd'});
        } else {
            std::remove(dir.file(OUTPUT).c_str());
        }
        model::Run expected = model::pack(font, INPUT, OUTPUT, existing);
        ChildResult result = pack(existing ? "Y" : "");
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_TRUE(same(expected.transcript, result.out));
        Bytes packed = file_exists(dir.file(OUTPUT)) ? read_file(dir.file(OUTPUT)) : Bytes{};
        EXPECT_TRUE(same(expected.packed, packed));
        expect_packed_layout(font, packed);
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{INPUT, OUTPUT}));
        return expected;
    }
};

// ---- Fonts built for the tests ----------------------------------------------

// A NEW-format font of one glyph per entry of `streams`, each glyph made so
// that its packed-stream form is that entry.
Bytes font_with_streams(const std::vector<Bytes>& streams, std::int16_t first_code = 0) {
    FontLayout layout;
    layout.magic = magic_of(CUBIC_OUTLINE_NEW);
    layout.first_code = first_code;
    for (std::size_t k = 0; k < streams.size(); ++k) {
        layout.glyphs.push_back(model::unscramble(streams[k], static_cast<int>(k)));
    }
    return build_font(layout);
}

// ---- Worked by hand -----------------------------------------------------------

// The byte counts of this font's packed-stream forms are those of the code
// tree's worked example: 0x00 five times, 0x01 four, 0x02 two, 0x03, 0x81
// once each and 0xFE three times, so the coding table and the codes are the
// known ones: FE 00, 01 01, 00 11, 02 101, 81 1000, 03 1001.
TEST_F(Packing, FontWithTheWorkedExampleCountsPacksToTheBytesWorkedOutByHand) {
    FontLayout layout;
    layout.first_code = 65;
    layout.width = 256;
    layout.height = 256;
    layout.glyphs = {
        // Points (FE,FE) (FF,FF) (00,01): differences 01 01 and 01 02.
        {0x03, 0x00, 0xFE, 0xFE, 0xFF, 0xFF, 0x00, 0x01, 0x00, 0x00},
        {},
        // The terminator alone, then bytes that are carried over unchanged.
        {0x00, 0x00, 0x01, 0x02, 0x81, 0xFE},
    };
    const Bytes font = build_font(layout);
    ASSERT_EQ(font.size(), 44u);

    const Bytes expected = {
        0xFF,
        0xFF,
        0xFF,
        0xFE,
        0x41,
        0x00,
        0x43,
        0x00,
        0x00,
        0x01,
        0x00,
        0x01, // header
        0x34,
        0x00,
        0x00,
        0x00,
        0x37,
        0x00,
        0x00,
        0x00, // entries 52, 55
        0x37,
        0x00,
        0x00,
        0x00,
        0x39,
        0x00,
        0x00,
        0x00, // 55, closing 57
        0x05,
        0x80,
        0x05,
        0x00, // head: 5 nodes, checksum 1022 + 386 = 0x580
        0x00,
        0x00,
        0x03,
        0x02,
        0x00,
        0x00,
        0x04,
        0x00,
        0xFE,
        0x01,
        0x00,
        0x00, // nodes 1..3
        0x00,
        0x02,
        0x05,
        0x00,
        0x81,
        0x03,
        0x00,
        0x00, // nodes 4, 5
        // 1001 11 00 00 01 01 01 101 11 11 (23 bits, one filler bit)
        0x9C,
        0x15,
        0xBE,
        // 11 11 01 101 1000 00 (15 bits, one filler bit)
        0xF6,
        0xC0,
    };
    const std::string erase = "\r" + std::string(79, ' ') + "\r";
    const std::string transcript =
        std::string("\nInput  font name:\tin.fnt\n") + "Output font name:\tout.pft\n" +
        "Font type:\t\toutline using linear functions\n" + "\nPhase 1 - Statistics\n" +
        "   Reading table of pointers..." + erase + "   Reading char  no. " +
        "  65\b\b\b\b  66\b\b\b\b  67\b\b\b\b" + erase + "\n" +
        // L = 44; P = (38 + 7) / 8 + 12 + 16 = 33; 100 - (3300 + 22) / 44 = 25
        "    Original length = 44\n" + "      Packed length = 33\n" +
        "   Reduction factor = 25%\n\n" + "Phase 2 - Packing\n" +
        "   Writing table of pointers..." + erase + "   Writing table of pointers..." + erase +
        "   Writing Huffman coding table..." + erase + "   Writing char no. " +
        "  65\b\b\b\b  66\b\b\b\b  67\b\b\b\b" + erase + "   Updating table of pointers..." +
        erase + "\nFile \"out.pft\" successfully generated\n";

    write_file(dir.file(INPUT), font);
    ChildResult result = pack();
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(same(transcript, result.out));
    EXPECT_TRUE(same(expected, read_file(dir.file(OUTPUT))));

    // The model agrees with the hand-worked figures.
    model::Run modelled = model::pack(font, INPUT, OUTPUT);
    EXPECT_TRUE(same(expected, modelled.packed));
    EXPECT_TRUE(same(transcript, modelled.transcript));
}

// A font without glyphs: header, the closing entry 24 and the coding table of
// all-zero counts, entry 1 = FE FF 00 00.
TEST_F(Packing, FontWithoutGlyphsPacksToTwentyFourBytes) {
    const std::uint8_t packed_magic_bytes[3][4] = {
        {0xFF, 0xFF, 0xFF, 0xFE}, {0xFF, 0xFF, 0xFF, 0xFC}, {0xFD, 0xFD, 0x03, 0x00}};
    for (FontType type : {LINEAR_OUTLINE, CUBIC_OUTLINE, CUBIC_OUTLINE_NEW}) {
        SCOPED_TRACE(static_cast<int>(type));
        FontLayout layout;
        layout.magic = magic_of(type);
        layout.first_code = -300; // last_code -301
        layout.width = 7;
        layout.height = 256;
        const Bytes font = build_font(layout);
        Bytes expected(packed_magic_bytes[type], packed_magic_bytes[type] + 4);
        expected.insert(expected.end(),
                        {0xD4, 0xFE, 0xD3, 0xFE, 0x07, 0x00, 0x00, 0x01, 0x18, 0x00,
                         0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0x00, 0x00});
        model::Run run = expect_as_model(font, true);
        EXPECT_TRUE(same(expected, read_file(dir.file(OUTPUT))));
        EXPECT_NE(run.transcript.find("   Reading char  no. " + model::ERASE + "\n" +
                                      "    Original length = 16\n" + "      Packed length = 16\n" +
                                      "   Reduction factor = 0%\n\n"),
                  std::string::npos);
    }
}

// The three report lines against figures worked out by hand.
TEST_F(Packing, SizeReportShowsLengthsAndFactor) {
    // A stream of 17 byte values: 15 with 4-bit codes and the two lightest,
    // 0x10 and 0x11, with 5-bit codes. B = 4 * 976 + the two light counts.
    auto seventeen_values = [](int light, int heavy59) {
        Bytes stream;
        for (int v = 0; v < 17; ++v) {
            int count = v >= 15 ? light : v < heavy59 ? 59 : 58;
            stream.insert(stream.end(), static_cast<std::size_t>(count),
                          static_cast<std::uint8_t>(v));
        }
        std::shuffle(stream.begin(), stream.end(), std::mt19937(7));
        return stream;
    };
    auto split = [](const Bytes& stream) {
        const auto half = stream.begin() + static_cast<long>(stream.size() / 2);
        return std::vector<Bytes>{Bytes(stream.begin(), half), Bytes(half, stream.end())};
    };
    // Every byte value once per 256 bytes: every code has 8 bits.
    Bytes all_values;
    for (int round = 0; round < 64; ++round) {
        for (int v = 0; v < 256; ++v) {
            all_values.push_back(static_cast<std::uint8_t>(v * 7 + round));
        }
    }
    struct Case {
        const char* name;
        Bytes font;
        const char* report;
    };
    const std::vector<Case> cases = {
        // L = 1000, 3 entries, B = 3904 + 96 = 4000: P = 500 + 12 + 12 = 524,
        // 100 - (52400 + 500) / 1000 = 48.
        {"example", font_with_streams(split(seventeen_values(48, 10))),
         "    Original length = 1000\n      Packed length = 524\n   Reduction factor = 48%\n\n"},
        // B = 3904 + 98 = 4002: P = 525, 100 - 53 = 47.
        {"rounded up", font_with_streams(split(seventeen_values(49, 8))),
         "    Original length = 1000\n      Packed length = 525\n   Reduction factor = 47%\n\n"},
        // 16384 bytes of 8-bit codes: P = 16384 + 12 + 8 = L.
        {"no reduction", font_with_streams({all_values}),
         "    Original length = 16404\n      Packed length = 16404\n   Reduction factor = 0%\n\n"},
        // The closing entry points into the header: L = 10, P = 16,
        // 100 - (1600 + 5) / 10 = -60.
        {"negative", build_font_raw(magic_of(LINEAR_OUTLINE), 5, 4, 64, 48, {10}, {}),
         "    Original length = 10\n      Packed length = 16\n   Reduction factor = -60%\n\n"},
        // 32767 entries of 1: L = 1, P = 12 + 4 * 32767 = 131080, and the
        // factor 100 - 13108000 is printed in full, not cut to 16 bits.
        {"far beyond",
         build_font_raw(magic_of(LINEAR_OUTLINE), -16384, 16381, 64, 48,
                        std::vector<std::uint32_t>(32767, 1), {}),
         "    Original length = 1\n      Packed length = 131080\n"
         "   Reduction factor = -13107900%\n\n"},
        // L = 0 has no ratio: the factor is 0.
        {"nothing", build_font_raw(magic_of(CUBIC_OUTLINE), 0, 1, 64, 48, {0, 0, 0}, {}),
         "    Original length = 0\n      Packed length = 24\n   Reduction factor = 0%\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model::Run run = expect_as_model(c.font);
        EXPECT_NE(run.transcript.find(model::ERASE + "\n" + c.report + "Phase 2 - Packing\n"),
                  std::string::npos)
            << visible(run.transcript);
    }
}

// ---- Against the model ----------------------------------------------------------

TEST_F(Packing, FontsOfEachTypeMatchTheModel) {
    const std::vector<Generated> cases = {
        {LINEAR_OUTLINE, 64, 48, 32, 96, 1},
        {LINEAR_OUTLINE, 256, 256, -5, 40, 2},
        {LINEAR_OUTLINE, 1, 1, 0, 30, 3},
        {CUBIC_OUTLINE, 64, 48, 32, 96, 4},
        {CUBIC_OUTLINE, 256, 256, 1000, 50, 5},
        {CUBIC_OUTLINE, 1, 3, -1, 20, 6},
        {CUBIC_OUTLINE_NEW, 64, 48, 32, 96, 7},
        // Glyph indexes past 323, where the scramble positions repeat.
        {CUBIC_OUTLINE_NEW, 100, 100, -200, 700, 8},
    };
    for (const Generated& c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed));
        expect_as_model(generated_font(c), c.seed % 2 == 0);
    }
}

// Empty glyphs, glyphs of 16384 bytes, negative codes and codes of five and
// six characters, which the counter prints in full.
TEST_F(Packing, MixedFontsMatchTheModel) {
    for (FontType type : {LINEAR_OUTLINE, CUBIC_OUTLINE, CUBIC_OUTLINE_NEW}) {
        for (int first_code : {-10003, 9996, 32755, -32768}) {
            SCOPED_TRACE(std::to_string(type) + " from " + std::to_string(first_code));
            std::mt19937 rng(static_cast<unsigned>(first_code + 40000 * type));
            FontLayout layout;
            layout.magic = magic_of(type);
            layout.first_code = static_cast<std::int16_t>(first_code);
            layout.width = 200;
            layout.height = 120;
            for (int k = 0; k < 13; ++k) {
                if (k == 0 || k == 4 || k == 5 || k == 12) {
                    layout.glyphs.emplace_back();
                } else if (k == 2 || k == 9) {
                    layout.glyphs.push_back(longest_glyph(type, rng, layout.width, layout.height));
                } else {
                    layout.glyphs.push_back(some_glyph(type, rng, layout.width, layout.height));
                }
            }
            ASSERT_EQ(layout.glyphs[2].size(), 16384u);
            expect_as_model(build_font(layout));
        }
    }
}

// Byte counts in Fibonacci proportion give codes of up to 21 bits, longer
// than the bytes and words of the bit writer.
TEST_F(Packing, LongCodesMatchTheModel) {
    Bytes stream;
    std::uint32_t a = 1;
    std::uint32_t b = 1;
    for (int v = 0; v < 22; ++v) {
        stream.insert(stream.end(), a, static_cast<std::uint8_t>(0xA0 + v));
        std::uint32_t next = a + b;
        a = b;
        b = next;
    }
    std::shuffle(stream.begin(), stream.end(), std::mt19937(3));
    std::vector<Bytes> streams;
    for (std::size_t at = 0; at < stream.size(); at += 9000) {
        streams.emplace_back(stream.begin() + static_cast<long>(at),
                             stream.begin() +
                                 static_cast<long>(std::min(stream.size(), at + 9000)));
    }
    model::Run run = expect_as_model(font_with_streams(streams, 20));
    model::Counts counts{};
    for (std::uint8_t v : stream) {
        ++counts[v];
    }
    model::Codes codes = model::codes_of(model::code_tree(counts, 0));
    EXPECT_EQ(codes[0xA0].size(), 21u);
}

// The largest entry count, 32767: a pointer table bigger than the output
// buffer, and codes of five and six characters all the way.
TEST_F(Packing, LargestEntryCountMatchesTheModel) {
    std::mt19937 rng(11);
    FontLayout layout;
    layout.magic = magic_of(CUBIC_OUTLINE_NEW);
    layout.first_code = -16384;
    for (int k = 0; k < 32766; ++k) {
        layout.glyphs.push_back(random_bytes(rng, rng() % 4));
    }
    expect_as_model(build_font(layout));
}

// ---- Names ------------------------------------------------------------------------

// Names in UTF-8, in a folder, absolute; on Windows also with \ and a drive.
// The packed font lands under the name given, the temporary file beside it
// is gone, and the transcript shows the names as given.
TEST_F(Packing, NamesInFoldersAndInUtf8) {
    std::filesystem::create_directory(path_of(dir.file("sub")));
    std::string absolute = dir.file("sub/abs.pft");
    struct Case {
        std::string input;
        std::string output;
        std::string lands; // where the packed font is, from the test's folder
    };
    std::vector<Case> cases = {
        {INPUT, "sub/out.pft", "sub/out.pft"},
        {INPUT, "sub/Schrift-\xC3\xA4\xE2\x82\xAC.pft", "sub/Schrift-\xC3\xA4\xE2\x82\xAC.pft"},
        {INPUT, absolute, "sub/abs.pft"},
    };
#ifdef _WIN32
    std::replace(absolute.begin(), absolute.end(), '/', '\\');
    ASSERT_EQ(absolute[1], ':') << "a drive letter";
    cases.push_back({INPUT, "sub\\back.pft", "sub/back.pft"});
    cases.push_back({INPUT, absolute, "sub/abs.pft"});
#endif
    const std::string utf8_input = "Eingabe-\xC3\x9F.fnt";
    cases.push_back({utf8_input, "out.pft", "out.pft"});

    std::mt19937 rng(9);
    FontLayout layout;
    layout.magic = magic_of(CUBIC_OUTLINE);
    for (int k = 0; k < 30; ++k) {
        layout.glyphs.push_back(some_glyph(CUBIC_OUTLINE, rng, layout.width, layout.height));
    }
    const Bytes font = build_font(layout);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        write_file(dir.file(c.input), font);
        const model::Run expected = model::pack(font, c.input, c.output);
        const ChildResult result = run_program({TARVEN_BINARY, c.input, c.output}, "", dir.path());
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_TRUE(same(expected.transcript, result.out));
        ASSERT_TRUE(file_exists(dir.file(c.lands)));
        EXPECT_TRUE(same(expected.packed, read_file(dir.file(c.lands))));
        std::filesystem::remove(path_of(dir.file(c.lands)));
        std::filesystem::remove(path_of(dir.file(c.input)));
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"sub"}));
        EXPECT_TRUE(std::filesystem::is_empty(path_of(dir.file("sub"))));
    }
}

// ---- Failures -----------------------------------------------------------------

struct Failure {
    const char* name;
    Bytes font;
    int first_code;
    int glyphs_shown; // codes printed before the report; -1: none, in the table
    const char* message;
    int line;
};

Bytes cubic_font(const std::vector<Bytes>& glyphs) {
    FontLayout layout;
    layout.magic = magic_of(CUBIC_OUTLINE);
    layout.first_code = -2;
    layout.glyphs = glyphs;
    return build_font(layout);
}

Bytes cubic(std::initializer_list<std::uint8_t> start, int x, int y) {
    Bytes glyph(start);
    append_point(glyph, x, y);
    glyph.push_back(tarven::END_GLYPH);
    return glyph;
}

std::vector<Failure> failures() {
    const Bytes good = {0x00, 0x0A, 0x00, 0x14, 0x00, 0xFF}; // MOVE_TO (10,20)
    Bytes curve = {tarven::MOVE_TO};
    append_point(curve, 1, 1);
    curve.push_back(tarven::CURVE_TO);
    append_point(curve, 2, 2);
    append_point(curve, 3, 3);
    append_point(curve, 64, 3); // x = width
    curve.push_back(tarven::END_GLYPH);
    Bytes line_off = {tarven::MOVE_TO};
    append_point(line_off, 0, 0);
    line_off.push_back(tarven::LINE_TO);
    append_point(line_off, 0, -1);
    line_off.push_back(tarven::END_GLYPH);
    const std::uint32_t new_magic = magic_of(CUBIC_OUTLINE_NEW);
    return {
        // Entry 2 (30) below entry 1 (38).
        {"decreasing", build_font_raw(new_magic, 7, 9, 64, 48, {28, 38, 30, 44}, Bytes(16, 0x55)),
         7, 2, "Data too long !", 110},
        // 4 - 0xFFFFFFF0 wraps round to 20 in 32 bits.
        {"wrapping", build_font_raw(new_magic, 7, 7, 64, 48, {0xFFFFFFF0u, 4}, Bytes(8, 1)), 7, 1,
         "Data too long !", 110},
        {"16385 bytes",
         build_font_raw(new_magic, 100, 101, 64, 48, {24, 30, 30 + 16385}, Bytes(6 + 16385, 9)),
         100, 2, "Data too long !", 110},
        {"move off the grid", cubic_font({good, good, cubic({0x00}, 10, 48)}), -2, 3,
         "Coordinates out of bounds", 238},
        {"move at x = -1", cubic_font({cubic({0x00}, -1, 0)}), -2, 1, "Coordinates out of bounds",
         238},
        {"line off the grid", cubic_font({good, line_off}), -2, 2, "Coordinates out of bounds",
         246},
        {"curve off the grid", cubic_font({curve, good}), -2, 1, "Coordinates out of bounds", 246},
        {"drawing code 2", cubic_font({good, {0x02, 0xFF}}), -2, 2, "Error in the input data", 252},
        // Four entries announced, two and a half there.
        {"pointer table cut short", build_font_raw(new_magic, 1, 3, 64, 48, {28, 29}, {0x30, 0x00}),
         1, -1, "Unexpected end of input file", 102},
        // The second glyph claims 10 bytes, 3 are there.
        {"glyph cut short", build_font_raw(new_magic, 1, 3, 64, 48, {28, 30, 40, 40}, Bytes(5, 7)),
         1, 2, "Unexpected end of input file", 114},
    };
}

TEST_F(Packing, FailuresReportExitOneAndLeaveTheFolderAsItWas) {
    for (const Failure& f : failures()) {
        for (bool existing : {false, true}) {
            SCOPED_TRACE(std::string(f.name) + (existing ? ", output existed" : ""));
            const FontType type = read_u32_at(f.font, 0) == magic_of(CUBIC_OUTLINE)
                                      ? CUBIC_OUTLINE
                                      : CUBIC_OUTLINE_NEW;
            const Bytes old_output = {'k', 'e', 'e', 'p', 0, 0xFF};
            write_file(dir.file(INPUT), f.font);
            std::vector<std::string> before = {INPUT};
            if (existing) {
                write_file(dir.file(OUTPUT), old_output);
                before.push_back(OUTPUT);
            }
            std::string expected = model::summary_text(type, INPUT, OUTPUT, existing);
            if (f.glyphs_shown < 0) {
                expected += "\nPhase 1 - Statistics\n   Reading table of pointers...";
            } else {
                expected += model::phase1_up_to(f.first_code, f.glyphs_shown);
            }
            expected += model::report(f.message, "TARVEN", f.line);

            ChildResult result = pack(existing ? "Y" : "");
            EXPECT_EQ(result.exit_status, 1);
            EXPECT_TRUE(same(expected, result.out));
            EXPECT_EQ(dir.entries(), before);
            if (existing) {
                EXPECT_EQ(read_file(dir.file(OUTPUT)), old_output);
                std::remove(dir.file(OUTPUT).c_str());
            }
        }
    }
}

// ---- An output that cannot grow -----------------------------------------------

#ifndef _WIN32
// The names in a folder, sorted.
std::vector<std::string> entries_of(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* folder = opendir(path.c_str())) {
        while (dirent* entry = readdir(folder)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(folder);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class FullOutput : public Packing {
  protected:
    // A font whose packed form is larger than the output buffer.
    Bytes font() const {
        std::mt19937 rng(5);
        FontLayout layout;
        layout.magic = magic_of(LINEAR_OUTLINE);
        layout.first_code = 1;
        for (int k = 0; k < 1500; ++k) {
            layout.glyphs.push_back(linear_glyph(rng));
        }
        return build_font(layout);
    }

    // A run that fails at a write of the packed glyphs: the transcript of the
    // whole run up to a point after the placeholder pointer table and the
    // coding table have gone into the stream buffer and before the pointer
    // update, then the report. Where exactly depends on which write of the
    // stream notices the failure first.
    static ::testing::AssertionResult failed_while_coding(const model::Run& run,
                                                          const std::string& out) {
        const std::string report = model::report("Cannot write output file!\n", "TARVEN", 185);
        if (out.size() < report.size() ||
            out.compare(out.size() - report.size(), std::string::npos, report) != 0) {
            return ::testing::AssertionFailure() << "no write failure report: " << visible(out);
        }
        const std::string shown = out.substr(0, out.size() - report.size());
        const std::size_t coding = run.transcript.find("   Writing char no. ");
        const std::size_t update = run.transcript.find(model::ERASE + "   Updating");
        if (shown.size() < coding || shown.size() > update ||
            run.transcript.compare(0, shown.size(), shown) != 0) {
            return ::testing::AssertionFailure()
                   << "not the run cut short between the coding table and the pointer update: "
                   << same(run.transcript.substr(0, std::min(shown.size(), update)), shown)
                          .message();
        }
        return ::testing::AssertionSuccess();
    }
};

TEST_F(FullOutput, FileSizeLimitEndsTheRunWithAWriteFailure) {
    const Bytes input = font();
    model::Run full = model::pack(input, INPUT, OUTPUT, true);
    ASSERT_GT(full.packed.size(), 20480u);
    const Bytes old_output = {'o', 'l', 'd'};
    write_file(dir.file(INPUT), input);

    struct Case {
        std::uint64_t limit;
        bool succeeds;
    };
    // Exactly the packed size is enough: nothing is written twice that grows
    // the file. One byte less, or far less, is not. With a limit of 0 the
    // header, the placeholder table (6 KB) and the coding table still fit in
    // the 20480-byte stream buffer, so the first write to the file, and its
    // failure, come only while the glyphs are coded.
    for (Case c : {Case{full.packed.size() - 1, false}, Case{4096, false}, Case{0, false},
                   Case{full.packed.size(), true}}) {
        SCOPED_TRACE("limit " + std::to_string(c.limit));
        write_file(dir.file(OUTPUT), old_output);
        ChildResult result = run_program_prepared({TARVEN_BINARY, INPUT, OUTPUT}, "Y", dir.path(),
                                                  file_size_limit(c.limit));
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{INPUT, OUTPUT}));
        if (c.succeeds) {
            EXPECT_EQ(result.exit_status, 0);
            EXPECT_TRUE(same(full.transcript, result.out));
            EXPECT_TRUE(same(full.packed, read_file(dir.file(OUTPUT))));
        } else {
            EXPECT_EQ(result.exit_status, 1);
            EXPECT_EQ(result.signal, 0);
            EXPECT_TRUE(failed_while_coding(full, result.out));
            EXPECT_EQ(read_file(dir.file(OUTPUT)), old_output);
        }
    }
}

// `ulimit -f` in the shell that starts the run: the write past the limit
// fails and is reported, where the signal it raises would end the run
// without a word.
TEST_F(FullOutput, ShellFileSizeLimitIsReportedAsAWriteFailure) {
    const Bytes input = font();
    write_file(dir.file(INPUT), input);
    const Bytes old_output = {'o', 'l', 'd'};
    write_file(dir.file(OUTPUT), old_output);
    model::Run full = model::pack(input, INPUT, OUTPUT, true);
    // "$@": the packer's own words after an emulator's, if any (command_of).
    ChildResult result = run_program(
        {"/bin/sh", "-c", std::string("ulimit -f 8 && exec \"$0\" \"$@\" ") + INPUT + " " + OUTPUT,
         TARVEN_BINARY},
        "Y", dir.path());
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(failed_while_coding(full, result.out));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{INPUT, OUTPUT}));
    EXPECT_EQ(read_file(dir.file(OUTPUT)), old_output);
}

// The placeholder pointer table alone overflows the output buffer, so a write
// fails before the first glyph is coded.
TEST_F(FullOutput, WriteFailureInsideThePointerTable) {
    FontLayout layout;
    layout.magic = magic_of(CUBIC_OUTLINE_NEW);
    layout.glyphs.assign(8000, Bytes{1, 2});
    const Bytes input = build_font(layout);
    write_file(dir.file(INPUT), input);
    model::Run full = model::pack(input, INPUT, OUTPUT);
    const std::string marker = "   Writing table of pointers..." + model::ERASE;
    const std::size_t second = full.transcript.find(marker) + marker.size();
    const std::string expected = full.transcript.substr(0, second) +
                                 "   Writing table of pointers..." +
                                 model::report("Cannot write output file!\n", "TARVEN", 185);

    ChildResult result =
        run_program_prepared({TARVEN_BINARY, INPUT, OUTPUT}, "", dir.path(), file_size_limit(1000));
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(same(expected, result.out));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{INPUT}));
}

// A full file system: a small tmpfs in a mount namespace of this test's own,
// where the machine lets us make one.
TEST_F(FullOutput, FullFileSystemEndsTheRunWithAWriteFailure) {
#ifndef __linux__
    GTEST_SKIP() << "mount namespaces are Linux only";
#else
    if (unshare(CLONE_NEWNS) != 0) {
        GTEST_SKIP() << "no mount namespace here: " << std::strerror(errno);
    }
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        GTEST_SKIP() << "mounts cannot be made private: " << std::strerror(errno);
    }
    const std::string small = dir.file("small");
    ASSERT_EQ(mkdir(small.c_str(), 0755), 0);
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=16k") != 0) {
        GTEST_SKIP() << "no tmpfs here: " << std::strerror(errno);
    }
    struct Unmount {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{small};

    const Bytes input = font();
    write_file(dir.file(INPUT), input);
    const Bytes old_output = {'o', 'l', 'd'};
    write_file(small + "/" + OUTPUT, old_output);
    const std::string output = std::string("small/") + OUTPUT;
    model::Run full = model::pack(input, INPUT, output, true);
    ASSERT_GT(full.packed.size(), 16384u + 4096u);

    ChildResult result = run_program({TARVEN_BINARY, INPUT, output}, "Y", dir.path());
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(failed_while_coding(full, result.out));
    EXPECT_EQ(read_file(small + "/" + OUTPUT), old_output);
    EXPECT_EQ(entries_of(small), (std::vector<std::string>{OUTPUT}));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{INPUT, "small"}));
#endif
}
#endif

} // namespace
