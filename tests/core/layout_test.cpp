// Reading both file layouts: every kind of damage is a one-line error of its
// own kind, never a crash.
#include "core_support.h"
#include "forms.h"
#include "glyph_decoding.h"
#include "info.h"
#include "layout.h"
#include "outline.h"
#include "packing.h"
#include "unpack.h"
#include "verify.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

using tarven::core::Bytes;
using tarven::core::ErrorKind;

// Three glyphs for the codes 65 to 67, both ends included, with an empty one in the middle. That
// gives 67 - 65 + 1 = 3 glyphs and, with the closing entry, 4 pointers. The tests below spell out
// offsets and sizes that follow from these glyphs, so a change here has to be carried through
// there.
tarven::core::OutlineFont small_font() {
    tarven::core::OutlineFont font;
    font.type = tarven::CUBIC_OUTLINE;
    font.first_code = 65;
    font.last_code = 67;
    font.width = 64;
    font.height = 48;
    font.glyphs = {core_test::concat({{0x00}, core_test::cubic_point(1, 2), {0xFF}}),
                   {},
                   core_test::concat({{0x00},
                                      core_test::cubic_point(3, 4),
                                      {0x01},
                                      core_test::cubic_point(5, 6),
                                      {0xFE, 0xFF}})};
    return font;
}

struct DamageCase {
    const char* name;
    // Edits a copy of a good file in place. It is a std::function because some cases capture the
    // offset of the coding table.
    std::function<void(Bytes&)> damage;
    ErrorKind kind;
    // Only a part of the message, looked up with find; a std::string because one case builds it
    // from the size of the good file.
    std::string fault;
};

