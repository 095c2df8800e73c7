// tarven-kit render: SVG sheets of outline and packed fonts, checked as
// pictures through rsvg-convert.
#include "freetype_source.h"
#include "import_support.h"
#include "outline.h"
#include "render_png.h"

#include <algorithm>
#include <map>

namespace {

using namespace import_test;
using render_test::Image;

// The tests for empty paper ask for more than 200, so a half-covered edge pixel between the two
// limits passes neither as ink nor as paper.
constexpr int INK = 100; // brightness below which a pixel counts as glyph ink

std::string example(const std::string& name) {
    return std::string(TARVEN_SOURCE_DIR) + "/examples/" + name;
}

// A cell's grid frame in sheet pixels.
struct Frame {
    // The SVG's own numbers are used as pixel positions unchanged, so this holds only while the
    // sheet is converted at one pixel per unit.
    double x, y, width, height;
};

// The number after `name="` at or behind `from` in `text`.
double attribute(const std::string& text, std::size_t from, const std::string& name) {
    // A plain text search: the first match behind `from` wins, even if it belongs to a later
    // element. Callers therefore start at the tag they mean.
    const std::size_t at = text.find(name + "=\"", from);
    // Skips the name, the equals sign and the opening quote; std::stod then stops by itself at the
    // closing quote. A missing attribute gives -1.
    return at == std::string::npos ? -1 : std::stod(text.substr(at + name.size() + 2));
}

// The grid frame of every cell, by code.
std::map<int, Frame> frames_of(const std::string& svg) {
    // The map sorts by code, so its first and last entries are the lowest and highest codes drawn.
    // A repeated code would keep only its last frame, which shows up as a wrong size in the tests
    // that count frames.
    std::map<int, Frame> frames;
    const std::string cell = "<g class=\"cell\"";
    for (std::size_t at = svg.find(cell); at != std::string::npos; at = svg.find(cell, at + 1)) {
        const int code = static_cast<int>(attribute(svg, at, "data-code"));
        // Takes the next bounds rectangle after the cell's start. A cell without one would borrow
        // its neighbour's, so the sheet must give each cell its own.
        const std::size_t bounds = svg.find("<rect class=\"bounds\"", at);
        if (bounds == std::string::npos) {
            break;
        }
        frames[code] = Frame{attribute(svg, bounds, "x"), attribute(svg, bounds, "y"),
                             attribute(svg, bounds, "width"), attribute(svg, bounds, "height")};
    }
    return frames;
}

// The expected side of the ink checks: it asks the glyph data, not the picture, whether there is
// anything to draw. The two font types need different readers, one yielding polylines and the
// other steps.
bool draws_something(const kit::OutlineFont& font, int code) {
    const kit::Bytes& glyph = glyph_of(font, code);
    if (font.type == tarven::LINEAR_OUTLINE) {
        return !kit::read_linear_glyph(glyph).polylines.empty();
    }
    return !kit::read_cubic_glyph(glyph).steps.empty();
}

// The ink pixels within `margin` pixels of a frame.
struct Ink {
    int count = 0;
    // The box starts inside out, so the first ink pixel sets all four sides. While `count` is 0
    // the box means nothing, so test the count before relying on the corners.
    int min_x = 1 << 30, min_y = 1 << 30, max_x = -1, max_y = -1;
};

// Both ends of the scan are included, and the margin catches strokes that spill over the frame's
// edge. A frame at x 10.5, 20 wide, with margin 2 is scanned from column 8 to column 32.
Ink ink_in(const Image& image, const Frame& f, int margin) {
    Ink ink;
    for (int y = static_cast<int>(f.y) - margin; y <= static_cast<int>(f.y + f.height) + margin;
         ++y) {
        for (int x = static_cast<int>(f.x) - margin; x <= static_cast<int>(f.x + f.width) + margin;
             ++x) {
            if (image.at(x, y) < INK) {
                ++ink.count;
                ink.min_x = std::min(ink.min_x, x);
                ink.min_y = std::min(ink.min_y, y);
                ink.max_x = std::max(ink.max_x, x);
                ink.max_y = std::max(ink.max_y, y);
            }
        }
    }
    return ink;
}

// How many columns hold ink in rows y0..y1 of a cell.
int ink_across(const Image& image, const Ink& ink, int y0, int y1) {
    int count = 0;
    // Counts columns rather than pixels: a column with ink in several of the rows adds one. That
    // makes the result a width, whatever the thickness of the stroke. Only columns within the
    // ink's own box are visited.
    for (int x = ink.min_x; x <= ink.max_x; ++x) {
        bool any = false;
        for (int y = y0; y <= y1; ++y) {
            any = any || image.at(x, y) < INK;
        }
        count += any ? 1 : 0;
    }
    return count;
}

// True when the lowest rows of the ink are far wider than its highest.
bool wide_at_the_foot(const Image& image, const Ink& ink) {
    // The band is an eighth of the ink's height, but at least 2. Ink in rows 10 to 50 gives 5, so
    // rows 45..50 are compared with rows 10..15. If the top covers 3 columns, the foot must cover
    // at least 10.
    const int band = std::max(2, (ink.max_y - ink.min_y) / 8);
    return ink_across(image, ink, ink.max_y - band, ink.max_y) >
           3 * ink_across(image, ink, ink.min_y, ink.min_y + band);
}

// True when the highest rows of the ink are far wider than its lowest.
bool wide_at_the_top(const Image& image, const Ink& ink) {
    // The same measure with the bands swapped. An upside-down 'T' would fail here, since its bar
    // would land in the lower band.
    const int band = std::max(2, (ink.max_y - ink.min_y) / 8);
    return ink_across(image, ink, ink.min_y, ink.min_y + band) >
           3 * ink_across(image, ink, ink.max_y - band, ink.max_y);
}

// The brightness at grid position (gx, gy) of a cell.
int at_grid(const Image& image, const Frame& f, const kit::OutlineFont& font, double gx,
            double gy) {
    // Grid positions run from 0 to width - 1, so the last one falls on the frame's far edge. On a
    // grid 33 wide in a frame 64 wide, gx 16 lands 32 pixels in, the middle. The lower limit of 1
    // avoids dividing by zero on a grid of one position.
    const double x = f.x + gx * f.width / std::max(font.width - 1, 1);
    const double y = f.y + gy * f.height / std::max(font.height - 1, 1);
    return image.at(static_cast<int>(x), static_cast<int>(y));
}

// What one call of draw() yields; the frames are parsed from the same SVG that was converted to
// the image, so their positions belong together.
struct Picture {
    std::string svg;
    Image image;
    std::map<int, Frame> frames;
};

// Base for the tests that look at pixels. A skip raised in SetUp keeps the test body from running,
// so the bodies need not check for the converter or the PNG reader themselves.
class RenderSheet : public ::testing::Test {
  protected:
    void SetUp() override {
        if (run_program({"rsvg-convert", "--version"}).exit_status != 0) {
            GTEST_SKIP() << "rsvg-convert not found: install Debian's librsvg2-bin";
        }
        if (!render_test::png_reading_available()) {
            GTEST_SKIP() << "this build has no FreeType to read PNG data with";
        }
    }

