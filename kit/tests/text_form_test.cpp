// dump and compile: every font back byte for byte from its text, and the
// same text from the font compiled; the faults of a text by line and column;
// one glyph's change changing that glyph's lines alone.
#include "core_support.h"
#include "import_support.h"
#include "library.h"
#include "packing.h"
#include "random_fonts.h"
#include "text_form.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

using kit::Bytes;

const std::string KIT = TARVEN_KIT_BINARY;

// Returns what the sink holds even after a failed dump: the failure is recorded by EXPECT, since
// gtest's ASSERT macros return without a value and cannot stand in a function that returns a
// string.
std::string dump_text(const Bytes& font) {
    kit::MemorySource source(font);
    kit::MemorySink out;
    const kit::Result<kit::DumpSummary> done = kit::dump_font(source, out);
    EXPECT_TRUE(done.ok()) << (done.ok() ? "" : done.error().message);
    return std::string(out.bytes().begin(), out.bytes().end());
}

// Hands back the outcome unjudged, so that the same helper serves texts that must compile and
// texts that must fail. `font` gets whatever the sink holds in both cases, so a caller looks at
// outcome.ok before using it.
kit::CompileOutcome compile(const std::string& text, Bytes& font) {
    const Bytes bytes(text.begin(), text.end());
    kit::MemorySource source(bytes);
    kit::MemorySink out;
    kit::CompileOutcome outcome = kit::compile_text(source, out);
    font = out.bytes();
    return outcome;
}

// A fault of the text reads like "8:16: message", line and column first; an outcome without a
// text_error falls back on the general error's message.
std::string where_of(const kit::CompileOutcome& outcome) {
    return outcome.text_error
               ? std::to_string(outcome.text_error->line) + ":" +
                     std::to_string(outcome.text_error->column) + ": " + outcome.text_error->message
               : outcome.error.message;
}

// dump, compile: the same bytes; dump again: the same text.
void expect_round_trip(const Bytes& font, const std::string& where) {
    // The ASSERTs return from this helper alone, so a caller goes on with its next font; `where`
    // names the font at fault. When the last check is reached, back equals font, so it finds a
    // dump that gives two texts for the same bytes.
    const std::string text = dump_text(font);
    Bytes back;
    const kit::CompileOutcome outcome = compile(text, back);
    ASSERT_TRUE(outcome.ok) << where << ": " << where_of(outcome) << "\n" << text;
    ASSERT_EQ(back, font) << where << "\n" << text;
    EXPECT_EQ(dump_text(back), text) << where;
}

std::vector<std::string> fixture_files() {
    std::vector<std::string> files;
    const std::string root = TARVEN_SOURCE_DIR;
    // The folders are read one level deep and in no fixed order, so a failure is told by file
    // name, not by position.
    for (const char* folder : {"/examples", "/fuzz/corpus"}) {
        for (const auto& entry : std::filesystem::directory_iterator(root + folder)) {
            const std::string name = entry.path().string();
            const std::string extension = entry.path().extension().string();
            if (extension == ".tfn" || extension == ".fnt" || extension == ".pft") {
                files.push_back(name);
            }
        }
    }
    return files;
}

// The packed font that tarven makes of `outline`, where it makes one.
std::optional<Bytes> packed_of(const Bytes& outline) {
    // Neither a font that cannot be read as an outline nor one that cannot be packed is a failure
    // here: the caller gets nullopt and leaves out the packed half of its check.
    const kit::Result<kit::OutlineFont> font = kit::read_outline_font(outline);
    if (!font.ok()) {
        return std::nullopt;
    }
    kit::Result<Bytes> packed = kit::pack_font(font.value());
    if (!packed.ok()) {
        return std::nullopt;
    }
    return packed.value();
}

TEST(TextRoundTrip, EveryFixtureAndItsPackedForm) {
    const std::vector<std::string> files = fixture_files();
    // Without this floor, emptied folders would let the loop below pass with nothing checked.
    ASSERT_GE(files.size(), 10u);
    for (const std::string& file : files) {
        const Bytes font = read_file(file);
        expect_round_trip(font, file);
        if (const std::optional<Bytes> packed = packed_of(font)) {
            expect_round_trip(*packed, file + " packed");
        }
    }
}

