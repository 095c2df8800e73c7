// tarven-kit import from fonts that FreeType opens, on DejaVu Sans:
// CUBIC_OUTLINE drawing codes, or LINEAR_OUTLINE polylines with --type linear.
#include "freetype_source.h"
#include "import_support.h"
#include "outline.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace import_test;
using kit::CubicGlyph;
using kit::DrawingStep;
using kit::GridPoint;
using kit::LinearGlyph;
using kit::Polyline;

struct Vec {
    double x;
    double y;
};

Vec vec(const GridPoint& p) {
    return {static_cast<double>(p.x), static_cast<double>(p.y)};
}

double distance_to_segment(Vec p, Vec a, Vec b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    const double t =
        length2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0, 1.0) : 0;
    return std::hypot(p.x - (a.x + dx * t), p.y - (a.y + dy * t));
}

Vec on_cubic(Vec p0, Vec c0, Vec c1, Vec p1, double t) {
    const double u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return {a * p0.x + b * c0.x + c * c1.x + d * p1.x, a * p0.y + b * c0.y + c * c1.y + d * p1.y};
}

// Points along a cubic glyph's outline, 32 per curve, lines by their ends.
std::vector<Vec> trace(const CubicGlyph& glyph) {
    std::vector<Vec> points;
    Vec current{0, 0};
    for (const DrawingStep& step : glyph.steps) {
        if (step.code == tarven::CURVE_TO) {
            for (int k = 1; k <= 32; ++k) {
                points.push_back(on_cubic(current, vec(step.points[0]), vec(step.points[1]),
                                          vec(step.points[2]), k / 32.0));
            }
            current = vec(step.points[2]);
        } else {
            current = vec(step.points[0]);
            points.push_back(current);
        }
    }
    return points;
}

// The shortest distance from p to a point of `points`, or to a line
// between neighbours when they form polylines.
double distance_to_polylines(Vec p, const std::vector<Polyline>& polylines) {
    double best = 1e9;
    for (const Polyline& polyline : polylines) {
        for (std::size_t k = 0; k < polyline.size(); ++k) {
            const Vec a = vec(polyline[k]);
            const Vec b = vec(polyline[k + 1 < polyline.size() ? k + 1 : k]);
            best = std::min(best, distance_to_segment(p, a, b));
        }
    }
    return best;
}

double distance_to_points(Vec p, const std::vector<Vec>& points) {
    double best = 1e9;
    for (std::size_t k = 0; k + 1 < points.size(); ++k) {
        best = std::min(best, distance_to_segment(p, points[k], points[k + 1]));
    }
    return best;
}

Extent extent_of(const CubicGlyph& glyph) {
    Extent e;
    for (const DrawingStep& step : glyph.steps) {
        const int count = step.code == tarven::CURVE_TO ? 3 : 1;
        for (int i = 0; i < count; ++i) {
            e.add(step.points[i]);
        }
    }
    return e;
}

// The x extent of the glyph's on-curve points in its topmost or its
// bottommost row.
int row_width(const CubicGlyph& glyph, bool top) {
    const Extent e = extent_of(glyph);
    const int row = top ? e.min_y : e.max_y;
    int low = 1 << 30;
    int high = -1;
    for (const DrawingStep& step : glyph.steps) {
        const GridPoint& p = step.code == tarven::CURVE_TO ? step.points[2] : step.points[0];
        if (p.y == row) {
            low = std::min(low, p.x);
            high = std::max(high, p.x);
        }
    }
    return high - low;
}

int contours_of(const CubicGlyph& glyph) {
    return static_cast<int>(
        std::count_if(glyph.steps.begin(), glyph.steps.end(),
                      [](const DrawingStep& s) { return s.code == tarven::MOVE_TO; }));
}

CubicGlyph cubic(const kit::OutlineFont& font, int code) {
    const CubicGlyph glyph = kit::read_cubic_glyph(glyph_of(font, code));
    EXPECT_EQ(glyph.fault, "") << "code " << code;
    return glyph;
}