    // Renders `font` to SVG and PNG in the scratch folder.
    Picture draw(const std::string& font, const std::vector<std::string>& options = {}) {
        Picture picture;
        const std::string svg = folder_.file("sheet.svg");
        const std::string png = folder_.file("sheet.png");
        // The file names are fixed within the scratch folder, so --force lets a test draw more
        // than once. Extra options go last.
        std::vector<std::string> args{"render", font, svg, "--force"};
        args.insert(args.end(), options.begin(), options.end());
        const ChildResult rendered = kit_run(args);
        // EXPECT is used throughout this function because a fatal ASSERT returns without a value,
        // which a function returning a Picture cannot do. A failure is recorded and the code
        // carries on.
        EXPECT_EQ(rendered.exit_status, 0) << rendered.err;
        const ChildResult converted = run_program({"rsvg-convert", svg, "-o", png});
        EXPECT_EQ(converted.exit_status, 0) << converted.err;
        picture.svg = read_text(svg);
        picture.frames = frames_of(picture.svg);
        std::string error;
        const std::optional<Image> image = render_test::read_png(read_file(png), error);
        EXPECT_TRUE(image.has_value()) << error;
        // Without an image the picture stays 0 by 0 and reads as white everywhere, so the caller
        // can go on after the recorded failure.
        if (image) {
            picture.image = *image;
        }
        return picture;
    }

