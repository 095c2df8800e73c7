// tarven-kit render as a user meets it beyond the sheet: the picture's
// format by the output's extension, PNG drawn by the program itself, the
// labels' characters in a code page, and lines of text set in the font.
#include "import_support.h"
#include "render_png.h"

#include <cmath>
#include <map>

namespace {

using namespace import_test;
using render_test::Image;

constexpr int INK = 100; // brightness below which a pixel counts as ink

std::string example(const std::string& name) {
    return std::string(TARVEN_SOURCE_DIR) + "/examples/" + name;
}

#ifdef TARVEN_KIT_PNG
constexpr bool PNG_BUILT = true;
#else
constexpr bool PNG_BUILT = false;
#endif

// The PNG picture at `path`; fails the test when it does not read.
Image read_picture(const std::string& path) {
    std::string error;
    const std::optional<Image> image = render_test::read_png(read_file(path), error);
    EXPECT_TRUE(image.has_value()) << path << ": " << error;
    return image.value_or(Image{});
}

bool can_check_pixels() {
    return PNG_BUILT && render_test::png_reading_available();
}

// A LINEAR_OUTLINE font of codes first.. on a 16x16 grid: glyph k is a
// vertical bar of k + 1 strokes side by side, so that each code looks its
// own.
kit::OutlineFont bar_font(int first, int count) {
    kit::OutlineFont font;
    font.type = tarven::LINEAR_OUTLINE;
    font.first_code = static_cast<std::int16_t>(first);
    font.last_code = static_cast<std::int16_t>(first + count - 1);
    font.width = 16;
    font.height = 16;
    for (int k = 0; k < count; ++k) {
        kit::Bytes glyph;
        for (int stroke = 0; stroke <= k; ++stroke) {
            const auto x = static_cast<std::uint8_t>(2 + 3 * stroke);
            glyph.insert(glyph.end(), {2, 0, x, 2, x, 13});
        }
        glyph.insert(glyph.end(), {0, 0});
        font.glyphs.push_back(glyph);
    }
    return font;
}

// A LINEAR_OUTLINE font of codes first.. on a 16x16 grid whose glyphs are
// one vertical stroke each.
kit::OutlineFont stroke_font(int first, int count) {
    kit::OutlineFont font = bar_font(first, 1);
    font.last_code = static_cast<std::int16_t>(first + count - 1);
    font.glyphs.resize(static_cast<std::size_t>(count), font.glyphs[0]);
    return font;
}

std::string save_font(const TempDir& folder, const std::string& name,
                      const kit::OutlineFont& font) {
    const kit::Bytes bytes = kit::write_outline_font(font);
    write_text(folder.file(name), std::string(bytes.begin(), bytes.end()));
    return folder.file(name);
}

// The number after `name="` (or after "translate(" and so on) from `at` on.
double number_after(const std::string& text, std::size_t at, const std::string& name) {
    const std::size_t found = text.find(name, at);
    return found == std::string::npos ? -1e9 : std::stod(text.substr(found + name.size()));
}

// Each glyph of a text picture: its code, and where grid position (0, 0)
// lies in pixels, and the pixels to a grid unit.
struct Placed {
    int code;
    double x, y, unit;
    int line;
};

std::vector<Placed> glyphs_of(const std::string& svg) {
    std::vector<Placed> placed;
    int line = -1;
    for (std::size_t at = 0; (at = svg.find("<g class=\"", at)) != std::string::npos; ++at) {
        if (svg.compare(at, 16, "<g class=\"line\">") == 0) {
            ++line;
            continue;
        }
        const std::size_t translate = svg.find("translate(", at) + 10;
        const std::size_t blank = svg.find(' ', translate);
        placed.push_back(Placed{static_cast<int>(number_after(svg, at, "data-code=\"")),
                                std::stod(svg.substr(translate)), std::stod(svg.substr(blank + 1)),
                                number_after(svg, at, "scale("), line});
    }
    return placed;
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) {
        ++count;
    }
    return count;
}

// ---- The format ------------------------------------------------------------