class ImportFreetype : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!kit::freetype_available()) {
            GTEST_SKIP() << "this build has no FreeType";
        }
        const std::optional<std::string> found = dejavu_sans();
        if (!found) {
            GTEST_SKIP() << "DejaVu Sans not found: install Debian's fonts-dejavu-core";
        }
        source_ = *found;
    }

    // Imports DejaVu Sans with `options` into the scratch folder.
    kit::OutlineFont import(const std::string& name, const std::vector<std::string>& options) {
        std::vector<std::string> args{"import", source_, folder_.file(name)};
        args.insert(args.end(), options.begin(), options.end());
        last_ = kit_run(args);
        EXPECT_EQ(last_.exit_status, 0) << last_.err;
        return read_font(folder_.file(name));
    }

    std::string source_;
    TempDir folder_;
    ChildResult last_;
};

TEST_F(ImportFreetype, KnownLettersHaveTheirContours) {
    const kit::OutlineFont font = import("d.tfn", {});
    EXPECT_EQ(font.type, tarven::CUBIC_OUTLINE);
    EXPECT_EQ(font.width, 64);
    EXPECT_EQ(font.height, 64);
    EXPECT_EQ(font.first_code, 32);
    EXPECT_EQ(font.last_code, 126);
    const std::pair<char, int> expected[] = {{'L', 1}, {'H', 1}, {'x', 1}, {'O', 2}, {'o', 2},
                                             {'e', 2}, {'i', 2}, {'B', 3}, {'8', 3}, {'%', 5}};
    for (const auto& [letter, count] : expected) {
        EXPECT_EQ(contours_of(cubic(font, letter)), count) << letter;
    }
    // 'L' is six corners joined by lines, closed back at its start; 'O' is
    // curved.
    const CubicGlyph l = cubic(font, 'L');
    ASSERT_EQ(l.steps.size(), 7u);
    for (std::size_t k = 1; k < l.steps.size(); ++k) {
        EXPECT_EQ(l.steps[k].code, tarven::LINE_TO);
    }
    EXPECT_EQ(l.steps.back().points[0], l.steps.front().points[0]);
    const CubicGlyph o = cubic(font, 'O');
    EXPECT_GE(std::count_if(o.steps.begin(), o.steps.end(),
                            [](const DrawingStep& s) { return s.code == tarven::CURVE_TO; }),
              8);
    EXPECT_EQ(glyph_of(font, ' '), (kit::Bytes{tarven::END_GLYPH}));
}

// y grows downward: feet and bars sit where a screen shows them, on one
// baseline, with descenders below it and capitals above the x-height.
TEST_F(ImportFreetype, GlyphsStandUprightOnOneBaseline) {
    const kit::OutlineFont font = import("d.tfn", {});
    EXPECT_GT(row_width(cubic(font, 'L'), false), 2 * row_width(cubic(font, 'L'), true));
    EXPECT_GT(row_width(cubic(font, 'T'), true), 2 * row_width(cubic(font, 'T'), false));
    EXPECT_GT(row_width(cubic(font, 'V'), true), row_width(cubic(font, 'V'), false));
    const int baseline = extent_of(cubic(font, 'L')).max_y;
    for (char c : {'H', 'E', 'x', 'z', '1'}) {
        EXPECT_EQ(extent_of(cubic(font, c)).max_y, baseline) << c;
    }
    for (char c : {'p', 'g', 'y', 'j'}) {
        EXPECT_GT(extent_of(cubic(font, c)).max_y, baseline + 5) << c;
    }
    EXPECT_NEAR(extent_of(cubic(font, 'O')).max_y, baseline, 1) << "a small overshoot at most";
    EXPECT_LT(extent_of(cubic(font, 'H')).min_y + 5, extent_of(cubic(font, 'x')).min_y);
}

