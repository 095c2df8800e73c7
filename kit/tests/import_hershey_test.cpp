// tarven-kit import from Hershey JHF files: strokes become LINEAR_OUTLINE
// polylines on a grid whose y grows downward.
#include "import_support.h"
#include "outline.h"

namespace {

using namespace import_test;
using kit::GridPoint;
using kit::LinearGlyph;
using kit::Polyline;

// Folds every point of every polyline into one box. A glyph with no points returns the box as
// Extent starts it, with max_y at -1, so a missing glyph cannot pass for one that ends on the
// baseline.
Extent extent_of(const LinearGlyph& glyph) {
    Extent extent;
    for (const Polyline& polyline : glyph.polylines) {
        for (const GridPoint& p : polyline) {
            extent.add(p);
        }
    }
    return extent;
}

// Turns "not found" into an empty string, so that the macro below has one plain string to declare
// and test.
std::string required_hershey(const std::string& name) {
    const std::optional<std::string> path = hershey_file(name);
    return path.value_or("");
}

// Has to be a macro: GTEST_SKIP returns from the function it stands in, which must be the test
// itself, and `path` has to stay in scope after it. As it expands to two statements, it cannot be
// the body of an if without braces.
#define REQUIRE_HERSHEY(path, name)                                                                \
    const std::string path = required_hershey(name);                                               \
    if (path.empty()) {                                                                            \
        GTEST_SKIP() << name << " not found: install Debian's hershey-fonts-data";                 \
    }

// In futural, 'L' is a stroke from (-6,-12) down to (-6,9) and one from there
// to (6,9); 'I' runs from (0,-12) to (0,9); the brackets reach from y = -16
// to 16. In the font's own units those distances must come out unchanged.
TEST(ImportHershey, KeepsFuturalStrokesInTheFontsOwnUnits) {
    REQUIRE_HERSHEY(source, "futural.jhf");
    TempDir folder;
    const ChildResult imported = kit_run({"import", source, folder.file("futural.tfn")});
    ASSERT_EQ(imported.exit_status, 0) << imported.err;
    const kit::OutlineFont font = read_font(folder.file("futural.tfn"));
    EXPECT_EQ(font.type, tarven::LINEAR_OUTLINE);
    // Without --first and --last the import covers codes 32 to 126, printable ASCII, though the
    // source also has a glyph for 127.
    EXPECT_EQ(font.first_code, 32);
    EXPECT_EQ(font.last_code, 126);
    // The brackets' y from -16 to 16 counts both ends: 16 + 16 + 1 = 33 rows.
    EXPECT_EQ(font.height, 33);

    const LinearGlyph l = linear(font, 'L');
    // The size checks are ASSERTs because the lines after them index into the polylines; a failed
    // EXPECT would carry on and read past the end.
    ASSERT_EQ(l.polylines.size(), 2u);
    ASSERT_EQ(l.polylines[0].size(), 2u);
    ASSERT_EQ(l.polylines[1].size(), 2u);
    // From here on only differences to these two points are compared, so the test does not depend
    // on where the import puts the origin of the grid.
    const GridPoint top = l.polylines[0][0];
    const GridPoint corner = l.polylines[0][1];
    EXPECT_EQ(top.x, corner.x);
    EXPECT_EQ(corner.y - top.y, 21) << "the stem runs downward, 21 units";
    // The foot starts exactly where the stem ends, yet the two must stay separate polylines, as
    // they are separate strokes in the source.
    EXPECT_EQ(l.polylines[1][0], corner);
    EXPECT_EQ(l.polylines[1][1].y, corner.y);
    EXPECT_EQ(l.polylines[1][1].x - corner.x, 12) << "the foot runs to the right, 12 units";

    const LinearGlyph i = linear(font, 'I');
    ASSERT_EQ(i.polylines.size(), 1u);
    // In the source the stem of 'L' is at x = -6 and 'I' at x = 0, hence the 6. The comparison
    // also proves that both glyphs were shifted by the same amount in x and in y.
    EXPECT_EQ(i.polylines[0], (Polyline{{top.x + 6, top.y}, {top.x + 6, corner.y}}));

    const LinearGlyph o = linear(font, 'O');
    ASSERT_EQ(o.polylines.size(), 1u);
    EXPECT_GT(o.polylines[0].size(), 10u);
    EXPECT_EQ(o.polylines[0].front(), o.polylines[0].back()) << "'O' is one closed stroke";

    // One baseline: flat-footed capitals end on the foot of 'L'; descenders
    // go below it.
    for (int code : {'E', 'H', 'I', 'Z'}) {
        // As y grows downward, max_y is the lowest point of the glyph, and a descender has a
        // larger one than the baseline.
        EXPECT_EQ(extent_of(linear(font, code)).max_y, corner.y) << static_cast<char>(code);
    }
    for (int code : {'g', 'p', 'q', 'y'}) {
        EXPECT_GT(extent_of(linear(font, code)).max_y, corner.y) << static_cast<char>(code);
    }
    EXPECT_TRUE(linear(font, ' ').polylines.empty());
}

// With a grid given, one uniform scale makes futural's 32 units of height
// fill the 48 rows: 'L' keeps its proportions.
TEST(ImportHershey, ScalesUniformlyOntoAGivenGrid) {
    REQUIRE_HERSHEY(source, "futural.jhf");
    TempDir folder;
    const ChildResult imported =
        kit_run({"import", source, folder.file("f.tfn"), "--grid", "64x48"});
    ASSERT_EQ(imported.exit_status, 0) << imported.err;
    const kit::OutlineFont font = read_font(folder.file("f.tfn"));
    ASSERT_EQ(font.width, 64);
    ASSERT_EQ(font.height, 48);
    // One box for the whole font, since the scale is shared: the highest and the lowest point may
    // belong to different glyphs, and a single glyph need not touch both edges.
    Extent all;
    for (int code = font.first_code; code <= font.last_code; ++code) {
        for (const Polyline& polyline : linear(font, code).polylines) {
            for (const GridPoint& p : polyline) {
                all.add(p);
            }
        }
    }
    // Height decides the scale here, so the first and last rows must both be reached. The width
    // only has to fit, because stretching it to fill 64 columns would break the proportions.
    EXPECT_EQ(all.min_y, 0);
    EXPECT_EQ(all.max_y, 47);
    EXPECT_GE(all.min_x, 0);
    EXPECT_LE(all.max_x, 63);
    const LinearGlyph l = linear(font, 'L');
    ASSERT_EQ(l.polylines.size(), 2u);
    const double stem = l.polylines[0][1].y - l.polylines[0][0].y;
    const double foot = l.polylines[1][1].x - l.polylines[1][0].x;
    // From row 0 to row 47 there are 47 steps for 32 units, a scale of 1.46875. The stem becomes
    // 21 * 1.46875 = 30.8 and the foot 12 * 1.46875 = 17.6; the tolerance of 1 allows each end to
    // be rounded by up to half a step.
    EXPECT_NEAR(stem, 21 * 47.0 / 32, 1.0);
    EXPECT_NEAR(foot, 12 * 47.0 / 32, 1.0);
}

struct FontAndGrid {
    const char* file;
    const char* grid; // "" for the font's own units
};

class ImportHersheyFonts : public ::testing::TestWithParam<FontAndGrid> {};

// Every glyph stays on the grid, and the font packs and verifies.
TEST_P(ImportHersheyFonts, StayOnTheGridAndPackAndVerify) {
    REQUIRE_HERSHEY(source, GetParam().file);
    TempDir folder;
    std::vector<std::string> args{"import", source, folder.file("font.tfn")};
    // An empty grid leaves the option out altogether, which is how the font's own units are asked
    // for.
    if (*GetParam().grid != '\0') {
        args.insert(args.end(), {"--grid", GetParam().grid});
    }
    const ChildResult imported = kit_run(args);
    ASSERT_EQ(imported.exit_status, 0) << imported.err;
    const kit::OutlineFont font = read_font(folder.file("font.tfn"));
    // Codes 32 to 126 are 95 glyphs, and the space among them draws nothing, which leaves the 94
    // counted below.
    ASSERT_EQ(font.glyphs.size(), 95u);
    int drawn = 0;
    for (int code = font.first_code; code <= font.last_code; ++code) {
        const LinearGlyph glyph = linear(font, code);
        drawn += glyph.polylines.empty() ? 0 : 1;
        for (const Polyline& polyline : glyph.polylines) {
            for (std::size_t k = 0; k < polyline.size(); ++k) {
                EXPECT_TRUE(polyline[k].x < font.width && polyline[k].y < font.height)
                    << "code " << code << " point " << k;
                if (k > 0) {
                    // Scaling can round neighbouring points onto the same grid point, above all on
                    // a grid as coarse as 12x9. Such repeats must have been dropped, so each point
                    // differs from the one before it.
                    EXPECT_NE(polyline[k], polyline[k - 1]) << "code " << code << " repeats";
                }
            }
        }
    }
    EXPECT_EQ(drawn, 94) << "every printable character but the space draws something";
    expect_packs_and_verifies(folder.file("font.tfn"), folder.file("font.tpk"));
}

// The first four cases keep each font's own units. The others try a wide grid, a lone number at
// 256, the largest side accepted (257 is refused further down), a very coarse grid and one taller
// than it is wide.
INSTANTIATE_TEST_SUITE_P(
    Fonts, ImportHersheyFonts,
    ::testing::Values(FontAndGrid{"futural.jhf", ""}, FontAndGrid{"timesr.jhf", ""},
                      FontAndGrid{"scripts.jhf", ""}, FontAndGrid{"gothiceng.jhf", ""},
                      FontAndGrid{"futural.jhf", "64x48"}, FontAndGrid{"timesr.jhf", "256"},
                      FontAndGrid{"scripts.jhf", "12x9"}, FontAndGrid{"gothiceng.jhf", "40x80"}));

// Codes past the font's 96 glyphs become the lone terminator; the glyph
// just before them (code 127, a filled block) is still there.
TEST(ImportHershey, CodesTheSourceLacksBecomeEmptyGlyphs) {
    REQUIRE_HERSHEY(source, "futural.jhf");
    TempDir folder;
    const ChildResult imported =
        kit_run({"import", source, folder.file("f.tfn"), "--first", "120", "--last", "140"});
    ASSERT_EQ(imported.exit_status, 0) << imported.err;
    // 96 glyphs starting at code 32 end at 127, so of the codes 120 to 140 those from 128 on are
    // lacking: 140 - 128 + 1 = 13.
    EXPECT_NE(imported.out.find("13 codes"), std::string::npos) << imported.out;
    const kit::OutlineFont font = read_font(folder.file("f.tfn"));
    EXPECT_EQ(font.first_code, 120);
    EXPECT_EQ(font.last_code, 140);
    EXPECT_FALSE(linear(font, 127).polylines.empty());
    for (int code = 128; code <= 140; ++code) {
        // Compares the stored bytes, not the polylines. A code outside the font would also give
        // empty bytes, but glyph_of reports that as a failure, so absent and empty are not
        // confused.
        EXPECT_EQ(glyph_of(font, code), kit::Bytes{}) << "code " << code;
    }
    expect_packs_and_verifies(folder.file("f.tfn"), folder.file("f.tpk"));
}

// The line that counts the codes the source lacks, from a source of one
// glyph, the space at code 32: none, one or two codes behind it.
TEST(ImportHershey, CountsTheCodesTheSourceLacks) {
    TempDir folder;
    // A JHF record is a five-column number, a three-column vertex count and two characters per
    // vertex. The count includes the first pair, which holds the left and right bounds, so a count
    // of 1 with "JZ" is a glyph that draws nothing.
    write_text(folder.file("space.jhf"), "12345  1JZ\n");
    const struct {
        const char* last;
        const char* line; // the second line of standard output
    } cases[] = {
        {"32", ""},
        {"33", "1 code the source lacks is an empty glyph\n"},
        {"34", "2 codes the source lacks are empty glyphs\n"},
    };
    for (const auto& c : cases) {
        // Each round writes the same f.tfn, so from the second one on the import would be refused
        // without --force.
        const ChildResult imported =
            kit_run({"import", folder.file("space.jhf"), folder.file("f.tfn"), "--first", "32",
                     "--last", c.last, "--force"});
        ASSERT_EQ(imported.exit_status, 0) << imported.err;
        // Takes all that follows the first line, so surplus lines fail as well. When the output is
        // a single line, the start equals the length and substr gives "", as the first case
        // expects.
        EXPECT_EQ(imported.out.substr(imported.out.find('\n') + 1), c.line) << c.last;
    }
}

// CP437 shows pictures at 1..31, which a Hershey font lacks; its printable
// ASCII is the same as Latin-1's, glyph for glyph.
TEST(ImportHershey, Cp437MapsAsciiToItself) {
    REQUIRE_HERSHEY(source, "timesr.jhf");
    TempDir folder;
    const ChildResult latin1 =
        kit_run({"import", source, folder.file("a.tfn"), "--first", "1", "--last", "90"});
    const ChildResult cp437 = kit_run({"import", source, folder.file("b.tfn"), "--first", "1",
                                       "--last", "90", "--codepage", "cp437"});
    ASSERT_EQ(latin1.exit_status, 0) << latin1.err;
    ASSERT_EQ(cp437.exit_status, 0) << cp437.err;
    const kit::OutlineFont a = read_font(folder.file("a.tfn"));
    const kit::OutlineFont b = read_font(folder.file("b.tfn"));
    for (int code = 1; code < 32; ++code) {
        EXPECT_EQ(glyph_of(b, code), kit::Bytes{}) << "code " << code;
    }
    // Both fonts come from the same source with the same range, so the bytes can be compared
    // directly; only the code page differs between the two runs.
    for (int code = 32; code <= 90; ++code) {
        EXPECT_EQ(glyph_of(a, code), glyph_of(b, code)) << "code " << code;
    }
}

// In the table below, status 2 goes with arguments that are wrong in themselves, and status 1 with
// a valid type that this source cannot be imported as.
struct Refusal {
    std::vector<std::string> options;
    int status;
    const char* message; // a part of what standard error says
};

class ImportRefusals : public ::testing::TestWithParam<Refusal> {};

// The source is a good font, so the options alone cause the refusal. An output file must not
// appear even though its path was given.
TEST_P(ImportRefusals, SayWhyAndWriteNothing) {
    REQUIRE_HERSHEY(source, "futural.jhf");
    TempDir folder;
    std::vector<std::string> args{"import", source, folder.file("out.tfn")};
    // The options go after both paths. This makes a bare "third.tfn" one path too many, and leaves
    // a final "--first" with no value behind it.
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    const ChildResult result = kit_run(args);
    EXPECT_EQ(result.exit_status, GetParam().status);
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    EXPECT_FALSE(file_exists(folder.file("out.tfn")));
}

// Several cases sit just past a limit: 257 is one above the largest grid side, U+110000 one above
// the last Unicode code point, and 0 to 32767 makes 32768 codes, two more than the message names.
// "\xc3" is the lead byte of a UTF-8 sequence with nothing after it.
INSTANTIATE_TEST_SUITE_P(
    Options, ImportRefusals,
    ::testing::Values(
        Refusal{{"--type", "cubic"}, 1, "use --type linear"},
        Refusal{{"--type", "bezier"}, 2, "--type is linear or cubic"},
        Refusal{{"--grid", "0"}, 2, "--grid"}, Refusal{{"--grid", "257x10"}, 2, "--grid"},
        Refusal{{"--grid", "10x"}, 2, "--grid"}, Refusal{{"--first", "-1"}, 2, "--first"},
        Refusal{{"--last", "40000"}, 2, "--last"},
        // Characters the code page has no code for, and what no character is.
        Refusal{{"--codepage", "cp437", "--first", "\u20ac"}, 2, "--first"},
        Refusal{{"--first", "U+8000"}, 2, "--first"},
        Refusal{{"--first", "U+110000"}, 2, "--first"}, Refusal{{"--first", "U+"}, 2, "--first"},
        Refusal{{"--first", "U+-41"}, 2, "--first"}, Refusal{{"--first", "ab"}, 2, "--first"},
        Refusal{{"--first", "\xc3"}, 2, "--first"},
        Refusal{{"--first", "z", "--last", "a"}, 2, "must not come before"},
        Refusal{{"--first", "0", "--last", "32767"}, 2, "32766 codes"},
        Refusal{{"--codepage", "koi8"}, 2, "--codepage"}, Refusal{{"--first"}, 2, "needs a value"},
        Refusal{{"--colour", "red"}, 2, "unknown option"}, Refusal{{"third.tfn"}, 2, "too many"}));

TEST(ImportHershey, ReplacesAnExistingFontOnlyWithForce) {
    REQUIRE_HERSHEY(source, "futural.jhf");
    TempDir folder;
    write_text(folder.file("out.tfn"), "keep me");
    const ChildResult refused = kit_run({"import", source, folder.file("out.tfn")});
    // Status 1, not 2: the command line is valid and it is the existing file that stops the
    // import. The old contents must survive unchanged.
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_NE(refused.err.find("out.tfn"), std::string::npos) << refused.err;
    EXPECT_EQ(read_text(folder.file("out.tfn")), "keep me");
    const ChildResult forced = kit_run({"import", source, folder.file("out.tfn"), "--force"});
    EXPECT_EQ(forced.exit_status, 0) << forced.err;
    // Reading the file back shows that "keep me" was replaced by a complete font, which the exit
    // status alone would not prove.
    EXPECT_EQ(read_font(folder.file("out.tfn")).type, tarven::LINEAR_OUTLINE);
}

struct BadSource {
    const char* text;
    const char* message;
};

class ImportBadSources : public ::testing::TestWithParam<BadSource> {};

// These sources are written by the test itself, so the cases run without the Hershey package
// installed.
TEST_P(ImportBadSources, AreRefusedWithTheLine) {
    TempDir folder;
    write_text(folder.file("bad.jhf"), GetParam().text);
    const ChildResult result = kit_run({"import", folder.file("bad.jhf"), folder.file("out.tfn")});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    EXPECT_FALSE(file_exists(folder.file("out.tfn")));
}

// What is neither JHF nor a font is handed to FreeType, where the build has it.
#ifdef TARVEN_KIT_FREETYPE
constexpr const char* NOT_A_FONT = "not a font that FreeType opens";
#else
// The macro has to be set for the tests just as for the tarven-kit program they start, or the
// cases using this constant look for the wrong message.
constexpr const char* NOT_A_FONT = "reads Hershey JHF files only";
#endif

INSTANTIATE_TEST_SUITE_P(
    Files, ImportBadSources,
    ::testing::Values(BadSource{"12345  1JZ\n12345  9MWRFRT RRYQZR[SZ\n",
                                "line 2: the record ends inside"},
                      BadSource{"12345  1JZ\n\n12345 x2JZ\n", "line 3: not a JHF record"},
                      BadSource{"12345  2JZ\n", "line 1: the record ends inside its 2 vertices"},
                      BadSource{"12345  1J\n", "line 1: the record ends inside its 1 vertex"},
                      BadSource{"\x01\x02 not a font at all", NOT_A_FONT},
                      BadSource{"", NOT_A_FONT}));

// The message must name the path that could not be read, so that the user can tell the source from
// the output.
TEST(ImportHershey, MissingSourceIsAnError) {
    TempDir folder;
    const ChildResult result =
        kit_run({"import", folder.file("absent.jhf"), folder.file("out.tfn")});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.err.find("absent.jhf"), std::string::npos) << result.err;
}

} // namespace