TEST(RenderFormat, ComesFromTheExtension) {
    TempDir folder;
    const ChildResult svg = kit_run({"render", example("futural.tfn"), folder.file("a.SVG")});
    EXPECT_EQ(svg.exit_status, 0) << svg.err;
    EXPECT_EQ(read_text(folder.file("a.SVG")).rfind("<?xml", 0), 0u);
    for (const char* name : {"a.jpg", "a", "a.svg.gz", "x.png/a"}) {
        const ChildResult refused = kit_run({"render", example("futural.tfn"), folder.file(name)});
        EXPECT_EQ(refused.exit_status, 2) << name;
        EXPECT_NE(refused.err.find("ends in neither .svg nor .png"), std::string::npos)
            << refused.err;
    }
    const ChildResult png = kit_run({"render", example("futural.tfn"), folder.file("a.png")});
    if (!PNG_BUILT) {
        EXPECT_EQ(png.exit_status, 2);
        EXPECT_NE(png.err.find("PNG is not available"), std::string::npos) << png.err;
        EXPECT_FALSE(file_exists(folder.file("a.png")));
        return;
    }
    EXPECT_EQ(png.exit_status, 0) << png.err;
    const std::string bytes = read_text(folder.file("a.png"));
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // Replaced only with --force, like any output.
    const ChildResult again = kit_run({"render", example("futural.tfn"), folder.file("a.png")});
    EXPECT_EQ(again.exit_status, 1);
    EXPECT_NE(again.err.find("already exists (--force replaces it)"), std::string::npos);
}

// The PNG is the SVG drawn at one pixel a unit: as large, with ink in every
// cell whose glyph draws something and none in the others.
TEST(RenderFormat, PngIsTheSheetDrawn) {
    if (!can_check_pixels()) {
        GTEST_SKIP() << "no PNG output or no PNG reader in this build";
    }
    TempDir folder;
    const std::string font = example("shapes-cubic.tfn");
    ASSERT_EQ(kit_run({"render", font, folder.file("a.svg")}).exit_status, 0);
    ASSERT_EQ(kit_run({"render", font, folder.file("a.png")}).exit_status, 0);
    const std::string svg = read_text(folder.file("a.svg"));
    const Image image = read_picture(folder.file("a.png"));
    EXPECT_EQ(image.width, static_cast<int>(std::ceil(number_after(svg, 0, "width=\""))));
    EXPECT_EQ(image.height, static_cast<int>(std::ceil(number_after(svg, 0, "height=\""))));
    const kit::OutlineFont outline = read_font(font);
    int cells = 0;
    const std::string bounds = "<rect class=\"bounds\"";
    for (std::size_t at = 0; (at = svg.find(bounds, at)) != std::string::npos; ++at, ++cells) {
        const double x = number_after(svg, at, "x=\"");
        const double y = number_after(svg, at, "y=\"");
        const double width = number_after(svg, at, "width=\"");
        const double height = number_after(svg, at, "height=\"");
        int ink = 0;
        for (int py = static_cast<int>(y) - 1; py <= y + height + 1; ++py) {
            for (int px = static_cast<int>(x) - 1; px <= x + width + 1; ++px) {
                ink += image.at(px, py) < INK;
            }
        }
        const bool draws =
            !kit::read_cubic_glyph(outline.glyphs[static_cast<std::size_t>(cells)]).steps.empty();
        EXPECT_EQ(ink > 0, draws) << "cell " << cells;
    }
    EXPECT_EQ(cells, static_cast<int>(outline.glyphs.size()));
}

TEST(RenderFormat, TooLargeForPngIsRefused) {
    if (!PNG_BUILT) {
        GTEST_SKIP() << "no PNG output in this build";
    }
    TempDir folder;
    const std::string font = save_font(folder, "f.tfn", bar_font(32, 95));
    const ChildResult result =
        kit_run({"render", font, folder.file("a.png"), "--text", std::string(400, 'A')});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.err.find("more than PNG is written for"), std::string::npos) << result.err;
    EXPECT_FALSE(file_exists(folder.file("a.png")));
}