// A quadratic raised to a cubic keeps its control point: both cubic
// controls point at it, so 3 (c1 - c2) = p0 - p3, within the rounding of
// the four points.
TEST_F(ImportFreetype, CurvesAreTheQuadraticsRaisedExactly) {
    const kit::OutlineFont font = import("d.tfn", {"--grid", "256"});
    int long_curves = 0;
    for (char c : {'O', 'S', 'e', '@', '&', 'g', '3'}) {
        const CubicGlyph glyph = cubic(font, c);
        Vec current{0, 0};
        for (const DrawingStep& step : glyph.steps) {
            if (step.code == tarven::CURVE_TO) {
                const Vec c1 = vec(step.points[0]);
                const Vec c2 = vec(step.points[1]);
                const Vec p3 = vec(step.points[2]);
                EXPECT_LE(std::abs(3 * (c1.x - c2.x) - (current.x - p3.x)), 4.0) << c;
                EXPECT_LE(std::abs(3 * (c1.y - c2.y) - (current.y - p3.y)), 4.0) << c;
                long_curves += std::hypot(current.x - p3.x, current.y - p3.y) > 12 ? 1 : 0;
                current = p3;
            } else {
                current = vec(step.points[0]);
            }
        }
    }
    EXPECT_GT(long_curves, 20) << "too few long curves for the check to mean anything";
}

// --type linear cuts the same curves into chords: every chord end lies on
// the cubic outline and every point of the cubic outline near a chord. The
// bounds are the half unit of flattening and some rounding of both fonts'
// points; chords allowed to stray a whole unit pass 1.2.
TEST_F(ImportFreetype, LinearChordsFollowTheCubicOutline) {
    const kit::OutlineFont cubic_font = import("c.tfn", {"--grid", "256"});
    const kit::OutlineFont linear_font = import("l.tfn", {"--grid", "256", "--type", "linear"});
    EXPECT_EQ(linear_font.type, tarven::LINEAR_OUTLINE);
    for (char c : {'O', 'S', '@', 'g', 'B'}) {
        const std::vector<Vec> outline = trace(cubic(cubic_font, c));
        const LinearGlyph chords = linear(linear_font, c);
        double worst_vertex = 0;
        for (const Polyline& polyline : chords.polylines) {
            for (const GridPoint& p : polyline) {
                worst_vertex = std::max(worst_vertex, distance_to_points(vec(p), outline));
            }
        }
        double worst_curve = 0;
        for (const Vec& p : outline) {
            worst_curve = std::max(worst_curve, distance_to_polylines(p, chords.polylines));
        }
        EXPECT_LE(worst_vertex, 1.0) << c;
        EXPECT_LE(worst_curve, 1.1) << c;
    }
    // Each contour is one closed polyline.
    const LinearGlyph o = linear(linear_font, 'O');
    ASSERT_EQ(o.polylines.size(), 2u);
    for (const Polyline& polyline : o.polylines) {
        EXPECT_EQ(polyline.front(), polyline.back());
    }
    const LinearGlyph l = linear(linear_font, 'L');
    ASSERT_EQ(l.polylines.size(), 1u);
    EXPECT_EQ(l.polylines[0].size(), 7u);
    EXPECT_EQ(l.polylines[0].front(), l.polylines[0].back());
}

struct TypeAndGrid {
    const char* type;
    const char* grid; // "" for the default
};

class ImportFreetypeGrids : public ImportFreetype,
                            public ::testing::WithParamInterface<TypeAndGrid> {};

// Every point on the grid, every stream well formed; the font packs and
// verifies (the packer itself refuses a cubic point off the grid).
TEST_P(ImportFreetypeGrids, StayOnTheGridAndPackAndVerify) {
    std::vector<std::string> options{"--type", GetParam().type, "--last", "255"};
    if (*GetParam().grid != '\0') {
        options.insert(options.end(), {"--grid", GetParam().grid});
    }
    const kit::OutlineFont font = import("d.tfn", options);
    ASSERT_EQ(font.glyphs.size(), 224u);
    for (int code = font.first_code; code <= font.last_code; ++code) {
        if (font.type == tarven::LINEAR_OUTLINE) {
            for (const Polyline& polyline : linear(font, code).polylines) {
                for (const GridPoint& p : polyline) {
                    EXPECT_TRUE(p.x < font.width && p.y < font.height) << "code " << code;
                }
            }
        } else {
            const Extent e = extent_of(cubic(font, code));
            if (e.max_x >= 0) {
                EXPECT_TRUE(e.min_x >= 0 && e.min_y >= 0 && e.max_x < font.width &&
                            e.max_y < font.height)
                    << "code " << code;
            }
        }
    }
    expect_packs_and_verifies(folder_.file("d.tfn"), folder_.file("d.tpk"));
}

