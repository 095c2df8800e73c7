// check: one small font for each finding, errors exactly where tarven
// refuses the font, and the report through the program.
#include "core_support.h"
#include "library.h"
#include "lint.h"
#include "packing.h"
#include "random_fonts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using core_test::concat;
using core_test::cubic_point;
using kit::Bytes;
using kit::Finding;

// The program's path is fixed when the test is built; the last test runs it as a child process,
// while the others call the library directly.
const std::string KIT = TARVEN_KIT_BINARY;

// Runs lint_font on a font held in memory. EXPECT_TRUE does not stop the test, so a failed result
// gives back a default report instead of asking it for a value it lacks; the failure is recorded
// all the same.
kit::LintReport lint(const Bytes& font) {
    kit::MemorySource source(font);
    kit::Result<kit::LintReport> report = kit::lint_font(source);
    EXPECT_TRUE(report.ok());
    return report.ok() ? report.value() : kit::LintReport{};
}

// Serves the failure messages: one line for each finding, so that a wrong count shows what was
// found instead. A finding about the whole font shows as glyph -1.
std::string listed(const kit::LintReport& report) {
    std::string out;
    for (const Finding& finding : report.findings) {
        out += (finding.severity == Finding::ERROR ? "error " : "warning ") +
               std::to_string(finding.glyph) + ": " + finding.message + "\n";
    }
    return out;
}

// Takes glyphs as raw bytes, so broken ones can be built too. The grid is 8 x 8, which puts
// coordinates 0 to 7 on it and makes 8 the first one off it. The glyphs' codes start at 65: glyph
// 1 is reported as code 66.
Bytes font_of(tarven::FontType type, std::vector<Bytes> glyphs) {
    FontLayout layout;
    layout.magic = tarven::OUTLINE_MAGIC[type];
    layout.width = 8;
    layout.height = 8;
    layout.glyphs = std::move(glyphs);
    return build_font(layout);
}