    // GoogleTest builds a new fixture object for each test, so tests do not share this folder.
    TempDir folder_;
};

// Adds a font name as parameter while keeping the fixture's skip checks and draw().
class RenderExamples : public RenderSheet, public ::testing::WithParamInterface<const char*> {};

// Ink lies in every cell whose glyph draws something, in none of the
// others, and nowhere outside the cells but the heading.
TEST_P(RenderExamples, InkExactlyWhereTheGlyphsAre) {
    const std::string path = example(GetParam());
    const kit::OutlineFont font = read_font(path);
    const Picture picture = draw(path);
    // Fatal, because the loop below visits only the frames that were found: a missing cell would
    // otherwise go unchecked.
    ASSERT_EQ(picture.frames.size(), font.glyphs.size());
    int total = 0;
    double top = 1e9;
    for (const auto& [code, frame] : picture.frames) {
        const Ink ink = ink_in(picture.image, frame, 2);
        if (draws_something(font, code)) {
            // A few pixels are enough, since the smallest marks cover little, but a lone dark
            // pixel is not taken for a glyph.
            EXPECT_GE(ink.count, 4) << "code " << code << " shows no glyph";
        } else {
            EXPECT_EQ(ink.count, 0) << "code " << code << " is empty but shows ink";
        }
        total += ink.count;
        top = std::min(top, frame.y);
    }
    EXPECT_GT(total, 0) << "the sheet is blank";
    // Below the heading, every ink pixel belongs to some cell's frame.
    const Image& image = picture.image;
    // A mask the size of the image, true where ink is allowed. It is built for all cells first,
    // because a pixel outside one frame may belong to its neighbour.
    std::vector<bool> framed(static_cast<std::size_t>(image.width) * image.height, false);
    for (const auto& [code, f] : picture.frames) {
        // The limits are clamped because they index the mask directly; Image::at would forgive a
        // point outside, the vector would not. The mask reaches 3 pixels past a frame, one more
        // than the ink count above.
        for (int y = std::max(0, static_cast<int>(f.y) - 3);
             y <= std::min(image.height - 1, static_cast<int>(f.y + f.height) + 3); ++y) {
            for (int x = std::max(0, static_cast<int>(f.x) - 3);
                 x <= std::min(image.width - 1, static_cast<int>(f.x + f.width) + 3); ++x) {
                framed[static_cast<std::size_t>(y) * image.width + x] = true;
            }
        }
    }
    int stray = 0;
    // Starts just above the highest frame and so leaves the heading out. With the top frame at 40
    // the scan begins at row 36, while the mask begins at row 37.
    for (int y = std::max(0, static_cast<int>(top) - 4); y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            stray += image.at(x, y) < INK && !framed[static_cast<std::size_t>(y) * image.width + x];
        }
    }
    EXPECT_EQ(stray, 0);
}

INSTANTIATE_TEST_SUITE_P(Fonts, RenderExamples,
                         ::testing::Values("futural.tfn", "timesr.tfn", "scripts.tfn",
                                           "shapes-linear.tfn", "shapes-cubic.tfn"));

// y grows downward on the sheet as on the grid: the foot of 'L' and the bar
// of 'T' are where a reader expects them.
TEST_F(RenderSheet, LettersStandUpright) {
    const Picture picture = draw(example("futural.tfn"));
    const Ink l = ink_in(picture.image, picture.frames.at('L'), 2);
    const Ink t = ink_in(picture.image, picture.frames.at('T'), 2);
    // Checked first so that a blank letter is reported as missing ink, not as a wrong shape.
    ASSERT_GT(l.count, 0);
    ASSERT_GT(t.count, 0);
    EXPECT_TRUE(wide_at_the_foot(picture.image, l));
    EXPECT_TRUE(wide_at_the_top(picture.image, t));
}