INSTANTIATE_TEST_SUITE_P(Grids, ImportFreetypeGrids,
                         ::testing::Values(TypeAndGrid{"cubic", ""}, TypeAndGrid{"cubic", "256"},
                                           TypeAndGrid{"cubic", "37x90"}, TypeAndGrid{"cubic", "1"},
                                           TypeAndGrid{"linear", ""},
                                           TypeAndGrid{"linear", "200x150"},
                                           TypeAndGrid{"linear", "8"}));

struct SameGlyph {
    std::vector<std::string> a; // options of one import
    std::vector<std::string> b; // options of the other
    bool same;
};

class ImportFreetypeCodepages : public ImportFreetype,
                                public ::testing::WithParamInterface<SameGlyph> {};

// CP437 reaches the same glyphs as the code points themselves.
TEST_P(ImportFreetypeCodepages, ReachTheSameGlyphs) {
    const kit::OutlineFont a = import("a.tfn", GetParam().a);
    const kit::OutlineFont b = import("b.tfn", GetParam().b);
    ASSERT_EQ(a.glyphs.size(), 1u);
    ASSERT_EQ(b.glyphs.size(), 1u);
    EXPECT_GT(a.glyphs[0].size(), 1u) << "the glyph draws something";
    EXPECT_EQ(a.glyphs[0] == b.glyphs[0], GetParam().same);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ImportFreetypeCodepages,
    ::testing::Values(
        // e acute: 130 in CP437, 233 in Latin-1
        SameGlyph{{"--codepage", "cp437", "--first", "130", "--last", "130"},
                  {"--first", "233", "--last", "233"},
                  true},
        // medium shade: 177 in CP437, U+2592 as a code of its own
        SameGlyph{{"--codepage", "cp437", "--first", "177", "--last", "177"},
                  {"--first", "0x2592", "--last", "0x2592"},
                  true},
        // smiling face: 1 in CP437; Latin-1's 1 is a control code DejaVu lacks
        SameGlyph{{"--codepage", "cp437", "--first", "1", "--last", "1"},
                  {"--first", "1", "--last", "1"},
                  false},
        // characters and U+ forms taken through the code page, which
        // may come after them
        SameGlyph{
            {"--first", "\u00e9", "--last", "U+00E9"}, {"--first", "233", "--last", "233"}, true},
        SameGlyph{{"--first", "\u00e9", "--last", "u+e9", "--codepage", "cp437"},
                  {"--codepage", "cp437", "--first", "130", "--last", "130"},
                  true},
        SameGlyph{{"--codepage", "cp437", "--first", "\u2592", "--last", "\u2592"},
                  {"--first", "U+2592", "--last", "0x2592"},
                  true},
        SameGlyph{{"--codepage", "cp437", "--first", "\u263a", "--last", "U+263A"},
                  {"--codepage", "cp437", "--first", "1", "--last", "1"},
                  true}));

TEST_F(ImportFreetype, CodesTheSourceLacksBecomeEmptyGlyphs) {
    for (const char* type : {"cubic", "linear"}) {
        const kit::OutlineFont font =
            import(std::string(type) + ".tfn", {"--type", type, "--first", "120", "--last", "165"});
        EXPECT_NE(last_.out.find("33 codes"), std::string::npos) << last_.out;
        const kit::Bytes empty; // of no bytes, in either type
        for (int code = 127; code <= 159; ++code) {
            EXPECT_EQ(glyph_of(font, code), empty) << type << " code " << code;
        }
        EXPECT_NE(glyph_of(font, 165), empty) << "yen sign";
        expect_packs_and_verifies(folder_.file(std::string(type) + ".tfn"),
                                  folder_.file(std::string(type) + ".tpk"));
    }
}

} // namespace