// The size is checked before any glyph is read: a sheet too large for PNG
// is refused for its size even where its glyphs cannot be read at all.
TEST(RenderFormat, TheSizeIsCheckedBeforeAnyGlyphIsRead) {
    if (!PNG_BUILT) {
        GTEST_SKIP() << "no PNG output in this build";
    }
    TempDir folder;
    const std::string font = save_font(folder, "f.tfn", stroke_font(-16000, 32000));
    // Only the header and the pointer table are left.
    fs::resize_file(font, 12 + 4 * 32001);
    const ChildResult result = kit_run({"render", font, folder.file("a.png")});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "tarven-kit: " + folder.file("a.png") +
                              ": the picture would be 1040 x 152030 pixels, more than PNG is "
                              "written for (16384 a side, 16777216 in all): draw less, make it "
                              "smaller (--scale, --height), or write SVG\n");
    EXPECT_FALSE(file_exists(folder.file("a.png")));
    // As SVG it is drawn, and the glyphs are found missing.
    const ChildResult svg = kit_run({"render", font, folder.file("a.svg")});
    EXPECT_EQ(svg.exit_status, 1);
    EXPECT_NE(svg.err.find("tarven-kit: " + font + ": "), std::string::npos) << svg.err;
    EXPECT_FALSE(file_exists(folder.file("a.svg")));
}

// --scale sets the pixels to a grid unit, --height the pixels of the grid's
// height; the sheet, the text and the PNG follow.
TEST(RenderFormat, ScaleAndHeightSetTheSize) {
    TempDir folder;
    const std::string font = save_font(folder, "f.tfn", bar_font(65, 3)); // a 16x16 grid
    struct Case {
        std::vector<std::string> size;
        double unit;
    } cases[] = {{{}, 3.2},
                 {{"--scale", "2"}, 2},
                 {{"--scale=0.5"}, 0.5},
                 {{"--height", "150"}, 10},
                 {{"--height=100"}, 6.6666}};
    for (const Case& c : cases) {
        std::vector<std::string> sheet = {"render", font, folder.file("s.svg"), "--force"};
        sheet.insert(sheet.end(), c.size.begin(), c.size.end());
        ASSERT_EQ(kit_run(sheet).exit_status, 0);
        const std::string svg = read_text(folder.file("s.svg"));
        const std::size_t bounds = svg.find("<rect class=\"bounds\"");
        EXPECT_NEAR(number_after(svg, bounds, "width=\""), 15 * c.unit, 0.002) << c.unit;
        EXPECT_NEAR(number_after(svg, bounds, "height=\""), 15 * c.unit, 0.002) << c.unit;

        std::vector<std::string> text = {"render",  font,     folder.file("t.svg"),
                                         "--force", "--text", "AB"};
        text.insert(text.end(), c.size.begin(), c.size.end());
        ASSERT_EQ(kit_run(text).exit_status, 0);
        const std::vector<Placed> glyphs = glyphs_of(read_text(folder.file("t.svg")));
        ASSERT_EQ(glyphs.size(), 2u);
        EXPECT_NEAR(glyphs[0].unit, c.unit, 0.0001);
        EXPECT_NEAR(glyphs[1].x - glyphs[0].x, 16 * c.unit, 0.01);
    }
    if (!can_check_pixels()) {
        return;
    }
    // The PNG is as large as the SVG says, one pixel to its unit.
    ASSERT_EQ(kit_run({"render", font, folder.file("t.png"), "--text", "AB", "--height", "150"})
                  .exit_status,
              0);
    ASSERT_EQ(kit_run({"render", font, folder.file("t.svg"), "--force", "--text", "AB", "--height",
                       "150"})
                  .exit_status,
              0);
    const std::string svg = read_text(folder.file("t.svg"));
    const Image image = read_picture(folder.file("t.png"));
    EXPECT_EQ(image.width, static_cast<int>(number_after(svg, 0, "width=\"")));
    EXPECT_EQ(image.height, static_cast<int>(number_after(svg, 0, "height=\"")));
    EXPECT_EQ(image.height, 150 + 16);
}

// ---- Labels -------------------------------------------------------------