TEST(TextRoundTrip, SeededRandomFontsOfEachType) {
    int packed = 0;
    for (int t = 0; t < tarven::FONT_TYPE_COUNT; ++t) {
        const auto type = static_cast<tarven::FontType>(t);
        for (unsigned seed = 1; seed <= 100; ++seed) {
            // The first index turns with each seed and the second with every fifth, so 100 seeds
            // go through the 25 pairs of grid sizes four times. Seed 7 gives 64 and 7.
            const int grids[] = {1, 7, 64, 200, 256};
            // The remainder is made an int before 40 is taken off, as an unsigned subtraction
            // would wrap around: seed 1 gives 37 - 40 = -3, seed 7 gives 259 - 40 = 219. The fifth
            // value runs from 0 to 39, and at seeds 40 and 80 it is 0.
            const Generated shape{type,
                                  grids[seed % 5],
                                  grids[(seed / 5) % 5],
                                  static_cast<int>(seed * 37 % 300) - 40,
                                  static_cast<int>(seed % 40),
                                  seed};
            const Bytes font = generated_font(shape);
            const std::string where =
                std::string(kit::font_type_name(type)) + " seed " + std::to_string(seed);
            expect_round_trip(font, where);
            if (const std::optional<Bytes> form = packed_of(font)) {
                expect_round_trip(*form, where + " packed");
                ++packed;
            }
        }
    }
    // A font that does not pack is passed over in silence above, so the count is checked here.
    // With 100 fonts of a type, more than 150 packed means that at least two types were packed.
    EXPECT_GT(packed, 150);
}

using ProgressCalls = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// Counts that never go down, each of `total`, the last one `last`.
void expect_progress(const ProgressCalls& calls, std::uint64_t last, std::uint64_t total) {
    // Stops here on an empty list, for which calls.back() below is undefined.
    ASSERT_FALSE(calls.empty());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].second, total) << i;
        if (i > 0) {
            EXPECT_GE(calls[i].first, calls[i - 1].first) << i;
        }
    }
    EXPECT_EQ(calls.back().first, last);
}

// dump on one thread and on four, and compile, tell their progress through
// the glyphs, and write what they write without it.
TEST(TextForm, DumpAndCompileTellTheirProgress) {
    const Bytes font = generated_font({tarven::CUBIC_OUTLINE, 64, 64, 0, 3000, 5});
    // The reference text comes from a dump without options, so the comparison below shows that
    // neither the threads nor the progress function change a byte.
    const std::string text = dump_text(font);
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        ProgressCalls calls;
        kit::DumpOptions options;
        options.threads = threads;
        // The calls go into the vector without a lock, so the test relies on dump_font making them
        // one at a time, with four threads as with one.
        options.progress = [&calls](std::uint64_t done, std::uint64_t total) {
            calls.emplace_back(done, total);
        };
        kit::MemorySource source(font);
        kit::MemorySink out;
        ASSERT_TRUE(kit::dump_font(source, out, options).ok());
        EXPECT_EQ(std::string(out.bytes().begin(), out.bytes().end()), text);
        // More than two calls, so that a dump which reports its start and its end alone does not
        // pass.
        EXPECT_GT(calls.size(), 2u);
        expect_progress(calls, 3000, 3000);
    }
    ProgressCalls calls;
    const Bytes bytes(text.begin(), text.end());
    kit::MemorySource source(bytes);
    kit::MemorySink out;
    const kit::CompileOutcome outcome =
        kit::compile_text(source, out, [&calls](std::uint64_t done, std::uint64_t total) {
            calls.emplace_back(done, total);
        });
    ASSERT_TRUE(outcome.ok) << where_of(outcome);
    EXPECT_EQ(out.bytes(), font);
    // The last count differs from dump's: compile's last call says 2999 of 3000, one glyph short
    // of the total, where dump's says 3000.
    expect_progress(calls, 2999, 3000);
}