TEST(PackedLayout, EveryDamageIsNamed) {
    const Bytes good = tarven::core::pack_font(small_font()).value();
    // The undamaged file has to read, or a case could fail for a reason that its damage did not
    // cause.
    ASSERT_TRUE(tarven::core::read_packed_font(good).ok());
    const std::size_t table = tarven::core::coding_table_offset(4); // 4 pointer entries
    // The header holds the magic at 0, the first code at 4, the last code at 6, the width at 8 and
    // the height at 10. The 4-byte pointers start at 12, which puts entry 2 at 20 and the closing
    // entry 3 at 24. A last code of 60 gives 60 - 65 + 1 = -4 glyphs and so -3 entries. The
    // closing entry equals the file size, so dropping the last byte is enough to make it point
    // past the end.
    const DamageCase cases[] = {
        {"cut in the magic", [](Bytes& f) { f.resize(3); }, ErrorKind::TRUNCATED,
         "the file ends inside its magic"},
        {"cut in the header", [](Bytes& f) { f.resize(9); }, ErrorKind::TRUNCATED,
         "inside its 12-byte header"},
        {"no known magic", [](Bytes& f) { f[0] = 0x12; }, ErrorKind::BAD_MAGIC,
         "magic 12 FF FF FC is no outline or packed font magic"},
        {"an outline magic", [](Bytes& f) { f[3] = 0xFD; }, ErrorKind::BAD_MAGIC,
         "an outline font, not a packed font"},
        {"width 0", [](Bytes& f) { tarven::core::store_u16(f, 8, 0); }, ErrorKind::BAD_HEADER,
         "grid 0 x 48"},
        {"height 257", [](Bytes& f) { tarven::core::store_u16(f, 10, 257); }, ErrorKind::BAD_HEADER,
         "grid 64 x 257 is outside 1 to 256"},
        {"code range backwards", [](Bytes& f) { tarven::core::store_u16(f, 6, 60); },
         ErrorKind::BAD_HEADER, "gives -3 pointer table entries"},
        {"cut in the pointer table", [](Bytes& f) { f.resize(20); }, ErrorKind::TRUNCATED,
         "inside the pointer table of 4 entries"},
        {"cut before the coding table", [&](Bytes& f) { f.resize(table); }, ErrorKind::TRUNCATED,
         "ends before its coding table"},
        {"cut inside the coding table", [&](Bytes& f) { f.resize(table + 5); },
         ErrorKind::TRUNCATED, "ends inside its coding table"},
        {"decreasing entry", [](Bytes& f) { tarven::core::store_u32(f, 20, 1); },
         ErrorKind::BAD_POINTER_TABLE, "entry 2 (1) is below entry 1"},
        {"closing entry past the end",
         [](Bytes& f) { tarven::core::store_u32(f, 24, static_cast<std::uint32_t>(f.size() + 1)); },
         ErrorKind::BAD_POINTER_TABLE,
         "entry 3 (" + std::to_string(good.size() + 1) + ") points past the end of the file"},
        {"cut inside the last glyph", [](Bytes& f) { f.pop_back(); }, ErrorKind::BAD_POINTER_TABLE,
         "points past the end of the file"},
        {"node_count 0", [&](Bytes& f) { f[table] = 0; }, ErrorKind::BAD_CODING_TABLE,
         "node_count 0"},
        {"N that does not fit the file", [&](Bytes& f) { f[table] = 0xFF; },
         ErrorKind::BAD_CODING_TABLE, "past the end of the file"},
        {"N that does not reach glyph 0", [&](Bytes& f) { f[table] = f[table] - 1; },
         ErrorKind::BAD_CODING_TABLE, "but glyph 0 starts at"},
        {"node id out of range", [&](Bytes& f) { f[table + 6] = 0xF0; },
         ErrorKind::BAD_CODING_TABLE, "child node 240 is out of range"},
    };
    for (const DamageCase& c : cases) {
        Bytes file = good;
        c.damage(file);
        const tarven::core::Result<tarven::core::PackedFont> font =
            tarven::core::read_packed_font(file);
        ASSERT_FALSE(font.ok()) << c.name;
        EXPECT_EQ(font.error().kind, c.kind) << c.name << ": " << font.error().message;
        EXPECT_NE(font.error().message.find(c.fault), std::string::npos)
            << c.name << ": " << font.error().message;
        EXPECT_EQ(font.error().message.find('\n'), std::string::npos) << c.name;
        // The same file through the other entry points.
        EXPECT_FALSE(tarven::core::unpack_font(file).ok()) << c.name;
    }
}

// Checks written bytes as well as the round trip, because a writer and a reader that share a
// mistake would still agree with each other.
TEST(OutlineLayout, WritesTheCanonicalFormAndReadsItBack) {
    const tarven::core::OutlineFont font = small_font();
    const Bytes file = tarven::core::write_outline_font(font);
    // Header, 4 entries, then the 6 + 0 + 12 glyph bytes back to back.
    ASSERT_EQ(file.size(), 12u + 16u + 18u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFD}));
    // The low byte of entry 0: the first glyph starts behind the header and the 4 entries, at 12 +
    // 16 = 28.
    EXPECT_EQ(file[12], 28);
    // The low byte of the closing entry, which is the file size: 28 + 18 = 46.
    EXPECT_EQ(file[24], 46);
    const tarven::core::OutlineFont back = tarven::core::read_outline_font(file).value();
    EXPECT_EQ(back.type, font.type);
    EXPECT_EQ(back.first_code, 65);
    EXPECT_EQ(back.last_code, 67);
    EXPECT_EQ(back.width, 64);
    EXPECT_EQ(back.height, 48);
    EXPECT_EQ(back.glyphs, font.glyphs);
    EXPECT_FALSE(tarven::core::is_packed_font(file));
    EXPECT_TRUE(tarven::core::is_packed_font(tarven::core::pack_font(font).value()));
    // Three bytes are too few for the 4-byte magic, and the answer is a plain false.
    EXPECT_FALSE(tarven::core::is_packed_font({0xFF, 0xFF, 0xFF}));
}