// Filled under the non-zero rule: a ring's inner contour turns the other
// way and leaves a hole; two squares turning the same way fill their
// overlap.
TEST_F(RenderSheet, CubicContoursFillUnderTheNonZeroRule) {
    const std::string path = example("shapes-cubic.tfn");
    const kit::OutlineFont font = read_font(path);
    const Picture picture = draw(path);
    EXPECT_LT(at_grid(picture.image, picture.frames.at('B'), font, 16, 16), INK) << "disc";
    // The same grid point as in the disc, with the opposite result expected: filling the inner
    // contour as well would turn it dark. The next check, nearer the top, makes sure that the ring
    // itself is there.
    EXPECT_GT(at_grid(picture.image, picture.frames.at('C'), font, 16, 16), 200) << "ring's hole";
    EXPECT_LT(at_grid(picture.image, picture.frames.at('C'), font, 16, 7), INK) << "ring";
    // Under the even-odd rule the overlap would be left open, so this point tells the two rules
    // apart. The check after it, away from the overlap, shows that the cell is not simply dark all
    // over.
    EXPECT_LT(at_grid(picture.image, picture.frames.at('I'), font, 15.5, 15.5), INK) << "overlap";
    EXPECT_GT(at_grid(picture.image, picture.frames.at('I'), font, 24, 7), 200) << "outside";
    EXPECT_GT(at_grid(picture.image, picture.frames.at('G'), font, 16, 16), 200) << "empty";
}

// DejaVu Sans imported at test time: its letters have ink and their
// counters stay open.
TEST_F(RenderSheet, ImportedOutlinesKeepTheirCounters) {
    const std::optional<std::string> source = dejavu_sans();
    if (!source || !kit::freetype_available()) {
        GTEST_SKIP() << "DejaVu Sans or FreeType not available";
    }
    const ChildResult imported = kit_run({"import", *source, folder_.file("d.tfn")});
    ASSERT_EQ(imported.exit_status, 0) << imported.err;
    const kit::OutlineFont font = read_font(folder_.file("d.tfn"));
    const Picture picture = draw(folder_.file("d.tfn"));
    // Asks for every code in the font's range; std::map::at throws if a cell is missing, which
    // fails the test.
    for (int code = font.first_code; code <= font.last_code; ++code) {
        const Ink ink = ink_in(picture.image, picture.frames.at(code), 2);
        // Compares two truths, so it fails both when a drawn glyph shows no ink and when an empty
        // one shows some.
        EXPECT_EQ(ink.count > 0, draws_something(font, code)) << "code " << code;
    }
    for (char c : {'O', 'o', 'D', '0'}) {
        const Ink ink = ink_in(picture.image, picture.frames.at(c), 2);
        // The middle of the ink, not of the frame, so the letter's place in its cell does not
        // matter. Ink from column 10 to 30 is probed at 20.
        const int mid_x = (ink.min_x + ink.max_x) / 2;
        const int mid_y = (ink.min_y + ink.max_y) / 2;
        EXPECT_GT(picture.image.at(mid_x, mid_y), 200) << c << " is filled in";
        // One column in from the leftmost ink, at half height, where a round letter's left side
        // reaches furthest out. It proves that the bright middle is enclosed by a stroke and not
        // just blank.
        EXPECT_LT(picture.image.at(ink.min_x + 1, mid_y), INK) << c << " has no left side";
    }
    const Ink l = ink_in(picture.image, picture.frames.at('L'), 2);
    EXPECT_TRUE(wide_at_the_foot(picture.image, l));
}

} // namespace

// ---- The command itself: no pictures needed -------------------------------

namespace {

// The cells of a sheet, one line each.
std::vector<std::string> cell_lines(const std::string& svg) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    // Relies on the sheet writing each cell on a single line. Everything outside the cells is left
    // out, so two sheets can be compared by their drawings alone.
    while ((at = svg.find("<g class=\"cell\"", at)) != std::string::npos) {
        const std::size_t end = svg.find('\n', at);
        lines.push_back(svg.substr(at, end - at));
        // If the last cell has no newline, `end` is npos: substr then takes the rest of the text,
        // and the next search finds nothing and ends the loop.
        at = end;
    }
    return lines;
}

// Compares SVG text only, so it does not build on RenderSheet and runs without rsvg-convert.
class RenderPacked : public ::testing::TestWithParam<const char*> {};

// A packed font is decoded first and draws exactly as its outline font.
TEST_P(RenderPacked, DrawsAsItsOutlineFont) {
    TempDir folder;
    const std::string outline = example(GetParam());
    ASSERT_TRUE(pack(outline, folder.file("font.tpk")));
    const ChildResult from_outline = kit_run({"render", outline, folder.file("a.svg")});
    const ChildResult from_packed =
        kit_run({"render", folder.file("font.tpk"), folder.file("b.svg")});
    ASSERT_EQ(from_outline.exit_status, 0) << from_outline.err;
    ASSERT_EQ(from_packed.exit_status, 0) << from_packed.err;
    const std::vector<std::string> a = cell_lines(read_text(folder.file("a.svg")));
    // Ties the count to the font, so that two sheets without cells cannot pass as equal.
    EXPECT_EQ(a.size(), read_font(outline).glyphs.size());
    EXPECT_EQ(a, cell_lines(read_text(folder.file("b.svg"))));
}