TEST(Lint, OneFontForEachFinding) {
    const std::uint32_t linear_magic = tarven::OUTLINE_MAGIC[tarven::LINEAR_OUTLINE];
    // One polyline in six bytes: a count of 1 with its low byte first, the point (3,4), and the
    // zero count that ends the glyph. The raw tables below rely on this length.
    const Bytes square{1, 0, 3, 4, 0, 0};
    // Five bytes long, the code and two coordinates of two bytes each, which is why the messages
    // below place whatever follows it at byte 5.
    const Bytes move = concat({{tarven::MOVE_TO}, cubic_point(1, 2)});
    const Bytes end{tarven::END_GLYPH};
    const auto linear = [](std::vector<Bytes> glyphs) {
        return font_of(tarven::LINEAR_OUTLINE, std::move(glyphs));
    };
    const auto cubic = [](std::vector<Bytes> glyphs) {
        return font_of(tarven::CUBIC_OUTLINE, std::move(glyphs));
    };
    // Two equal glyphs, so that the last byte of the packed font belongs to glyph 1, code 66. The
    // finding names that glyph in its text only; its glyph field stays -1.
    Bytes packed_cut =
        kit::pack_font(
            kit::read_outline_font(cubic({concat({move, end}), concat({move, end})})).value())
            .value();
    packed_cut.back() ^= 0x01; // the filler bits behind the last END_GLYPH
    Bytes packed_trailer = kit::pack_font(kit::read_outline_font(linear({square})).value()).value();
    // No glyph reaches this byte, and the font is still expected to earn just a warning.
    packed_trailer.push_back(0);
    // What a font must yield: the severity and glyph of its single finding, -1 for the font as a
    // whole, and a piece of text that the message must contain.
    struct Case {
        const char* name;
        Bytes font;
        Finding::Severity severity;
        int glyph;
        const char* message;
    };
    // Each font must be right in everything but its one fault, since a second finding fails the
    // case. The raw tables hold offsets from the start of the file: with one glyph the table ends
    // at 12 + 4 * 2 = 20, so a first entry of 23 leaves a gap of 3 bytes, and a square at 20 ends
    // at 26. The entries 30, 24, 30 also leave bytes uncovered before and behind the glyphs, yet
    // only the error is expected.
    const Case cases[] = {
        {"a MOVE_TO off the grid", cubic({concat({{tarven::MOVE_TO}, cubic_point(8, 0), end})}),
         Finding::ERROR, 0,
         "\"Coordinates out of bounds\": the MOVE_TO at byte 0 goes to (8,0), off the 8 x 8 grid"},
        {"a LINE_TO off the grid",
         cubic({concat({move, {tarven::LINE_TO}, cubic_point(1, -1), end})}), Finding::ERROR, 0,
         "\"Coordinates out of bounds\": the LINE_TO at byte 5 goes to (1,-1)"},
        {"a code that is none", cubic({concat({move, {0x02}, end})}), Finding::ERROR, 0,
         "\"Error in the input data\": 0x02 at byte 5 is no drawing code"},
        {"a code cut short", cubic({concat({move, {tarven::CURVE_TO, 1, 0}})}), Finding::ERROR, 0,
         "\"Error in the input data\": the glyph ends inside the CURVE_TO at byte 5"},
        {"no END_GLYPH", cubic({move}), Finding::ERROR, 0,
         "\"Error in the input data\": the glyph ends before its END_GLYPH"},
        {"bytes behind END_GLYPH", cubic({concat({move, end, {1, 2}})}), Finding::WARNING, 0,
         "2 bytes behind END_GLYPH, which tarven drops"},
        {"a LINE_TO first", cubic({concat({{tarven::LINE_TO}, cubic_point(1, 1), end})}),
         Finding::WARNING, 0,
         "the LINE_TO at byte 0 comes before any MOVE_TO: tarven takes its difference from (0,0)"},
        {"points off the grid", linear({{2, 0, 1, 1, 9, 1, 1, 0, 1, 200, 0, 0}}), Finding::WARNING,
         0,
         "2 points off the 8 x 8 grid, the first (9,1) in polyline 1: their differences wrap "
         "around the grid"},
        {"a negative count", linear({{0xFE, 0xFF, 1, 2}}), Finding::WARNING, 0,
         "a negative count (-2) at byte 0 ends the polylines; tarven packs the 4 bytes from "
         "there as they stand"},
        {"a polyline cut short", linear({{3, 0, 1, 1, 2}}), Finding::WARNING, 0,
         "the polyline at byte 0 counts 3 points, but the glyph ends after 1"},
        {"a count cut short", linear({{1, 0, 1, 1, 0}}), Finding::WARNING, 0,
         "the polyline at byte 4 is cut off inside its count"},
        {"no terminator", linear({{1, 0, 1, 1}}), Finding::WARNING, 0,
         "no terminating zero count: the polylines run to the glyph's end"},
        {"bytes behind the terminator", linear({concat({square, {5}})}), Finding::WARNING, 0,
         "1 byte behind the terminating zero count: tarven packs it unread"},
        {"empty glyphs", linear({square, {}, {}, {}, square}), Finding::WARNING, 1,
         "3 empty glyphs, codes 66 to 68"},
        {"one empty glyph", font_of(tarven::CUBIC_OUTLINE_NEW, {{}}), Finding::WARNING, 0,
         "empty glyph"},
        {"a gap", build_font_raw(linear_magic, 65, 65, 8, 8, {23, 29}, concat({{0, 0, 0}, square})),
         Finding::WARNING, -1, "3 bytes between the pointer table and the first glyph"},
        {"a trailer", build_font_raw(linear_magic, 65, 65, 8, 8, {20, 26}, concat({square, {0}})),
         Finding::WARNING, -1, "1 byte behind the last glyph, which nothing reads"},
        {"glyph data inside the tables",
         build_font_raw(tarven::OUTLINE_MAGIC[tarven::CUBIC_OUTLINE_NEW], 65, 65, 8, 8, {14, 20},
                        {}),
         Finding::WARNING, -1,
         "the glyph data start at 14, inside the header and pointer table, which end at 20"},
        {"empty glyphs past the end", build_font_raw(linear_magic, 65, 64, 8, 8, {900}, {}),
         Finding::WARNING, -1, "the pointer table points past the end of the file (16 bytes)"},
        {"glyphs out of order",
         build_font_raw(linear_magic, 65, 66, 8, 8, {30, 24, 30}, concat({square, square})),
         Finding::ERROR, 0,
         "entry 1 (24) lies below entry 0 (30): tarven stops with \"Data too long !\""},
        {"a glyph too long",
         build_font_raw(linear_magic, 65, 65, 8, 8, {20, 20 + 16385}, Bytes(16385, 0)),
         Finding::ERROR, 0, "16385 bytes long, more than 16384"},
        {"a glyph past the end", build_font_raw(linear_magic, 65, 65, 8, 8, {20, 40}, square),
         Finding::ERROR, 0, "reaches past the end of the file (26 bytes)"},
        {"no font magic", Bytes(16, 0), Finding::ERROR, -1, "is no outline or packed font magic"},
        {"a grid too large", build_font_raw(linear_magic, 65, 65, 257, 8, {20, 26}, square),
         Finding::ERROR, -1, "grid 257 x 8 is outside 1 to 256"},
        {"a packed glyph that does not decode", packed_cut, Finding::ERROR, -1,
         "glyph 1 (code 66)"},
        {"a packed font with a trailer", packed_trailer, Finding::WARNING, -1,
         "1 byte behind the last glyph, which nothing reads"},
    };
    for (const Case& c : cases) {
        const kit::LintReport report = lint(c.font);
        // This has to be an ASSERT: the lines below read the first finding, which an empty report
        // does not have. It also ends the test at the first font with a wrong count, leaving the
        // later cases unchecked.
        ASSERT_EQ(report.findings.size(), 1u) << c.name << "\n" << listed(report);
        const Finding& finding = report.findings[0];
        EXPECT_EQ(finding.severity, c.severity) << c.name;
        EXPECT_EQ(finding.glyph, c.glyph) << c.name;
        EXPECT_NE(finding.message.find(c.message), std::string::npos) << c.name << "\n"
                                                                      << listed(report);
        // The counter must agree with the severity, so a warning may not raise it.
        EXPECT_EQ(report.errors, c.severity == Finding::ERROR ? 1u : 0u) << c.name;
    }
}