TEST(OutlineLayout, AcceptsWhatThePackerReads) {
    // No glyphs at all: the closing entry alone.
    tarven::core::OutlineFont empty;
    // A last code one below the first means no glyphs: 9 - 10 + 1 = 0. The pointer table still
    // holds its closing entry, so the file takes 12 + 4 = 16 bytes.
    empty.first_code = 10;
    empty.last_code = 9;
    const Bytes file = tarven::core::write_outline_font(empty);
    ASSERT_EQ(file.size(), 16u);
    EXPECT_TRUE(tarven::core::read_outline_font(file).value().glyphs.empty());
    // A glyph of exactly 16384 bytes.
    tarven::core::OutlineFont big;
    big.type = tarven::CUBIC_OUTLINE_NEW;
    big.first_code = 0;
    big.last_code = 0;
    big.glyphs = {Bytes(16384, 0x5A)};
    EXPECT_EQ(tarven::core::read_outline_font(tarven::core::write_outline_font(big)).value().glyphs,
              big.glyphs);
    // Entry 0 inside the header: the packer seeks there and reads on.
    big.glyphs = {Bytes(10, 0x5A)};
    // The header and 2 entries take 12 + 8 = 20 bytes, so the glyph is written from 20 up to 30.
    // Only entry 0 is then moved, to byte 4; the closing entry stays at 30.
    Bytes overlapping = tarven::core::write_outline_font(big);
    tarven::core::store_u32(overlapping, 12, 4);
    const tarven::core::Result<tarven::core::OutlineFont> read =
        tarven::core::read_outline_font(overlapping);
    ASSERT_TRUE(read.ok()) << read.error().message;
    // The glyph now runs from 4 to 30, so it takes in 16 bytes of header and pointers before its
    // own 10.
    EXPECT_EQ(read.value().glyphs[0].size(), 10u + 20u - 4u);
}

// Empty glyphs may point past the end of the file: the packer reads none of
// their bytes. Info, verify and unpack take such a font, with a warning.
TEST(OutlineLayout, EmptyGlyphsMayPointPastTheEnd) {
    // The first file has 16 bytes and the codes 65 to 64, so its closing entry, 0x34 = 52, is its
    // sole pointer and lies past the end. The second has 24 bytes and three entries of 0x1000 =
    // 4096; equal neighbours make both glyphs empty.
    const struct {
        const char* name;
        Bytes file;
        std::size_t glyphs;
    } cases[] = {
        {"no glyph, the closing entry past the end",
         {0xFD, 0xFD, 0x01, 0x00, 0x41, 0x00, 0x40, 0x00, 0x20, 0x00, 0x20, 0x00, 0x34, 0, 0, 0},
         0},
        {"two empty glyphs past the end",
         {0xFF, 0xFF, 0xFF, 0xFF, 0x41, 0x00, 0x42, 0x00, 0x20, 0x00, 0x20, 0x00,
          0x00, 0x10, 0,    0,    0x00, 0x10, 0,    0,    0x00, 0x10, 0,    0},
         2},
    };
    for (const auto& c : cases) {
        const tarven::core::Result<tarven::core::OutlineFont> font =
            tarven::core::read_outline_font(c.file);
        ASSERT_TRUE(font.ok()) << c.name << ": " << font.error().message;
        // Builds a vector of that many empty glyphs, so the number and the emptiness are checked
        // together.
        EXPECT_EQ(font.value().glyphs, std::vector<Bytes>(c.glyphs)) << c.name;
        const tarven::core::Result<tarven::core::FontInfo> info =
            tarven::core::describe_font(c.file);
        ASSERT_TRUE(info.ok()) << c.name << ": " << info.error().message;
        EXPECT_TRUE(info.value().points_past_the_end) << c.name;
        const Bytes packed = tarven::core::pack_font(font.value()).value();
        // The size that describe_font reports has to be the one that packing yields, for such a
        // font too.
        EXPECT_EQ(info.value().packed_size, packed.size()) << c.name;
        const tarven::core::VerifyOutcome outcome = tarven::core::verify_pair(c.file, packed);
        ASSERT_TRUE(outcome.ok) << c.name << ": " << outcome.error.message;
        ASSERT_EQ(outcome.warnings.size(), 1u) << c.name;
        EXPECT_NE(outcome.warnings[0].find("points past the end of the file"), std::string::npos);
    }
    // A glyph with bytes there is refused, as the packer refuses it.
    Bytes cut = cases[1].file;
    // Raising the closing entry by one gives the second glyph the range 4096 to 4097, a byte that
    // a 24-byte file does not have. The message names entry 0, the first pointer past the end,
    // although glyph 0 itself is still empty.
    tarven::core::store_u32(cut, 20, 0x1001);
    const tarven::core::Result<tarven::core::OutlineFont> font =
        tarven::core::read_outline_font(cut);
    ASSERT_FALSE(font.ok());
    EXPECT_NE(font.error().message.find("entry 0 (4096) points past the end of the file"),
              std::string::npos)
        << font.error().message;
}