INSTANTIATE_TEST_SUITE_P(Fonts, RenderPacked,
                         ::testing::Values("futural.tfn", "shapes-linear.tfn", "shapes-cubic.tfn"));

// A new-format font, outline or packed, holds no drawing data to read.
TEST(RenderCommand, RefusesNewFormatFonts) {
    TempDir folder;
    const std::string outline = example("shapes-new.tfn");
    ASSERT_TRUE(pack(outline, folder.file("new.tpk")));
    // Both forms must fail with the same message. Neither may leave a sheet behind, and since they
    // share one output name, a file left by the first would also fail the second.
    for (const std::string& font : {outline, folder.file("new.tpk")}) {
        const ChildResult result = kit_run({"render", font, folder.file("out.svg")});
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_NE(result.err.find("CUBIC_OUTLINE_NEW font cannot be drawn"), std::string::npos)
            << result.err;
        EXPECT_FALSE(file_exists(folder.file("out.svg")));
    }
}

TEST(RenderCommand, DrawsTheCodesAsked) {
    TempDir folder;
    // The two options are given in different notations on purpose: a character and a hexadecimal
    // number. 'A' is 65 and 0x43 is 67, so three cells are expected, 'A' to 'C'.
    const ChildResult result = kit_run({"render", example("futural.tfn"), folder.file("out.svg"),
                                        "--first", "A", "--last", "0x43"});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const std::map<int, Frame> frames = frames_of(read_text(folder.file("out.svg")));
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames.begin()->first, 'A');
    EXPECT_EQ(frames.rbegin()->first, 'C');
}

struct Refusal {
    std::vector<std::string> args; // after "render"; "@" stands for the scratch folder
    int status;
    // Only a part of the error text, searched for anywhere in it, so the wording around it may
    // change.
    const char* message;
};

class RenderRefusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(RenderRefusals, SayWhy) {
    TempDir folder;
    std::vector<std::string> args{"render"};
    for (const std::string& arg : GetParam().args) {
        // The first character chooses the folder and is cut off: "@out.svg" becomes a scratch
        // path, "%futural.tfn" an example font. Other arguments, such as "--first" or "10", pass
        // unchanged.
        args.push_back(arg[0] == '@'   ? folder.file(arg.substr(1))
                       : arg[0] == '%' ? example(arg.substr(1))
                                       : arg);
    }
    const ChildResult result = kit_run(args);
    EXPECT_EQ(result.exit_status, GetParam().status);
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    // Holds for each row, including the one that names no output: a refused command leaves no
    // out.svg.
    EXPECT_FALSE(file_exists(folder.file("out.svg")));
}

// In these rows status 2 goes with a command line that is wrong in itself, such as an unknown
// option or a reversed range. Status 1 goes with arguments that are well formed but do not suit
// the font or file.
INSTANTIATE_TEST_SUITE_P(
    Arguments, RenderRefusals,
    ::testing::Values(
        Refusal{{"%futural.tfn", "@out.svg", "--first", "10"}, 1, "not all in the font"},
        Refusal{{"%futural.tfn", "@out.svg", "--last", "200"}, 1, "not all in the font"},
        Refusal{{"%futural.tfn", "@out.svg", "--first", "B", "--last", "A"},
                2,
                "must not come before the first"},
        Refusal{{"%futural.tfn", "@out.svg", "--first"}, 2, "--first"},
        Refusal{{"%futural.tfn"}, 2, "needs FILE and OUT"},
        Refusal{{"%futural.tfn", "@out.svg", "--big"}, 2, "unknown option"},
        Refusal{{"@absent.tfn", "@out.svg"}, 1, "absent.tfn"},
        Refusal{{"%HERSHEY-NOTICE.txt", "@out.svg"}, 1, "HERSHEY-NOTICE.txt"}));