// Every fault of the table gets a line, not only the first.
TEST(Lint, EachBadEntryOnItsOwn) {
    // Four glyphs need five entries. Entry 1 (30) lies below entry 0 (40), and entry 3 (20) below
    // entry 2 (30), so glyphs 0 and 2 are at fault. Each entry is held against the one before it,
    // not against the highest so far, or glyph 1 would be blamed too. Glyph 1 is empty, from 30 to
    // 30, and must not add a warning here.
    const kit::LintReport report =
        lint(build_font_raw(tarven::OUTLINE_MAGIC[tarven::LINEAR_OUTLINE], 65, 68, 8, 8,
                            {40, 30, 30, 20, 40}, Bytes(40, 0)));
    EXPECT_EQ(report.errors, 2u) << listed(report);
    ASSERT_EQ(report.findings.size(), 2u);
    EXPECT_EQ(report.findings[0].glyph, 0);
    EXPECT_EQ(report.findings[1].glyph, 2);
}

// Errors are what tarven refuses: on seeded random fonts with off-grid and
// broken glyphs, check finds an error exactly when packing fails.
TEST(Lint, ErrorsExactlyWhereThePackerRefuses) {
    // Counts the fonts that do not pack, for the bounds at the end.
    int refused = 0;
    for (unsigned seed = 1; seed <= 150; ++seed) {
        // A generator seeded anew for each font makes a failure repeatable from the seed it
        // prints. Adding, dropping or reordering draws changes the fonts and with them the count
        // of refusals.
        std::mt19937 rng(seed);
        FontLayout layout;
        layout.magic =
            tarven::OUTLINE_MAGIC[seed % 2 ? tarven::CUBIC_OUTLINE : tarven::LINEAR_OUTLINE];
        // Gives 1 to 256, the whole range a grid may have, so a refusal never comes from the
        // grid's size.
        layout.width = static_cast<std::int16_t>(1 + rng() % 256);
        layout.height = static_cast<std::int16_t>(1 + rng() % 256);
        for (int k = 0; k < 6; ++k) {
            const auto type = seed % 2 ? tarven::CUBIC_OUTLINE : tarven::LINEAR_OUTLINE;
            // The bounds passed are one more than the grid's in both directions, to get points off
            // the grid as well.
            Bytes glyph = some_glyph(type, rng, layout.width + 1, layout.height + 1);
            // About one glyph in eight is cut to a random length from nothing to its full size.
            // The + 1 includes the full size and keeps the modulus from being zero for an empty
            // glyph.
            if (rng() % 8 == 0) {
                glyph.resize(rng() % (glyph.size() + 1));
            }
            layout.glyphs.push_back(glyph);
        }
        const Bytes font = build_font(layout);
        // Only the glyphs' contents are broken, never the header or table, so the font is expected
        // to read and ok() tells about the packing alone.
        const bool packs = kit::pack_font(kit::read_outline_font(font).value()).ok();
        refused += packs ? 0 : 1;
        // Checks both directions at once: an error on a font that packs fails, and so does a
        // refused font without one. Warnings do not count.
        EXPECT_EQ(lint(font).errors > 0, !packs) << seed << "\n" << listed(lint(font));
    }
    // Keeps the comparison from being empty: of the 150 fonts, 21 to 129 must be refused, so both
    // outcomes occur often.
    EXPECT_GT(refused, 20);
    EXPECT_LT(refused, 130);
}