// The refusal has to be an exception, not an assert, which a build with NDEBUG drops. Other tests
// here lean on this when they call value() without asking ok() first: a failed read then throws
// instead of handing on a value that does not exist.
TEST(Result, AValueOfAnErrorIsAFaultInEveryBuild) {
    const tarven::core::Result<int> result(
        tarven::core::Error{ErrorKind::BAD_GLYPH, "no such glyph"});
    EXPECT_THROW((void)result.value(), std::logic_error);
    EXPECT_EQ(tarven::core::Result<int>(7).value(), 7);
}

TEST(OutlineLayout, EveryDamageIsNamed) {
    tarven::core::OutlineFont big;
    big.type = tarven::CUBIC_OUTLINE_NEW;
    big.first_code = 0;
    big.last_code = 1;
    // The second glyph is there for the length case. The glyphs start at 12 + 3 * 4 = 24, so entry
    // 1 is 24 + 16384 = 16408 and the closing entry 16409. Raising entry 1 to 16409 makes glyph 0
    // one byte too long and glyph 1 empty, while the pointers stay in order and inside the file,
    // so the length is the one rule broken.
    big.glyphs = {Bytes(16384, 1), Bytes(1, 2)};
    const Bytes good = tarven::core::write_outline_font(big);
    const DamageCase cases[] = {
        {"a packed magic", [](Bytes& f) { f[2] = 0x03; }, ErrorKind::BAD_MAGIC,
         "a packed font, not an outline font"},
        {"a glyph one byte too long", [](Bytes& f) { tarven::core::store_u32(f, 16, 24 + 16385); },
         ErrorKind::BAD_GLYPH, "glyph 0 (code 0) is 16385 bytes long, more than 16384"},
        {"decreasing entry", [](Bytes& f) { tarven::core::store_u32(f, 16, 3); },
         ErrorKind::BAD_POINTER_TABLE, "entry 1 (3) is below entry 0 (24)"},
        {"cut inside the last glyph", [](Bytes& f) { f.pop_back(); }, ErrorKind::BAD_POINTER_TABLE,
         "points past the end of the file"},
        {"cut in the pointer table", [](Bytes& f) { f.resize(15); }, ErrorKind::TRUNCATED,
         "inside the pointer table"},
    };
    for (const DamageCase& c : cases) {
        Bytes file = good;
        c.damage(file);
        const tarven::core::Result<tarven::core::OutlineFont> font =
            tarven::core::read_outline_font(file);
        ASSERT_FALSE(font.ok()) << c.name;
        EXPECT_EQ(font.error().kind, c.kind) << c.name << ": " << font.error().message;
        EXPECT_NE(font.error().message.find(c.fault), std::string::npos)
            << c.name << ": " << font.error().message;
    }
}