// Codes above 127 are labelled with their characters in the code page the
// font was imported with: Latin-1 by default, CP437 when asked.
TEST(RenderLabels, ShowCharactersAbove127InTheCodePage) {
    TempDir folder;
    const std::string font = save_font(folder, "f.tfn", bar_font(199, 3));
    ASSERT_EQ(kit_run({"render", font, folder.file("latin1.svg")}).exit_status, 0);
    ASSERT_EQ(
        kit_run({"render", font, folder.file("cp437.svg"), "--codepage", "cp437"}).exit_status, 0);
    const std::string latin1 = read_text(folder.file("latin1.svg"));
    const std::string cp437 = read_text(folder.file("cp437.svg"));
    for (const char* label : {">199 \u00C7<", ">200 \u00C8<", ">201 \u00C9<"}) {
        EXPECT_NE(latin1.find(label), std::string::npos) << label;
    }
    for (const char* label : {">199 \u255F<", ">200 \u255A<", ">201 \u2554<"}) {
        EXPECT_NE(cp437.find(label), std::string::npos) << label;
    }
    if (!can_check_pixels()) {
        return;
    }
    // As pictures: the two differ in the labels, above each frame, and
    // nowhere else.
    ASSERT_EQ(kit_run({"render", font, folder.file("latin1.png")}).exit_status, 0);
    ASSERT_EQ(
        kit_run({"render", font, folder.file("cp437.png"), "--codepage", "cp437"}).exit_status, 0);
    const Image a = read_picture(folder.file("latin1.png"));
    const Image b = read_picture(folder.file("cp437.png"));
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    const double frame_top = number_after(latin1, latin1.find("class=\"bounds\""), "y=\"");
    int differing = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            if (std::abs(a.at(x, y) - b.at(x, y)) > 60) {
                ++differing;
                EXPECT_TRUE(y < frame_top - 4 && y > frame_top - 22) << x << "," << y;
            }
        }
    }
    EXPECT_GT(differing, 10);
}

// ---- Text -------------------------------------------------------------------

TEST(RenderText, MonospacedByTheGrid) {
    TempDir folder;
    const ChildResult result = kit_run(
        {"render", example("futural.tfn"), folder.file("t.svg"), "--text", "LT", "--text", "A"});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, folder.file("t.svg") + ": 2 lines of text\n");
    const std::vector<Placed> glyphs = glyphs_of(read_text(folder.file("t.svg")));
    ASSERT_EQ(glyphs.size(), 3u);
    EXPECT_EQ(glyphs[0].code, 'L');
    EXPECT_EQ(glyphs[1].code, 'T');
    EXPECT_EQ(glyphs[2].code, 'A');
    const kit::OutlineFont font = read_font(example("futural.tfn"));
    EXPECT_NEAR(glyphs[1].x - glyphs[0].x, font.width * glyphs[0].unit, 0.01);
    EXPECT_EQ(glyphs[0].y, glyphs[1].y);
    // The second line starts where the first did, one line lower.
    EXPECT_EQ(glyphs[2].line, 1);
    EXPECT_EQ(glyphs[2].x, glyphs[0].x);
    EXPECT_GT(glyphs[2].y, glyphs[0].y + (font.height - 1) * glyphs[0].unit);
}

// Proportional: the ink of each glyph begins N grid units after the ink of
// the one before.
TEST(RenderText, ProportionalFromEachGlyphsInk) {
    TempDir folder;
    const ChildResult result = kit_run({"render", example("futural.tfn"), folder.file("t.svg"),
                                        "--text", "il W", "--spacing", "3"});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const std::vector<Placed> glyphs = glyphs_of(read_text(folder.file("t.svg")));
    ASSERT_EQ(glyphs.size(), 4u);
    const kit::OutlineFont font = read_font(example("futural.tfn"));
    std::map<int, Extent> ink;
    for (int code : {'i', 'l', 'W'}) {
        for (const kit::Polyline& polyline : linear(font, code).polylines) {
            for (const kit::GridPoint& p : polyline) {
                ink[code].add(p);
            }
        }
    }
    const double unit = glyphs[0].unit;
    // Where each glyph's ink begins, in grid units from the line's start.
    auto left = [&](const Placed& g) {
        return (g.x - glyphs[0].x) / unit + ink[g.code].min_x - ink['i'].min_x;
    };
    EXPECT_NEAR(left(glyphs[1]), ink['i'].max_x - ink['i'].min_x + 3, 0.01);
    // The space has no ink: it advances half the grid's width.
    const double after_l = left(glyphs[1]) + ink['l'].max_x - ink['l'].min_x + 3;
    EXPECT_NEAR(left(glyphs[3]), after_l + font.width / 2.0, 0.01);
}