TEST(Lint, ThroughTheProgram) {
    TempDir dir;
    const std::string font = dir.file("a.tfn");
    // Glyph 0 is empty, which is a warning, and glyph 1 moves to x = 9 on a grid that ends at 7,
    // which is an error. One of each shows both severities and both counts in the report.
    write_file(font, font_of(tarven::CUBIC_OUTLINE,
                             {{}, concat({{tarven::MOVE_TO}, cubic_point(9, 0), {0xFF}})}));
    const ChildResult text = run_program({KIT, "check", font});
    EXPECT_EQ(text.exit_status, 1);
    // The whole text is compared: the findings in glyph order, then the totals, each line led by
    // the path just as it was given.
    EXPECT_EQ(text.out,
              font + ": glyph 0 (code 65): warning: empty glyph\n" + font +
                  ": glyph 1 (code 66): error: \"Coordinates out of bounds\": the MOVE_TO "
                  "at byte 0 goes to (9,0), off the 8 x 8 grid\n" +
                  font + ": 1 error, 1 warning\n");
    const ChildResult json = run_program({KIT, "check", "--json", font});
    EXPECT_EQ(json.exit_status, 1);
    // The JSON is matched in pieces, down to its spacing and line breaks, so a change of layout
    // alone fails here.
    EXPECT_NE(json.out.find("\"errors\": 1,\n  \"warnings\": 1,"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("{\"severity\": \"warning\", \"glyph\": 0, \"code\": 65, \"message\": "
                            "\"empty glyph\"}"),
              std::string::npos)
        << json.out;
    // A font without findings ends with status 0 and still prints one line, in place of the
    // totals.
    const std::string clean = std::string(TARVEN_SOURCE_DIR) + "/examples/futural.tfn";
    const ChildResult fine = run_program({KIT, "check", clean});
    EXPECT_EQ(fine.exit_status, 0);
    EXPECT_EQ(fine.out, clean + ": nothing to report\n");
}

} // namespace