// A count in a message agrees with its noun, for a count of 1 as for 2.
TEST(Messages, CountsAgreeInNumber) {
    const auto packed_error = [](Bytes file) {
        return tarven::core::read_packed_font(file).error().message;
    };
    // A packed header with a code range of `entries` - 1 glyphs, cut after
    // `size` bytes.
    const auto header_cut = [](int entries, std::size_t size) {
        Bytes file = tarven::core::pack_font(small_font()).value();
        // For 1 entry the last code is 65 + 1 - 2 = 64, no glyph; for 2 entries it is 65, one
        // glyph.
        tarven::core::store_u16(file, 6, static_cast<std::uint16_t>(65 + entries - 2));
        // The cut falls inside the pointer table for sizes from 12 up to, but not including, 12 +
        // 4 * entries. At 12 the header is complete and the first pointer is still absent.
        file.resize(size);
        return file;
    };
    // Fills in a note by hand, so the wording can be checked without a packed glyph that leads to
    // it. The glyph index keeps its default, which the message shows as glyph 0.
    const auto note = [](tarven::core::UnpackNote::Kind kind, std::uint32_t filler_bits,
                         std::uint32_t further_readings, std::uint32_t bytes_behind_end) {
        tarven::core::UnpackNote n;
        n.kind = kind;
        n.filler_bits = filler_bits;
        n.further_readings = further_readings;
        n.bytes_behind_end = bytes_behind_end;
        return tarven::core::note_line(n, 65);
    };
    // Only this count is set, so the line about the bytes behind the last glyph comes first in the
    // list.
    const auto behind_last = [](std::uint64_t count) {
        tarven::core::UnpackReport report;
        report.bytes_behind_last = count;
        return tarven::core::warning_lines(report).at(0);
    };
    // The rows come in pairs for the counts 1 and 2, because the verb may change with the noun: "1
    // byte was", "2 bytes were". The END_UNCERTAIN rows set the filler bits and the further
    // readings alike, which covers both nouns. The texts are compared whole, unlike the parts
    // looked up in the damage tests, so a new wording has to be entered here as well.
    const struct {
        std::string message;
        const char* expected;
    } cases[] = {
        {packed_error({0xFF}), "the file ends inside its magic (1 byte)"},
        {packed_error({0xFF, 0xFF}), "the file ends inside its magic (2 bytes)"},
        {packed_error(header_cut(1, 13)),
         "the file ends inside the pointer table of 1 entry (13 bytes)"},
        {packed_error(header_cut(2, 12)),
         "the file ends inside the pointer table of 2 entries (12 bytes)"},
        {note(tarven::core::UnpackNote::BYTES_BEHIND_END, 0, 0, 1),
         "glyph 0 (code 65): 1 byte behind its terminating zero count; took the shortest "
         "reading"},
        {note(tarven::core::UnpackNote::BYTES_BEHIND_END, 0, 0, 2),
         "glyph 0 (code 65): 2 bytes behind its terminating zero count; took the shortest "
         "reading"},
        {note(tarven::core::UnpackNote::END_UNCERTAIN, 1, 1, 0),
         "glyph 0 (code 65): the end is uncertain; its last 1 filler bit also read as 1 more "
         "byte of value 0x00 of the packed-stream form; took the shortest reading"},
        {note(tarven::core::UnpackNote::END_UNCERTAIN, 2, 2, 0),
         "glyph 0 (code 65): the end is uncertain; its last 2 filler bits also read as 2 more "
         "bytes of value 0x00 of the packed-stream form; took the shortest reading"},
        {behind_last(1), "1 byte behind the last glyph was ignored"},
        {behind_last(2), "2 bytes behind the last glyph were ignored"},
        {tarven::core::read_linear_glyph({0x01, 0x00, 1}).fault,
         "byte 2: the glyph ends inside a polyline of 1 point"},
        {tarven::core::read_linear_glyph({0x02, 0x00, 1, 2, 3}).fault,
         "byte 2: the glyph ends inside a polyline of 2 points"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.message, c.expected);
    }
}

} // namespace
