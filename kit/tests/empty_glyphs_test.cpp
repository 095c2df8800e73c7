// One meaning of "empty glyph" in every command: the glyphs that import
// writes for the codes its source lacks and that subset and merge write for
// the codes they fill in are counted alike by the command that made them,
// by info (its text and its JSON, which the page shows) and by check, of
// the outline font and of its packed font; render draws them as nothing,
// without a warning.
#include "import_support.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

using import_test::kit_run;

// The empty glyphs that check reports, one finding for each run of them.
long empty_glyphs_checked(const std::string& report) {
    long count = 0;
    const std::regex finding(R"(warning: (\d+ )?empty glyph)");
    for (std::sregex_iterator it(report.begin(), report.end(), finding), end; it != end; ++it) {
        count += (*it)[1].matched ? std::stol((*it)[1].str()) : 1;
    }
    return count;
}

// info, check and render of `font` all count `empty` empty glyphs.
void expect_empty_glyphs(const std::string& font, long empty, const std::string& where) {
    const ChildResult info = kit_run({"info", font});
    ASSERT_EQ(info.exit_status, 0) << where << info.err;
    EXPECT_NE(info.out.find(", " + std::to_string(empty) + " of them empty\n"), std::string::npos)
        << where << "\n"
        << info.out;
    const ChildResult json = kit_run({"info", "--json", font});
    ASSERT_EQ(json.exit_status, 0) << where << json.err;
    EXPECT_NE(json.out.find("\"empty_glyphs\": " + std::to_string(empty) + ","), std::string::npos)
        << where << "\n"
        << json.out;
    const ChildResult check = kit_run({"check", font});
    EXPECT_EQ(empty_glyphs_checked(check.out), empty) << where << "\n" << check.out;
    const std::string picture = font + ".svg";
    const ChildResult render = kit_run({"render", font, picture, "--force"});
    EXPECT_EQ(render.exit_status, 0) << where;
    EXPECT_EQ(render.err, "") << where;
}

TEST(EmptyGlyphs, CountedAlikeByEveryCommand) {
    TempDir folder;
    // A space (no strokes, so not empty) at 32 and a stroke at 33.
    const std::string source = folder.file("two.jhf");
    write_text(source, "12345  1JZ\n12346  3MWRFRT\n");
    const std::string letters = std::string(TARVEN_SOURCE_DIR) + "/examples/shapes-linear.tfn";

    const struct {
        const char* name;
        std::vector<std::string> command; // makes folder/name
        std::string said;                 // what the command says of its empty glyphs
        long empty;
    } cases[] = {
        {"wide.tfn",
         {"import", source, "", "--first", "32", "--last", "40", "--grid", "32"},
         "7 codes the source lacks are empty glyphs\n",
         7},
        {"cut.tfn", {"subset", "wide.tfn", "", "--codes", "32-36"}, "(3 of them empty)", 3},
        {"gaps.tfn", {"subset", "wide.tfn", "", "--codes", "33,39"}, "(6 of them empty)", 6},
        {"merged.tfn", {"merge", "cut.tfn", "letter.tfn", ""}, "(31 of them empty)", 31},
    };
    ASSERT_EQ(kit_run({"subset", letters, folder.file("letter.tfn"), "--codes", "65"}).exit_status,
              0);
    for (const auto& c : cases) {
        const std::string font = folder.file(c.name);
        std::vector<std::string> command = c.command;
        for (std::string& word : command) {
            word = word.empty()                             ? font
                   : word.find(".tfn") != std::string::npos ? folder.file(word)
                                                            : word;
        }
        const ChildResult made = kit_run(command);
        ASSERT_EQ(made.exit_status, 0) << c.name << made.err;
        EXPECT_NE(made.out.find(c.said), std::string::npos) << c.name << "\n" << made.out;
        expect_empty_glyphs(font, c.empty, c.name);
        const std::string packed = font + ".tpk";
        ASSERT_TRUE(import_test::pack(font, packed)) << c.name;
        expect_empty_glyphs(packed, c.empty, std::string(c.name) + ", packed");
    }
}

} // namespace