TEST(RenderCommand, ReplacesAnExistingSheetOnlyWithForce) {
    TempDir folder;
    // The old content is not a sheet, so it shows both outcomes: unchanged after the refusal, and
    // replaced by 95 cells after --force.
    write_text(folder.file("out.svg"), "keep me");
    const ChildResult refused = kit_run({"render", example("futural.tfn"), folder.file("out.svg")});
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(read_text(folder.file("out.svg")), "keep me");
    const ChildResult forced =
        kit_run({"render", example("futural.tfn"), folder.file("out.svg"), "--force"});
    EXPECT_EQ(forced.exit_status, 0) << forced.err;
    EXPECT_EQ(frames_of(read_text(folder.file("out.svg"))).size(), 95u);
}

// A glyph that does not read to its end draws what came before and says
// which code it is; the other glyphs are untouched.
TEST(RenderCommand, WarnsAboutGlyphsThatDoNotRead) {
    TempDir folder;
    kit::OutlineFont font;
    font.type = tarven::CUBIC_OUTLINE;
    font.first_code = 65;
    font.width = 16;
    font.height = 16;
    // The glyphs take codes 65, 66 and 67 in this order, and `last_code` must agree with their
    // number. The second differs from the first only in its final byte, at index 15, which is the
    // position its warning names. The third stops after 8 bytes, and its warning names byte 5, not
    // the end.
    font.glyphs = {
        kit::Bytes{0, 1, 0, 1, 0, 1, 9, 0, 1, 0, 1, 9, 0, 9, 0, 0xFF}, // a triangle
        kit::Bytes{0, 1, 0, 1, 0, 1, 9, 0, 1, 0, 1, 9, 0, 9, 0, 0x02}, // an unknown code
        kit::Bytes{0, 1, 0, 1, 0, 1, 9, 0},                            // cut short
    };
    font.last_code = 67;
    const kit::Bytes file = kit::write_outline_font(font);
    // Built from iterators because the font holds zero bytes, at which a C string would end.
    write_text(folder.file("bad.tfn"), std::string(file.begin(), file.end()));
    const ChildResult result = kit_run({"render", folder.file("bad.tfn"), folder.file("out.svg")});
    // Unreadable glyphs are warnings, not errors: the command still succeeds, the good glyph goes
    // unmentioned, and all three codes keep a cell.
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err.find("code 65"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("code 66: byte 15: unknown drawing code 2"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("code 67: byte 5: the glyph ends inside"), std::string::npos)
        << result.err;
    EXPECT_EQ(cell_lines(read_text(folder.file("out.svg"))).size(), 3u);
}

// Points off the grid are drawn where they lie and named, for strokes and
// for outlines alike.
TEST(RenderCommand, WarnsAboutPointsOffTheGrid) {
    TempDir folder;
    // The same two-glyph font is built for each type, since each stores its points in its own way.
    // Only the second glyph strays: on a grid 16 wide the positions end at 15, and its x is 40.
    for (const tarven::FontType type : {tarven::LINEAR_OUTLINE, tarven::CUBIC_OUTLINE}) {
        kit::OutlineFont font;
        font.type = type;
        font.first_code = 65;
        font.last_code = 66;
        font.width = 16;
        font.height = 16;
        if (type == tarven::LINEAR_OUTLINE) {
            font.glyphs = {kit::Bytes{2, 0, 1, 1, 9, 9, 0, 0},   // on the grid
                           kit::Bytes{2, 0, 1, 1, 40, 9, 0, 0}}; // x 40 of 16
        } else {
            font.glyphs = {kit::Bytes{0, 1, 0, 1, 0, 1, 9, 0, 9, 0, 0xFF},
                           kit::Bytes{0, 1, 0, 1, 0, 1, 40, 0, 9, 0, 0xFF}};
        }
        const kit::Bytes file = kit::write_outline_font(font);
        write_text(folder.file("off.tfn"), std::string(file.begin(), file.end()));
        const ChildResult result =
            kit_run({"render", folder.file("off.tfn"), folder.file("off.svg"), "--force"});
        EXPECT_EQ(result.exit_status, 0) << result.err;
        EXPECT_EQ(result.err.find("code 65"), std::string::npos) << result.err;
        // The first glyph must stay unnamed and the second must be named, so a warning given for
        // the whole font would not pass.
        EXPECT_NE(result.err.find("code 66: points off the grid"), std::string::npos) << result.err;
    }
}

} // namespace