// Fonts that tarven and the kit accept although their layout or glyphs are
// odd: each part that is no plain glyph survives the text.
TEST(TextRoundTrip, OddButAcceptedFonts) {
    using core_test::concat;
    using core_test::cubic_point;
    const std::uint32_t linear = tarven::OUTLINE_MAGIC[tarven::LINEAR_OUTLINE];
    const std::uint32_t cubic = tarven::OUTLINE_MAGIC[tarven::CUBIC_OUTLINE];
    const std::uint32_t scrambled = tarven::OUTLINE_MAGIC[tarven::CUBIC_OUTLINE_NEW];
    // One LINEAR_OUTLINE glyph in 6 bytes: a count of 1 in two bytes, low byte first, the point
    // 3,4, and a count of 0 that ends the glyph.
    const Bytes square{1, 0, 3, 4, 0, 0};
    const Bytes zeros(3000, 0);
    // Five bytes, the code and two coordinates of two bytes each, with no END_GLYPH: cases that
    // need an end add it themselves.
    const Bytes move = concat({{tarven::MOVE_TO}, cubic_point(1, 2)});
    // What cannot be told as a plain drawing command must come out as raw bytes: a count of FF FF
    // is -1, and a polyline that announces 2 points but has one byte left is shown as 02 00 01. A
    // coordinate is a signed 16-bit number, so 40000 comes out as 40000 - 65536 = -25536.
    struct Case {
        const char* name;
        Bytes font;
        const char* shows; // a line the text holds
    };
    // The inner list of numbers is the pointer table, offsets from the start of the file, and the
    // last argument is what follows the table. The header takes 12 bytes and an entry 4, with one
    // entry more than codes: one glyph begins at 12 + 2 * 4 = 20 when nothing is odd, so {24, 30}
    // leaves a gap of 4 bytes, and {20, 26} with 8 bytes of data leaves a trailer of 2. Codes 65
    // to 64 give a single entry and no glyph.
    const Case cases[] = {
        {"a gap between the table and glyph 0",
         build_font_raw(linear, 65, 65, 8, 8, {24, 30}, concat({{9, 9, 9, 9}, square})),
         "gap\n  bytes 09 09 09 09\n"},
        {"a sparse gap",
         build_font_raw(linear, 65, 65, 8, 8, {3020, 3026}, concat({zeros, square})),
         "  bytes 00*3000\n"},
        {"bytes behind the last glyph",
         build_font_raw(linear, 65, 65, 8, 8, {20, 26}, concat({square, {7, 7}})),
         "trailer\n  bytes 07 07\n"},
        {"glyph data inside the header and table",
         build_font_raw(linear, 65, 65, 8, 8, {0, 20}, {}), "glyph_data_at 0\n"},
        {"glyph data ending inside the table, with a trailer",
         build_font_raw(linear, 65, 66, 8, 8, {4, 8, 8}, {5, 5}), "glyph_data_at 4\n"},
        {"empty glyphs past the end of the file",
         build_font_raw(linear, 65, 66, 8, 8, {4096, 4096, 4096}, {1, 2}), "glyph_data_at 4096\n"},
        {"no glyph, the closing entry anywhere", build_font_raw(cubic, 65, 64, 8, 8, {77}, {}),
         "glyph_data_at 77\n"},
        {"a negative count", build_font_raw(linear, 65, 65, 8, 8, {20, 24}, {0xFF, 0xFF, 1, 2}),
         "  bytes FF FF 01 02\n"},
        {"a polyline cut short",
         build_font_raw(linear, 65, 65, 8, 8, {20, 27}, {1, 0, 3, 4, 2, 0, 1}),
         "  bytes 02 00 01\n"},
        {"a count cut short", build_font_raw(linear, 65, 65, 8, 8, {20, 25}, {1, 0, 3, 4, 1}),
         "  polyline 3,4\n  bytes 01\n"},
        {"no terminator", build_font_raw(linear, 65, 65, 8, 8, {20, 24}, {1, 0, 9, 9}),
         "  polyline 9,9\n"},
        {"bytes behind the terminator",
         build_font_raw(linear, 65, 65, 8, 8, {20, 29}, concat({square, {1, 2, 3}})),
         "  end\n  bytes 01 02 03\n"},
        {"a code that is none",
         build_font_raw(cubic, 65, 65, 8, 8, {20, 27}, concat({move, {0x02, tarven::END_GLYPH}})),
         "  bytes 02 FF\n"},
        {"a curve cut short",
         build_font_raw(cubic, 65, 65, 8, 8, {20, 32},
                        concat({move, {tarven::CURVE_TO}, cubic_point(1, 1), {5, 0}})),
         "  bytes 03 01 00 01 00 05 00\n"},
        {"off-grid and negative coordinates",
         build_font_raw(cubic, 65, 65, 8, 8, {20, 31},
                        concat({{tarven::MOVE_TO},
                                cubic_point(-1, 40000),
                                {tarven::LINE_TO},
                                cubic_point(300, 7),
                                {tarven::END_GLYPH}})),
         "  move -1,-25536\n  line 300,7\n"},
        {"bytes behind END_GLYPH",
         build_font_raw(cubic, 65, 65, 8, 8, {20, 28}, concat({move, {tarven::END_GLYPH, 0, 0}})),
         "  end\n  bytes 00 00\n"},
        {"no END_GLYPH", build_font_raw(cubic, 65, 65, 8, 8, {20, 25}, move), "  move 1,2\n"},
        {"the longest glyph, one run",
         build_font_raw(scrambled, 65, 65, 8, 8, {20, 20 + 16384}, Bytes(16384, 0xAB)),
         "  bytes AB*16384\n"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(kit::read_header(c.font).ok()) << c.name;
        expect_round_trip(c.font, c.name);
        // The round trip alone would also hold if dump wrote the whole font as raw bytes; the
        // expected lines pin down how the odd part is told.
        EXPECT_NE(dump_text(c.font).find(c.shows), std::string::npos) << c.name << "\n"
                                                                      << dump_text(c.font);
        if (const std::optional<Bytes> packed = packed_of(c.font)) {
            Bytes with_trailer = *packed;
            with_trailer.insert(with_trailer.end(), {0, 0, 0});
            expect_round_trip(with_trailer, std::string(c.name) + ", packed, with a trailer");
        }
    }
}

// Pointers and sizes follow from the glyphs: another drawing of one glyph
// changes that glyph's lines and nothing else.
TEST(TextRoundTrip, OneGlyphChangedChangesOnlyItsLines) {
    for (int t = 0; t < tarven::FONT_TYPE_COUNT; ++t) {
        kit::OutlineFont font = core_test::random_font(static_cast<tarven::FontType>(t), 5, 30);
        const std::string before = dump_text(kit::write_outline_font(font));
        const std::size_t k = 12;
        kit::OutlineFont other = core_test::random_font(static_cast<tarven::FontType>(t), 6, 30);
        // Two glyphs of another font run together replace glyph 12, so its size can change as well
        // as its drawing, and with it the pointers of the glyphs behind it.
        font.glyphs[k] = other.glyphs[3];
        font.glyphs[k].insert(font.glyphs[k].end(), other.glyphs[4].begin(), other.glyphs[4].end());
        const std::string after = dump_text(kit::write_outline_font(font));
        // The two labels bound the changed glyph's lines. What stands before them is compared up
        // to the same offset in both texts; what follows is taken from each text's own offset,
        // because the block between may have grown.
        const std::string label = "glyph " + std::to_string(font.first_code + k);
        const std::string next = "glyph " + std::to_string(font.first_code + k + 1);
        const std::size_t start = before.find(label);
        ASSERT_NE(start, std::string::npos);
        // If this label were missing, find would give npos and substr below would throw, which
        // fails the test too.
        const std::size_t end_before = before.find(next);
        const std::size_t end_after = after.find(next);
        EXPECT_EQ(before.substr(0, start), after.substr(0, start)) << t;
        EXPECT_EQ(before.substr(end_before), after.substr(end_after)) << t;
        EXPECT_NE(before, after);
    }
}

TEST(TextForm, WrittenByHandItCompiles) {
    // Several liberties in one text: a byte order mark, a CR LF among LF endings, a tab as
    // indentation, an empty line, comments on their own and behind a command, lower-case hex and a
    // last line without an end of line.
    const std::string text = "\xEF\xBB\xBF# a square and a mark\n"
                             "tarven-text 1\r\n"
                             "magic outline CUBIC_OUTLINE\n"
                             "first_code 65\n"
                             "last_code 67\n"
                             "width 64\n"
                             "height 48\n"
                             "\n"
                             "glyph 66   # B; glyph 65 is left out, so it is empty\n"
                             "\tmove 10,20\n"
                             "  line 30,5 # a comment\n"
                             "  curve 40,10 60,30 5,47\n"
                             "  mark\n"
                             "  end\n"
                             "glyph 67\n"
                             "  bytes ff 00*3";
    Bytes font;
    const kit::CompileOutcome outcome = compile(text, font);
    ASSERT_TRUE(outcome.ok) << where_of(outcome);
    // Glyph 66 is spelled out by hand, not taken from another run of the kit, so that a mistake
    // shared by dump and compile cannot hide.
    const Bytes b = core_test::concat({{tarven::MOVE_TO},
                                       core_test::cubic_point(10, 20),
                                       {tarven::LINE_TO},
                                       core_test::cubic_point(30, 5),
                                       {tarven::CURVE_TO},
                                       core_test::cubic_point(40, 10),
                                       core_test::cubic_point(60, 30),
                                       core_test::cubic_point(5, 47),
                                       {tarven::MARK, tarven::END_GLYPH}});
    FontLayout layout;
    layout.magic = tarven::OUTLINE_MAGIC[tarven::CUBIC_OUTLINE];
    // Glyph 65 is the empty first entry, and "ff 00*3" is one byte FF and three of 00. The code,
    // width and height are not set, so the text's 65, 64 and 48 have to be those FontLayout starts
    // with.
    layout.glyphs = {{}, b, {0xFF, 0, 0, 0}};
    EXPECT_EQ(font, build_font(layout));
    EXPECT_EQ(outcome.glyph_count, 3u);
}

TEST(TextForm, FaultsByLineAndColumn) {
    const std::string outline = "tarven-text 1\nmagic outline LINEAR_OUTLINE\nfirst_code 65\n"
                                "last_code 67\nwidth 64\nheight 48\n";
    const std::string cubic = "tarven-text 1\nmagic outline CUBIC_OUTLINE\nfirst_code 65\n"
                              "last_code 67\nwidth 64\nheight 48\n";
    const std::string packed = "tarven-text 1\nmagic packed LINEAR_OUTLINE\nfirst_code 65\n"
                               "last_code 65\nwidth 8\nheight 8\n";
    struct Case {
        std::string text;
        std::size_t line;
        std::size_t column;
        const char* message;
    };
    // The place is that of the word at fault, or one past the end of the line when a word is
    // missing: "  polyline" has 10 characters, so the missing point is at column 11. The range 10
    // to 5 gives 5 - 10 + 2 = -3 entries. In "bytes 01 00*16383 07" the first two words make 16384
    // bytes, the limit, so the fault is at 07. Codes 65 to 67 put the end of the table at 12 + 4 *
    // 4 = 28, so a gap of 40 bytes ends at 68.
    const Case cases[] = {
        {"", 1, 1, "the text is empty: expected 'tarven-text 1'"},
        {"# only a comment\n", 1, 1, "the text is empty"},
        {"tarven-text 2\n", 1, 13, "expected version 1, the one this tarven-kit reads, not '2'"},
        {"magic outline LINEAR_OUTLINE\n", 1, 1, "expected 'tarven-text 1' first, not 'magic'"},
        {"tarven-text 1\nmagic outline SPLINE\n", 2, 15, "expected a font type"},
        {"tarven-text 1\nmagic font LINEAR_OUTLINE\n", 2, 7, "expected 'outline' or 'packed'"},
        {"tarven-text 1\nmagic outline LINEAR_OUTLINE\nlast_code 3\n", 3, 1,
         "expected 'first_code', not 'last_code'"},
        {"tarven-text 1\nmagic outline LINEAR_OUTLINE\nfirst_code 65\n", 3, 14,
         "the text ends before its header does: expected 'last_code'"},
        {"tarven-text 1\nmagic outline LINEAR_OUTLINE\nfirst_code 10\nlast_code 5\n", 4, 11,
         "code range 10 to 5 gives -3 pointer table entries, not 1 to 32767"},
        {"tarven-text 1\nmagic outline LINEAR_OUTLINE\nfirst_code 10\nlast_code 10\nwidth 300\n", 5,
         7, "width 300 is outside 1 to 256"},
        {"tarven-text 1\nmagic outline LINEAR_OUTLINE\nfirst_code x\n", 3, 12,
         "expected first_code, not 'x'"},
        {outline + "width 3\n", 7, 1, "expected 'glyph_data_at', 'gap', 'glyph' or 'trailer'"},
        {outline + "glyph 68\n", 7, 7, "code 68 lies outside first_code 65 to last_code 67"},
        {outline + "glyph 66\nglyph 65\n", 8, 7,
         "glyph 65 comes after glyph 66: glyphs go in increasing order of code"},
        {outline + "glyph 65 A\n", 7, 10, "expected the end of the line, not 'A'"},
        {outline + "glyph 65\n  polyline\n", 8, 11,
         "expected a point X,Y for 'polyline' before the end of the line"},
        {outline + "glyph 65\n  polyline 1,2 3;4\n", 8, 16, "expected a point X,Y, not '3;4'"},
        {outline + "glyph 65\n  polyline 1,256\n", 8, 12, "y coordinate 256 is outside 0 to 255"},
        {outline + "glyph 65\n  move 1,2\n", 8, 3,
         "expected 'polyline', 'end', 'bytes', 'glyph' or 'trailer', not 'move'"},
        {outline + "glyph 65\n  end now\n", 8, 7, "expected the end of the line, not 'now'"},
        {outline + "glyph 65\n  bytes 0G\n", 8, 9,
         "expected a byte in hex (00 to FF) or a run HH*COUNT, not '0G'"},
        {outline + "glyph 65\n  bytes\n", 8, 8, "expected a byte in hex"},
        {outline + "glyph 65\n  bytes 00*0\n", 8, 12, "expected a count of 1 or more after '*'"},
        {outline + "glyph 65\n  bytes 01 00*16383 07\n", 8, 21,
         "glyph 65 grows to 16385 bytes here, more than 16384"},
        {outline + "  bytes 01\n", 7, 3, "expected 'glyph_data_at', 'gap', 'glyph' or 'trailer'"},
        {cubic + "glyph 65\n  curve 1,2 3,4\n", 8, 16,
         "expected three points X,Y for 'curve' before the end of the line"},
        {cubic + "glyph 65\n  line 1,40000\n", 8, 8,
         "y coordinate 40000 is outside -32768 to 32767"},
        {cubic + "glyph 65\n  polyline 1,2\n", 8, 3,
         "expected 'move', 'line', 'curve', 'mark', 'end', 'bytes', 'glyph' or 'trailer'"},
        {outline + "gap\n  bytes 00 00\nglyph_data_at 3\n", 9, 1, "expected 'bytes', 'glyph'"},
        {outline + "glyph_data_at 50\ngap\n  bytes 00*40\nglyph 65\n", 7, 15,
         "glyph_data_at 50 lies inside the gap, which ends at 68"},
        {outline + "glyph_data_at 4\ngap\n  bytes 00\nglyph 65\n", 7, 15,
         "glyph_data_at 4 lies inside the header and pointer table, where no gap can be"},
        {outline + "glyph_data_at 4096\nglyph 65\n  end\n", 9, 3,
         "glyph_data_at 4096 lies past the end of the file, so every glyph must be empty"},
        {outline + "glyph_data_at 4096\ntrailer\n  bytes 00\n", 9, 9,
         "glyph_data_at 4096 lies past the end of the file, which leaves no room for a trailer"},
        {outline + "glyph_data_at 0\nglyph 65\n  bytes FF FF FF FE\n", 7, 15,
         "the glyph data at 0 lie over the header and pointer table, but at offset 3 they hold "
         "0xFE and the tables 0xFF"},
        {outline + "trailer\n  bytes 00\nglyph 65\n", 9, 1, "expected 'bytes', not 'glyph'"},
        {packed + "glyph 65\n", 7, 1, "expected 'coding_table' before 'glyph'"},
        {packed + "coding_table checksum_low24 12\n", 7, 29,
         "expected a checksum of 0x and 1 to 6 hex digits, not '12'"},
        {packed + "coding_table checksum_low24 0x0\n  node 2 left leaf 00 right leaf 01\n", 8, 8,
         "expected node 1: nodes go in order from 1, not '2'"},
        {packed + "coding_table checksum_low24 0x0\n  node 1 left leaf 00 right tree 01\n", 8, 29,
         "expected 'leaf' or 'node', not 'tree'"},
        {packed +
             "coding_table checksum_low24 0x0\n  node 1 left leaf 00 right leaf 00\nglyph 65\n",
         7, 1, "coding table"},
        {packed + "coding_table checksum_low24 0x0\n  node 1 left leaf 00 right leaf 01\nglyph 65\n"
                  "  polyline 1,1\n",
         10, 3, "expected 'bytes', 'glyph' or 'trailer', not 'polyline'"},
        {outline + "glyph 65\n  polyline " + std::string(1u << 20, '1') + "\n", 8, 1048577,
         "the line is longer than 1048576 bytes"},
    };
    for (const Case& c : cases) {
        Bytes font;
        const kit::CompileOutcome outcome = compile(c.text, font);
        // The last case is over a megabyte long; a failure prints its first 300 characters at
        // most.
        const std::string shown = c.text.substr(0, 300);
        ASSERT_FALSE(outcome.ok) << shown;
        ASSERT_TRUE(outcome.text_error.has_value()) << shown << outcome.error.message;
        EXPECT_EQ(outcome.text_error->line, c.line) << shown << "\n" << where_of(outcome);
        EXPECT_EQ(outcome.text_error->column, c.column) << shown << "\n" << where_of(outcome);
        EXPECT_NE(outcome.text_error->message.find(c.message), std::string::npos)
            << shown << "\n"
            << where_of(outcome);
    }
}

// Whatever the text, compile either names a fault or writes a font that the
// kit's readers accept: texts of fonts of every kind, each damaged many
// times by a byte changed, dropped or doubled.
TEST(TextForm, DamagedTextsGiveAFaultOrAReadableFont) {
    // Two texts for each font type, the outline and its packed form, and one odd layout with
    // glyph_data_at and a trailer, so that the damage can reach those lines as well.
    std::vector<std::string> texts;
    for (int t = 0; t < tarven::FONT_TYPE_COUNT; ++t) {
        const Bytes font = kit::write_outline_font(
            core_test::random_font(static_cast<tarven::FontType>(t), 40 + t, 6, true));
        texts.push_back(dump_text(font));
        texts.push_back(dump_text(*packed_of(font)));
    }
    texts.push_back(dump_text(build_font_raw(tarven::OUTLINE_MAGIC[tarven::LINEAR_OUTLINE], 65, 66,
                                             8, 8, {4, 8, 8}, {5, 5})));
    // Digits, hex letters and marks of the text form, so that a changed byte can leave a text that
    // is still nearly right. sizeof also counts the closing zero, which the - 1 below leaves out.
    const char replacements[] = "0123456789abcdefABCDEF-,*# \n\rxz";
    core_test::Random random(7);
    int compiled = 0;
    for (const std::string& text : texts) {
        for (int round = 0; round < 400; ++round) {
            std::string damaged = text;
            // One to three changes take off three bytes at most, so these texts stay long enough
            // for below(size) to have something to choose from.
            for (int changes = 1 + random.below(3); changes > 0; --changes) {
                const std::size_t at =
                    static_cast<std::size_t>(random.below(static_cast<int>(damaged.size())));
                switch (random.below(3)) {
                case 0:
                    damaged[at] = replacements[random.below(sizeof replacements - 1)];
                    break;
                case 1:
                    damaged.erase(at, 1);
                    break;
                default:
                    damaged.insert(at, 1, damaged[at]);
                    break;
                }
            }
            Bytes font;
            const kit::CompileOutcome outcome = compile(damaged, font);
            if (!outcome.ok) {
                ASSERT_TRUE(outcome.text_error.has_value()) << damaged;
                EXPECT_FALSE(outcome.text_error->message.empty());
                EXPECT_GE(outcome.text_error->line, 1u);
                EXPECT_GE(outcome.text_error->column, 1u);
                continue;
            }
            ++compiled;
            kit::MemorySource source(font);
            const kit::Result<kit::HeaderFields> header = kit::read_header(source);
            ASSERT_TRUE(header.ok()) << damaged;
            // A good header does not show that the rest can be read, so the reader for its kind
            // goes over the font as well.
            if (header.value().packed) {
                EXPECT_TRUE(kit::read_packed_font(source).ok()) << damaged;
            } else {
                EXPECT_TRUE(kit::read_outline_file(source).ok()) << damaged;
            }
            EXPECT_EQ(dump_text(font).empty(), false);
        }
    }
    // Were nearly all damaged texts refused, the checks on the font would hardly run. A changed
    // digit in a coordinate, for one, can still compile.
    EXPECT_GT(compiled, 100);
}

// The programs: dump to standard output or a file, compile back; a fault of
// the text named by file, line and column, and no font written.
TEST(TextPrograms, DumpAndCompileThroughTheProgram) {
    TempDir dir;
    const std::string font = std::string(TARVEN_SOURCE_DIR) + "/examples/shapes-cubic.tfn";
    const std::string text = dir.file("shapes.txt");
    const ChildResult to_stdout = run_program({KIT, "dump", font});
    ASSERT_EQ(to_stdout.exit_status, 0) << to_stdout.err;
    const ChildResult to_file = run_program({KIT, "dump", font, "--output", text});
    ASSERT_EQ(to_file.exit_status, 0) << to_file.err;
    EXPECT_EQ(read_text(text), to_stdout.out);
    EXPECT_NE(to_file.out.find("dumped into " + text), std::string::npos) << to_file.out;
    // The file is there from the run before and --force is not given, so this dump is refused; the
    // text compiled below is the one already written.
    EXPECT_EQ(run_program({KIT, "dump", font, "-o", text}).exit_status, 1);
    // "-o -" is standard output, as without -o, even with --force.
    const ChildResult dashed = run_program({KIT, "dump", font, "-o", "-", "--force"});
    EXPECT_EQ(dashed.exit_status, 0) << dashed.err;
    EXPECT_EQ(dashed.out, to_stdout.out);
    EXPECT_EQ(dashed.err, "");

    const std::string back = dir.file("back.tfn");
    const ChildResult made = run_program({KIT, "compile", text, back});
    ASSERT_EQ(made.exit_status, 0) << made.err;
    EXPECT_EQ(read_file(back), read_file(font));

    write_text(text, "tarven-text 1\nmagic outline CUBIC_OUTLINE\nfirst_code 65\nlast_code 65\n"
                     "width 8\nheight 8\nglyph 65\n  move 1,2,3\n");
    const std::string bad = dir.file("bad.tfn");
    const ChildResult refused = run_program({KIT, "compile", text, bad});
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.err, "tarven-kit: " + text + ":8:8: expected a point X,Y, not '1,2,3'\n");
    EXPECT_FALSE(file_exists(bad));
    // The whole folder is listed, so a temporary file left behind by the refused compile would
    // show as well.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"back.tfn", "shapes.txt"}));
}

// A font that an import makes, where FreeType and DejaVu Sans are at hand.
TEST(TextPrograms, AnImportedCubicFont) {
    const std::optional<std::string> source = import_test::dejavu_sans();
#ifndef TARVEN_KIT_FREETYPE
    // GTEST_SKIP returns, so without FreeType the rest of the test is compiled but not run.
    GTEST_SKIP() << "built without FreeType";
#endif
    if (!source) {
        GTEST_SKIP() << "no DejaVu Sans";
    }
    TempDir dir;
    const std::string font = dir.file("dejavu.tfn");
    ASSERT_EQ(
        run_program({KIT, "import", *source, font, "--type", "cubic", "--grid", "200"}).exit_status,
        0);
    expect_round_trip(read_file(font), "imported");
}

} // namespace