// A line before any MOVE_TO is drawn from (0, 0), and its ink begins there:
// the glyph after a square is set `spacing` after the square's ink, not on
// top of it.
TEST(RenderText, ALineBeforeAnyMoveHasItsInkFromTheOrigin) {
    kit::OutlineFont font;
    font.type = tarven::CUBIC_OUTLINE;
    font.first_code = 'A';
    font.last_code = 'B';
    font.width = 16;
    font.height = 16;
    const auto point = [](kit::Bytes& glyph, int code, int x, int y) {
        glyph.insert(glyph.end(), {static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(x), 0,
                                   static_cast<std::uint8_t>(y), 0});
    };
    kit::Bytes from_origin; // 'A': from (0, 0) to (10, 5) and (10, 10)
    point(from_origin, tarven::LINE_TO, 10, 5);
    point(from_origin, tarven::LINE_TO, 10, 10);
    from_origin.push_back(tarven::END_GLYPH);
    kit::Bytes square; // 'B': x 4 to 8
    point(square, tarven::MOVE_TO, 4, 4);
    point(square, tarven::LINE_TO, 8, 4);
    point(square, tarven::LINE_TO, 8, 8);
    point(square, tarven::LINE_TO, 4, 8);
    square.push_back(tarven::END_GLYPH);
    font.glyphs = {from_origin, square};
    TempDir folder;
    const ChildResult result = kit_run({"render", save_font(folder, "o.tfn", font),
                                        folder.file("t.svg"), "--text", "BA", "--spacing", "2"});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const std::vector<Placed> glyphs = glyphs_of(read_text(folder.file("t.svg")));
    ASSERT_EQ(glyphs.size(), 2u);
    // B's ink ends 4 after its ink begins; A's begins at its x = 0.
    EXPECT_NEAR((glyphs[1].x - glyphs[0].x) / glyphs[0].unit, 4 + 4 + 2, 0.01);
}

// A character whose code is not in the font, or that has no code in the
// code page, is an empty box; the text's characters become codes through
// the code page.
TEST(RenderText, MissingCodesAreEmptyBoxesAndCharactersGoThroughTheCodePage) {
    TempDir folder;
    const std::string font = save_font(folder, "f.tfn", bar_font(128, 3));
    // "Çüé" is CP437 128, 129, 130, and Latin-1 199, 252, 233.
    const ChildResult cp437 = kit_run({"render", font, folder.file("a.svg"), "--codepage", "cp437",
                                       "--text", "\u00C7\u00FC\u00E9\u20AC"});
    ASSERT_EQ(cp437.exit_status, 0) << cp437.err;
    const std::string a = read_text(folder.file("a.svg"));
    const std::vector<Placed> glyphs = glyphs_of(a);
    ASSERT_EQ(glyphs.size(), 3u);
    EXPECT_EQ(glyphs[0].code, 128);
    EXPECT_EQ(glyphs[1].code, 129);
    EXPECT_EQ(glyphs[2].code, 130);
    EXPECT_EQ(count_of(a, "class=\"missing\""), 1u) << "the euro sign has no CP437 code";
    const ChildResult latin1 =
        kit_run({"render", font, folder.file("b.svg"), "--text", "\u00C7\u00FC\u00E9"});
    ASSERT_EQ(latin1.exit_status, 0) << latin1.err;
    const std::string b = read_text(folder.file("b.svg"));
    EXPECT_TRUE(glyphs_of(b).empty());
    EXPECT_EQ(count_of(b, "class=\"missing\""), 3u);
    if (!can_check_pixels()) {
        return;
    }
    // As a picture: the box is a frame around nothing.
    ASSERT_EQ(kit_run({"render", font, folder.file("b.png"), "--text", "\u00C7"}).exit_status, 0);
    const Image image = read_picture(folder.file("b.png"));
    const double x = number_after(b, b.find("class=\"missing\""), "x=\"");
    const double y = number_after(b, b.find("class=\"missing\""), "y=\"");
    const double width = number_after(b, b.find("class=\"missing\""), "width=\"");
    const double height = number_after(b, b.find("class=\"missing\""), "height=\"");
    EXPECT_LT(image.at(static_cast<int>(x), static_cast<int>(y + height / 2)), INK) << "left side";
    EXPECT_LT(image.at(static_cast<int>(x + width / 2), static_cast<int>(y + height)), INK)
        << "foot";
    EXPECT_GT(image.at(static_cast<int>(x + width / 2), static_cast<int>(y + height / 2)), 200)
        << "inside";
}

// Each character of --text that the font cannot show is named once, in a
// warning of its own: no code in the code page, a code outside the font,
// or a glyph of a visible character that draws nothing (an empty one, or one
// of no strokes); a space's glyph of no strokes is none.
TEST(RenderText, NamesEachCharacterTheFontLacks) {
    TempDir folder;
    kit::OutlineFont font = stroke_font(32, 95);
    font.glyphs[0] = {0, 0};        // the space
    font.glyphs['x' - 32] = {};     // a letter that the source lacked: empty
    font.glyphs['G' - 32] = {0, 0}; // a letter of no strokes
    const std::string name = save_font(folder, "f.tfn", font);
    const ChildResult result = kit_run({"render", name, folder.file("t.svg"), "--codepage", "cp437",
                                        "--text", "Gr\u00FC\u00DFe x", "--text", "\u20AC\u00FC\t"});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const std::string warning = "tarven-kit: warning: " + name + ": --text: no glyph for ";
    EXPECT_EQ(result.err,
              warning + "'G' (U+0047): the glyph of its code 71 draws nothing\n" + warning +
                  "'\u00FC' (U+00FC): its code 129 is outside the font's codes 32..126\n" +
                  warning +
                  "'\u00DF' (U+00DF): its code 225 is outside the font's codes 32..126\n" +
                  warning + "'x' (U+0078): the glyph of its code 120 is empty\n" + warning +
                  "'\u20AC' (U+20AC): cp437 has no code for it\n" + warning +
                  "U+0009: cp437 has no code for it\n");
    EXPECT_EQ(result.out, folder.file("t.svg") + ": 2 lines of text\n");
}

// The text as a picture: each glyph's ink where its grid frame stands, the
// same as on the sheet.
TEST(RenderText, PngShowsEachGlyphInItsPlace) {
    if (!can_check_pixels()) {
        GTEST_SKIP() << "no PNG output or no PNG reader in this build";
    }
    TempDir folder;
    const std::string font = save_font(folder, "f.tfn", bar_font(65, 3));
    ASSERT_EQ(kit_run({"render", font, folder.file("t.svg"), "--text", "CA"}).exit_status, 0);
    ASSERT_EQ(kit_run({"render", font, folder.file("t.png"), "--text", "CA"}).exit_status, 0);
    const std::vector<Placed> glyphs = glyphs_of(read_text(folder.file("t.svg")));
    ASSERT_EQ(glyphs.size(), 2u);
    const Image image = read_picture(folder.file("t.png"));
    // 'C' has three bars at x = 2, 5, 8, 'A' one at x = 2; a grid unit
    // across, half way down.
    auto dark = [&](const Placed& g, double gx) {
        return image.at(static_cast<int>(g.x + gx * g.unit), static_cast<int>(g.y + 7.5 * g.unit)) <
               INK;
    };
    for (double gx : {2.0, 5.0, 8.0}) {
        EXPECT_TRUE(dark(glyphs[0], gx)) << gx;
    }
    EXPECT_FALSE(dark(glyphs[0], 11));
    EXPECT_TRUE(dark(glyphs[1], 2));
    EXPECT_FALSE(dark(glyphs[1], 5));
}

struct Refusal {
    std::vector<std::string> args; // after FONT OUT
    const char* message;
};

class RenderTextRefusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(RenderTextRefusals, AreBadUsage) {
    TempDir folder;
    std::vector<std::string> args{"render", example("futural.tfn"), folder.file("t.svg")};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const ChildResult result = kit_run(args);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    EXPECT_FALSE(file_exists(folder.file("t.svg")));
}

INSTANTIATE_TEST_SUITE_P(
    Options, RenderTextRefusals,
    ::testing::Values(Refusal{{"--spacing", "2"}, "it needs --text"},
                      Refusal{{"--text", "A", "--first", "A"}, "--first and --last draw a sheet"},
                      Refusal{{"--text", "A", "--spacing", "300"}, "--spacing is a number"},
                      Refusal{{"--text", "A", "--spacing", "-1"}, "--spacing is a number"},
                      Refusal{{"--text", "A\xC3"}, "--text is not UTF-8"},
                      Refusal{{"--text", "\xC0\xAF"}, "--text is not UTF-8"},
                      Refusal{{"--text"}, "--text needs a value"}));

} // namespace
