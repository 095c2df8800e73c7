// tarven-kit export through the program: round trips through import byte for
// byte, FreeType loading every glyph of the OpenType, TrueType and WOFF2
// exports, the warnings, bad input (one line, nothing left) and a UFO folder
// swapped in whole. The validators of each format run in
// export_validators.py.
#include "core_support.h"
#include "export.h"
#include "importer.h"
#include "library.h"
#include "own_font.h"
#include "placement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <sys/stat.h>

#ifdef TARVEN_KIT_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H
#endif

namespace {

using kit::Bytes;

// The binary under test, fixed at build time. Most tests reach it through kit_run; the UFO refusal
// test names it directly, because there it runs as an argument of another program.
const std::string KIT = TARVEN_KIT_BINARY;
// The trailing slash matters: font names are appended to this without a separator, and the last
// import test passes it as it stands, as a folder that is no UFO.
const std::string EXAMPLES = std::string(TARVEN_SOURCE_DIR) + "/examples/";

// True when the first newline is also the last character, so "a\n" passes while "a", "a\nb\n" and
// "" fail. The empty text needs its own check: size() - 1 would wrap to the value of npos, which
// is just what find returns there, and the two would compare equal.
bool one_line(const std::string& text) {
    return !text.empty() && text.find('\n') == text.size() - 1;
}

// Puts the program's path in front, so callers list the subcommand and its options alone. A
// failing status is handed back rather than asserted, since many tests expect one.
ChildResult kit_run(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{KIT};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_program(argv);
}

// Exports `font` as `extension`, imports it back and compares the file with
// the source byte for byte: what the outlines cannot hold (MARK codes,
// bytes behind a glyph's end, widened strokes, TrueType curves, the file's
// gaps and trailer) comes back from the export's own fields.
void check_round_trip(const std::string& font, const std::string& extension,
                      const std::vector<std::string>& options, const TempDir& dir,
                      const std::string& expected = "") {
    // The exported file has one name per extension and the imported file one name for all, so
    // calls that share a TempDir reuse them. The ASSERTs below keep a back.tfn left by an earlier
    // call from being compared when a step fails. They leave this helper only; the caller's loop
    // goes on with its next format.
    const std::string exported = dir.file("exported." + extension);
    const std::string back = dir.file("back.tfn");
    // An export may be a file or a UFO folder; remove_all takes either, and a path that does not
    // exist is no error.
    std::filesystem::remove_all(exported);
    std::vector<std::string> arguments{"export", font, exported, "--force"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const ChildResult out = kit_run(arguments);
    ASSERT_EQ(out.exit_status, 0) << font << ": " << out.err;
    const ChildResult in = kit_run({"import", exported, back, "--force"});
    ASSERT_EQ(in.exit_status, 0) << font << ": " << in.err;
    // Names the format and the last option value alone, so {"--codepage", "none", "--strokes",
    // "single"} through otf reads "otf single".
    const std::string how = extension + (options.empty() ? "" : " " + options.back());
    // Without `expected` the source itself is the reference. Packed fonts pass one, because what
    // comes back from them is an outline font and not the packed file that was exported.
    EXPECT_EQ(read_file(back), read_file(expected.empty() ? font : expected))
        << font << " through " << how;
}

// Runs the example fonts through the default form of each format and then, for the linear ones,
// through both forms that keep strokes as lines. WOFF2 takes part only where this build can import
// it.
TEST(KitExport, ExamplesComeBackThroughOpenTypeUfoAndTrueTypeStrokes) {
    TempDir dir;
    for (const char* name : {"futural", "timesr", "scripts", "shapes-linear", "shapes-cubic"}) {
        const std::string font = EXAMPLES + name + ".tfn";
        std::filesystem::remove_all(dir.file("exported.ufo"));
        check_round_trip(font, "ufo", {}, dir);
        check_round_trip(font, "otf", {}, dir);
        // The cubic example ends here; its trip through TrueType is part of
        // EveryFontComesBackByteForByteThroughEveryFormat.
        if (std::string(name) == "shapes-cubic") {
            continue;
        }
        check_round_trip(font, "ttf", {}, dir);
        if (kit::woff2_import_available()) {
            check_round_trip(font, "woff2", {}, dir); // decompressed to its TrueType font
        }
        // Strokes out and back or open: every point on the curve.
        for (const char* strokes : {"single", "open"}) {
            // The helper's ASSERT messages name the font but not its options, so the trace is what
            // tells the two stroke forms apart when a command fails.
            SCOPED_TRACE(strokes);
            check_round_trip(font, "otf", {"--strokes", strokes}, dir);
            check_round_trip(font, "ttf", {"--strokes", strokes}, dir);
        }
    }
}

// One em for every grid; a grid unit's font units from the height alone,
// so that fonts of one height share a scale (where their widths leave room
// in OpenType's 16-bit coordinates), the grid's height near 1.1 em; and a
// line above and below the baseline on every grid, one row high too.
TEST(KitExport, TheEmIsFixedAndTheScaleFollowsTheGridsHeight) {
    // The grid one unit wide is the reference for each height: wider grids must get the same unit.
    // The widths are half, equal and one and a half times the height, held within 1..256, so
    // height 1 tries width 1 three times and height 256 tries 128, 256 and 256.
    for (int height = 1; height <= 256; ++height) {
        const kit::Placement narrow = kit::place_grid(1, height, 0, 1);
        for (const int width : {std::max(1, height / 2), height, std::min(256, height * 3 / 2)}) {
            for (const int baseline : {0, height - 1, height / 2}) {
                const kit::Placement p = kit::place_grid(width, height, baseline, 1);
                EXPECT_EQ(p.units_per_em(), 1000);
                EXPECT_EQ(p.unit, narrow.unit) << width << "x" << height;
                // Both signs are strict and the two add up to the grid's height, so a grid of one
                // row must still split that row between ascender and descender, though its
                // baseline can only be 0.
                EXPECT_GT(p.ascender(), 0) << width << "x" << height << " " << baseline;
                EXPECT_LT(p.descender(), 0) << width << "x" << height << " " << baseline;
                EXPECT_EQ(p.ascender() - p.descender(), p.unit * height);
            }
        }
        // With the two bounds below, this leaves little choice on tall grids: at height 256 the
        // unit must lie between 3.125 and 5.27 and be even, so it is 4 and the grid is 1024 font
        // units high.
        EXPECT_EQ(narrow.unit % 2, 0);
        EXPECT_GE(narrow.unit * height, 800) << height;
        EXPECT_LE(narrow.unit * height, 1350) << height;
    }
}

// --spacing and --pen hold across their documented ranges, 0..256 grid units
// and up to 256, on every grid from 1 to 256: the font units shrink where
// OpenType's coordinates and advances need it, and the export comes back.
TEST(KitExport, EverySpacingAndPenOfTheirRangesFits) {
    TempDir dir;
    std::vector<std::string> fonts;
    for (const char* name : {"futural", "timesr", "shapes-linear", "shapes-cubic"}) {
        fonts.push_back(EXAMPLES + name + ".tfn");
    }
    // Smallest, odd and largest grid, each with a linear and a cubic font: six generated fonts
    // join the four examples. The generator is seeded with the grid's size, so a failure comes
    // back on the next run.
    for (const int grid : {1, 7, 256}) {
        for (const tarven::FontType type : {tarven::LINEAR_OUTLINE, tarven::CUBIC_OUTLINE}) {
            core_test::Random random(static_cast<std::uint32_t>(grid));
            kit::OutlineFont font;
            font.type = type;
            font.first_code = 65;
            font.last_code = 70;
            font.width = static_cast<std::int16_t>(grid);
            font.height = static_cast<std::int16_t>(grid);
            // Six glyphs for the codes 65 to 70; the count must stay last_code - first_code + 1
            // when either end is changed.
            for (int k = 0; k < 6; ++k) {
                font.glyphs.push_back(
                    type == tarven::LINEAR_OUTLINE
                        ? core_test::random_linear_glyph(random, grid, grid)
                        : core_test::random_cubic_glyph(random, grid, grid, false));
            }
            // Grid and type are both in the name, so no generated font overwrites another before
            // the loop below reads them all.
            fonts.push_back(dir.file("grid" + std::to_string(grid) + "-" +
                                     std::to_string(static_cast<int>(type)) + ".tfn"));
            write_file(fonts.back(), kit::write_outline_font(font));
        }
    }
    for (const std::string& font : fonts) {
        // The type is read from the file again because the list holds paths alone, examples and
        // generated fonts mixed.
        const bool linear =
            kit::read_outline_font(read_file(font)).value().type == tarven::LINEAR_OUTLINE;
        for (const char* extension : {"otf", "ttf"}) {
            // TrueType curves come back as near as the grid holds them.
            if (linear || std::string(extension) == "otf") {
                check_round_trip(font, extension, {"--spacing", "256"}, dir);
            }
        }
        // The pen widens strokes, so the rest is for linear fonts.
        if (!linear) {
            continue;
        }
        // The thinnest and the widest pen, each together with the widest spacing, which is where
        // coordinates and advances grow largest. Only the exit status of export and import is
        // checked here; the bytes are compared in the round trip above.
        for (const char* pen : {"0.01", "256"}) {
            for (const char* extension : {"otf", "ttf"}) {
                const std::string out = dir.file(std::string("wide.") + extension);
                const ChildResult result =
                    kit_run({"export", "-q", font, out, "--force", "--strokes", "outline", "--pen",
                             pen, "--spacing", "256"});
                EXPECT_EQ(result.exit_status, 0) << font << " --pen " << pen << ": " << result.err;
                EXPECT_EQ(
                    kit_run({"import", "-q", out, dir.file("wide.tfn"), "--force"}).exit_status, 0)
                    << font << " --pen " << pen;
            }
        }
    }
}

// Even seeds give cubic fonts and odd ones linear fonts, twelve of each. Both kinds go through UFO
// and OpenType, in opposite order, and the second trip adds a --spacing that must not show in what
// comes back.
TEST(KitExport, RandomFontsComeBackByteForByte) {
    TempDir dir;
    for (std::uint32_t seed = 1; seed <= 24; ++seed) {
        const tarven::FontType type =
            seed % 2 == 0 ? tarven::CUBIC_OUTLINE : tarven::LINEAR_OUTLINE;
        // Multiplication and remainder bind alike from the left, so the third argument is 1 +
        // (seed * 7) % 60: seed 9 gives 63 % 60 + 1 = 4 and seed 24 gives 168 % 60 + 1 = 49. It
        // stays within 1..60 and is never 0.
        const kit::OutlineFont font = core_test::random_font(type, seed, 1 + seed * 7 % 60, true);
        const std::string path = dir.file("random.tfn");
        write_file(path, kit::write_outline_font(font));
        SCOPED_TRACE("seed " + std::to_string(seed));
        // Any code, negative ones too, through the private use planes.
        check_round_trip(path, type == tarven::CUBIC_OUTLINE ? "otf" : "ufo",
                         {"--codepage", "none"}, dir);
        std::filesystem::remove_all(dir.file("exported.ufo"));
        // Linear fonts through OpenType as out-and-back or open strokes.
        std::vector<std::string> options{"--codepage", "none", "--spacing",
                                         std::to_string(seed % 5)};
        // Linear fonts have odd seeds, whose remainder by 4 is 1 or 3, so they take turns: seeds
        // 1, 5, 9 go out and back, seeds 3, 7, 11 as open paths. Cubic fonts go to UFO here and
        // get no --strokes, which UFO does not take.
        if (type == tarven::LINEAR_OUTLINE) {
            options.insert(options.end(), {"--strokes", seed % 4 == 1 ? "single" : "open"});
        }
        check_round_trip(path, type == tarven::CUBIC_OUTLINE ? "ufo" : "otf", options, dir);
        std::filesystem::remove_all(dir.file("exported.ufo"));
    }
}

// The file of `font` with `gap` bytes between its pointer table and its
// first glyph and `trailer` behind its last.
Bytes with_gap_and_trailer(const kit::OutlineFont& font, const Bytes& gap, const Bytes& trailer) {
    Bytes file = kit::write_outline_font(font);
    // The pointer table has one entry more than there are glyphs and starts behind a head of 12
    // bytes. A font of 6 glyphs has 7 entries, so its tables end at 12 + 4 * 7 = 40, where the gap
    // goes in.
    const std::size_t entries = font.glyphs.size() + 1;
    const std::size_t tables = 12 + 4 * entries;
    for (std::size_t i = 0; i < entries; ++i) {
        std::uint32_t pointer = 0;
        // Pointers are stored lowest byte first, so reading starts at the highest: 2C 01 00 00
        // becomes 0x12C, which is 300.
        for (int b = 3; b >= 0; --b) {
            pointer = pointer << 8 | file[12 + 4 * i + static_cast<std::size_t>(b)];
        }
        // The gap pushes the glyphs back by its size, so each pointer, the extra last one too,
        // must grow by as much or it would lead into the gap: 300 with a gap of 3 bytes becomes
        // 303 and is stored as 2F 01 00 00. The trailer lies behind the glyphs and moves nothing.
        pointer += static_cast<std::uint32_t>(gap.size());
        for (int b = 0; b < 4; ++b) {
            file[12 + 4 * i + static_cast<std::size_t>(b)] =
                static_cast<std::uint8_t>(pointer >> 8 * b);
        }
    }
    file.insert(file.begin() + static_cast<std::ptrdiff_t>(tables), gap.begin(), gap.end());
    file.insert(file.end(), trailer.begin(), trailer.end());
    return file;
}

// Every font comes back byte for byte through every format that import
// reads, in both stroke forms: the examples, seeded random fonts (MARK codes,
// bytes behind glyphs' ends, empty slots, curves that TrueType approximates)
// and files with gaps and trailers.
TEST(KitExport, EveryFontComesBackByteForByteThroughEveryFormat) {
    TempDir dir;
    std::vector<std::string> fonts;
    for (const char* name : {"futural", "timesr", "scripts", "shapes-linear", "shapes-cubic"}) {
        fonts.push_back(EXAMPLES + name + ".tfn");
    }
    // Five cubic and five linear fonts. The seeds 101 to 110 do not meet the 1 to 24 of
    // RandomFontsComeBackByteForByte, and the third argument grows from 14 to 95.
    for (std::uint32_t seed = 1; seed <= 10; ++seed) {
        const tarven::FontType type =
            seed % 2 == 0 ? tarven::CUBIC_OUTLINE : tarven::LINEAR_OUTLINE;
        const std::string random = dir.file("random-" + std::to_string(seed) + ".tfn");
        write_file(random, kit::write_outline_font(
                               core_test::random_font(type, seed + 100, 5 + seed * 9, true)));
        fonts.push_back(random);
    }
    const kit::OutlineFont futural =
        kit::read_outline_font(read_file(EXAMPLES + "futural.tfn")).value();
    // A gap alone, a trailer alone and both at once. The last file uses zero bytes, which must
    // come back in their number like any others and not be taken for padding.
    write_file(dir.file("gap.tfn"), with_gap_and_trailer(futural, {1, 2, 3}, {}));
    write_file(dir.file("trailer.tfn"), with_gap_and_trailer(futural, {}, {9, 8}));
    write_file(dir.file("both.tfn"), with_gap_and_trailer(futural, {0}, {0, 0, 7}));
    for (const char* name : {"gap", "trailer", "both"}) {
        fonts.push_back(dir.file(std::string(name) + ".tfn"));
    }
    // A packed font comes back as the outline font that unpack makes of it.
    std::vector<std::pair<std::string, std::string>> packed;
    // These indices rest on the order in which the list was filled: 0 is futural, 5 the first
    // random font, which is linear, and 6 the second, which is cubic. An example added above would
    // shift the last two.
    for (const std::string& source : {fonts[0], fonts[5], fonts[6]}) {
        const std::string name = std::filesystem::path(source).stem().string();
        const std::string pft = dir.file(name + ".pft");
        const std::string unpacked = dir.file(name + ".unpacked");
        ASSERT_EQ(run_program({TARVEN_BINARY, source, pft}).exit_status, 0) << source;
        ASSERT_EQ(kit_run({"unpack", pft, unpacked}).exit_status, 0) << source;
        packed.emplace_back(pft, unpacked);
    }
    // OpenType and TrueType are tried in every build; WOFF2 and UFO join where the build can
    // import them, so a build without them passes with fewer formats.
    std::vector<std::string> formats{"otf", "ttf"};
    if (kit::woff2_import_available()) {
        formats.push_back("woff2");
    }
    if (kit::ufo_import_available()) {
        formats.push_back("ufo");
    }
    std::string why_not;
    // Asked once, of OpenType, and the answer then decides for ttf and woff2 as well. Where the
    // outline form is not available its trips are left out rather than failed.
    const bool outlines =
        kit::export_available(kit::ExportFormat::OPENTYPE, kit::StrokeForm::OUTLINE, why_not);
    for (const std::string& font : fonts) {
        const bool linear =
            kit::read_outline_font(read_file(font)).value().type == tarven::LINEAR_OUTLINE;
        for (const std::string& format : formats) {
            // UFO keeps strokes as they are, and takes no --strokes.
            check_round_trip(font, format,
                             format == "ufo" ? std::vector<std::string>{"--codepage", "none"}
                                             : std::vector<std::string>{"--codepage", "none",
                                                                        "--strokes", "single"},
                             dir);
            // The widened form has a meaning for strokes alone, so cubic fonts make one trip for
            // each format and linear ones a second through ttf, otf and woff2.
            if (linear && outlines && format != "ufo") {
                check_round_trip(font, format, {"--codepage", "none", "--strokes", "outline"}, dir);
            }
        }
    }
    // No --strokes is given, so packed fonts are tested in the default stroke form of each format,
    // against the file that unpack wrote.
    for (const auto& [pft, unpacked] : packed) {
        for (const std::string& format : formats) {
            check_round_trip(pft, format, {"--codepage", "none"}, dir, unpacked);
        }
    }
}

// A table Trvn cut anywhere in what it carries beside the glyph records is
// refused; cut right behind them it reads as an export that carries nothing
// more.
TEST(KitExport, ATableTrvnCutShortIsRefused) {
    TempDir dir;
    const std::string font = dir.file("gap.tfn");
    kit::OutlineFont shapes =
        kit::read_outline_font(read_file(EXAMPLES + "shapes-cubic.tfn")).value();
    // A gap of two bytes and a trailer of one make sure that the table carries something behind
    // its glyph records; without that there would be nothing to cut.
    write_file(font, with_gap_and_trailer(shapes, {5, 6}, {7}));
    ASSERT_EQ(kit_run({"export", font, dir.file("s.otf")}).exit_status, 0);
    Bytes otf = read_file(dir.file("s.otf"));
    // OpenType stores numbers highest byte first, unlike the font files built above. The top byte
    // is cast before its shift because it would otherwise be promoted to a signed int, which 24
    // places can overflow.
    const auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(otf[at]) << 24 | otf[at + 1] << 16 | otf[at + 2] << 8 |
               otf[at + 3];
    };
    // The table directory starts at byte 12 with records of 16 bytes, their number in bytes 4 and
    // 5. A record holds tag, checksum, offset and length, so the length is at 12 within it. No
    // record can start at 0, which therefore stands for not found.
    std::size_t record = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(otf[4] << 8 | otf[5]); ++i) {
        if (u32(12 + 16 * i) == kit::OWN_TABLE_TAG) {
            record = 12 + 16 * i;
        }
    }
    ASSERT_NE(record, 0u);
    const std::uint32_t full = u32(record + 12);
    const std::uint32_t records =
        kit::OWN_TABLE_HEAD_SIZE +
        kit::OWN_GLYPH_SIZE * static_cast<std::uint32_t>(shapes.glyphs.size());
    // Without this the loop could run over a single length, or none, and pass without having cut
    // anything.
    ASSERT_GT(full, records);
    // Only the length in the directory changes; the table's bytes and its checksum stay as
    // exported. Each length between the two ends must fail, as it stops inside the carried fields.
    // The full length comes last and restores the original directory entry.
    for (std::uint32_t length = records; length <= full; ++length) {
        for (int b = 0; b < 4; ++b) {
            otf[record + 12 + static_cast<std::size_t>(b)] =
                static_cast<std::uint8_t>(length >> (24 - 8 * b));
        }
        const kit::Result<kit::Imported> back = kit::import_font(otf, kit::ImportOptions{});
        EXPECT_EQ(back.ok(), length == records || length == full) << length;
        // Only the uncut table can give back gap and trailer, so the bytes are compared for it
        // alone; at the shortest length it is enough that the import succeeds.
        if (length == full) {
            ASSERT_TRUE(back.ok());
            EXPECT_EQ(back.value().file, read_file(font));
        }
    }
}

// The same font is exported once from its outline file and once from its packed file, and the
// results must not differ in a byte. Both get the same --family, which takes the name out of the
// comparison.
TEST(KitExport, PackedFontsExportAsTheirOutlineFonts) {
    TempDir dir;
    const std::string packed = dir.file("futural.pft");
    ASSERT_EQ(run_program({TARVEN_BINARY, EXAMPLES + "futural.tfn", packed}).exit_status, 0);
    for (const char* extension : {"svg", "otf"}) {
        const std::string from_outline = dir.file(std::string("outline.") + extension);
        const std::string from_packed = dir.file(std::string("packed.") + extension);
        ASSERT_EQ(kit_run({"export", EXAMPLES + "futural.tfn", from_outline, "--family", "F"})
                      .exit_status,
                  0);
        ASSERT_EQ(kit_run({"export", packed, from_packed, "--family", "F"}).exit_status, 0);
        EXPECT_EQ(read_file(from_outline), read_file(from_packed)) << extension;
    }
}

TEST(KitExport, WarnsGlyphByGlyphOfWhatAFormatCannotHold) {
    TempDir dir;
    for (const char* extension : {"svg", "ufo", "otf", "ttf", "woff2"}) {
        const ChildResult out = kit_run(
            {"export", EXAMPLES + "shapes-cubic.tfn", dir.file(std::string("s.") + extension)});
        ASSERT_EQ(out.exit_status, 0) << out.err;
        // Both searches must end at the same place, so the first warning printed has to be this
        // one. If there were no warning at all both would give npos and agree; the check for one
        // line below catches that, as it fails on empty text.
        EXPECT_EQ(out.err.find("warning: " + EXAMPLES +
                               "shapes-cubic.tfn: code 69: 1 MARK code "
                               "left out"),
                  out.err.find("warning: "))
            << out.err;
        EXPECT_TRUE(one_line(out.err)) << extension << ": " << out.err;
        EXPECT_TRUE(one_line(out.out)) << out.out;
    }
    // Strokes of one point draw nothing out and back, nor as open paths;
    // either form says once what it is for and what renderers show of it.
    for (const char* strokes : {"single", "open"}) {
        const ChildResult dots = kit_run({"export", EXAMPLES + "shapes-linear.tfn",
                                          dir.file("dots.otf"), "--force", "--strokes", strokes});
        EXPECT_NE(dots.err.find("code 70: 3 polylines of one point"), std::string::npos)
            << dots.err;
        // The note must be there once and not once for each glyph, hence the second search from
        // just behind the first hit. The word "renderers" must then come before the next newline,
        // which puts it in the same line.
        const std::string note = std::string("--strokes ") + strokes + ": ";
        const std::size_t at = dots.err.find(note);
        ASSERT_NE(at, std::string::npos) << dots.err;
        EXPECT_EQ(dots.err.find(note, at + 1), std::string::npos) << dots.err;
        EXPECT_NE(dots.err.find("renderers", at), std::string::npos) << dots.err;
        EXPECT_LT(dots.err.find("renderers", at), dots.err.find('\n', at)) << dots.err;
    }
    // The default widens them, with nothing to say; so do SVG and UFO, which
    // keep strokes as they are.
    for (const char* extension : {"otf", "ttf", "woff2", "svg"}) {
        const ChildResult round = kit_run({"export", EXAMPLES + "shapes-linear.tfn",
                                           dir.file(std::string("round.") + extension)});
        EXPECT_EQ(round.err, "") << extension;
    }
}

// A warning that every glyph gives is one line, naming the first few codes;
// --verbose gives every line.
TEST(KitExport, ManyGlyphsOfOneWarningAreOneLine) {
    TempDir dir;
    kit::OutlineFont font;
    font.type = tarven::CUBIC_OUTLINE;
    font.first_code = 32;
    font.last_code = 71;
    font.width = 8;
    font.height = 8;
    // Forty equal glyphs, one for each code from 32 to 71, each with a single MARK code, so that
    // all of them give the same warning.
    for (int code = 32; code <= 71; ++code) {
        font.glyphs.push_back(
            {tarven::MOVE_TO, 1, 0, 1, 0, 1, 2, 0, 2, 0, tarven::MARK, tarven::END_GLYPH});
    }
    write_file(dir.file("marks.tfn"), kit::write_outline_font(font));
    for (const char* extension : {"svg", "otf"}) {
        const std::string out = dir.file(std::string("marks.") + extension);
        const ChildResult brief = kit_run({"export", dir.file("marks.tfn"), out});
        ASSERT_EQ(brief.exit_status, 0) << brief.err;
        EXPECT_TRUE(one_line(brief.err)) << brief.err;
        EXPECT_NE(brief.err.find(": code 32: 1 MARK code"), std::string::npos) << brief.err;
        // The line names code 32 in full, so 39 of the 40 glyphs remain, and the next five codes
        // are listed before the dots.
        EXPECT_NE(brief.err.find("; likewise 39 more glyphs, codes 33, 34, 35, 36, 37, ... "
                                 "(--verbose lists each)\n"),
                  std::string::npos)
            << brief.err;
        // The output is there from the brief run, so --force is needed. Nothing is gathered now:
        // 40 glyphs give 40 lines, the last code among them.
        const ChildResult verbose =
            kit_run({"export", dir.file("marks.tfn"), out, "--force", "--verbose"});
        ASSERT_EQ(verbose.exit_status, 0) << verbose.err;
        EXPECT_EQ(std::count(verbose.err.begin(), verbose.err.end(), '\n'), 40) << verbose.err;
        EXPECT_NE(verbose.err.find(": code 71: 1 MARK code"), std::string::npos) << verbose.err;
    }
}

// Sets up damaged, unsuitable and already present files, then runs commands that must each fail
// with one line on stderr, nothing on stdout and no new entry in the folder. Status 1 stands for
// files that cannot be used or written, 2 for a command line that is wrong in itself.
TEST(KitExport, BadInputIsOneLineAndLeavesNothing) {
    TempDir dir;
    const std::string font = dir.file("font.tfn");
    write_file(font, read_file(EXAMPLES + "futural.tfn"));
    Bytes damaged = read_file(font);
    damaged.resize(200); // inside the glyphs
    write_file(dir.file("damaged.tfn"), damaged);
    kit::OutlineFont bad_code =
        kit::read_outline_font(read_file(EXAMPLES + "shapes-cubic.tfn")).value();
    // MOVE_TO is byte 0 and its coordinates are bytes 1 to 4, so the unknown code 2 is byte 5. The
    // font starts at code 65, which makes glyph 2 code 67; the message expected below names all
    // three.
    bad_code.glyphs[2] = {tarven::MOVE_TO, 1, 0, 1, 0, 0x02, tarven::END_GLYPH};
    write_file(dir.file("bad-code.tfn"), kit::write_outline_font(bad_code));
    kit::OutlineFont high = kit::read_outline_font(read_file(font)).value();
    high.first_code = 300;
    // Both ends move together, so that the range still holds as many codes as there are glyphs and
    // the file is refused for its codes alone.
    high.last_code = static_cast<std::int16_t>(300 + high.glyphs.size() - 1);
    write_file(dir.file("high.tfn"), kit::write_outline_font(high));
    write_file(dir.file("taken.svg"), Bytes{'x'});
    std::filesystem::create_directory(dir.file("taken.ufo"));
    write_file(dir.file("taken.ufo/metainfo.plist"), Bytes{'x'});
    // Taken after the setup and before the first command. A file that the setup adds later would
    // make each case below fail.
    const std::vector<std::string> before = dir.entries();

    // The arguments without the program's path, the exit status, and a part of the message that
    // must appear in stderr.
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string says;
    };
    const Case cases[] = {
        {{"export", dir.file("damaged.tfn"), dir.file("out.otf")}, 1, "damaged.tfn: "},
        {{"export", dir.file("bad-code.tfn"), dir.file("out.ufo")},
         1,
         "glyph 2 (code 67): byte 5: unknown drawing code 2"},
        {{"export", EXAMPLES + "shapes-new.tfn", dir.file("out.svg")},
         1,
         "a CUBIC_OUTLINE_NEW font cannot be exported"},
        {{"export", dir.file("high.tfn"), dir.file("out.ttf"), "--codepage", "cp437"},
         1,
         "code 300 stands for no character in the code page cp437"},
        {{"export", font, dir.file("taken.svg")}, 1, "taken.svg: already exists"},
        {{"export", font, dir.file("taken.ufo")}, 1, "taken.ufo: already exists"},
        {{"export", dir.file("missing.tfn"), dir.file("out.svg")}, 1, "missing.tfn: cannot open"},
        {{"export", font, dir.file("out.woff")}, 2, "ends in none of them"},
        {{"export", font, dir.file("out.svg"), "--strokes", "single"},
         2,
         "--strokes single is for OpenType"},
        {{"export", font, dir.file("out.otf"), "--strokes", "single", "--pen", "2"},
         2,
         "--pen is the width"},
        {{"export", font, dir.file("out.svg"), "--pen", "2"}, 2, "--pen is the width"},
        {{"export", font, dir.file("out.otf"), "--strokes", "closed"},
         2,
         "--strokes is outline, single or open"},
        {{"export", font, dir.file("out.otf"), "--tolerance", "0.5"}, 2, "--tolerance sets"},
        {{"export", font, dir.file("out.ttf"), "--tolerance", "0.01"}, 2, "0.0625 to 16"},
        {{"export", font, dir.file("out.ttf"), "--codepage", "ebcdic"}, 2, "--codepage is"},
        {{"export", font}, 2, "needs FONT and OUT"},
    };
    for (const Case& c : cases) {
        const ChildResult result = kit_run(c.arguments);
        EXPECT_EQ(result.exit_status, c.status) << c.says << ": " << result.err;
        EXPECT_TRUE(one_line(result.err)) << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(dir.entries(), before) << c.says;
    }
    // The list of entries shows names alone, so this is what tells that the refused export did not
    // write over the file.
    EXPECT_EQ(read_file(dir.file("taken.svg")), Bytes{'x'});
}

// Replaces an exported UFO by that of another font, then tries --force on a folder and a file that
// are no UFO, which must both survive.
TEST(KitExport, ForceSwapsAUfoFolderInWhole) {
    TempDir dir;
    const std::string out = dir.file("font.ufo");
    ASSERT_EQ(kit_run({"export", EXAMPLES + "shapes-cubic.tfn", out}).exit_status, 0);
    write_file(out + "/glyphs/extra.glif", Bytes{'x'}); // of the old font only
    const ChildResult again = kit_run({"export", EXAMPLES + "futural.tfn", out, "--force"});
    ASSERT_EQ(again.exit_status, 0) << again.err;
    EXPECT_FALSE(file_exists(out + "/glyphs/extra.glif"));
    EXPECT_TRUE(file_exists(out + "/glyphs/uni007E.glif"));
    // Compared before anything is imported into the same folder, since back.tfn would be an entry
    // too. A temporary or backup folder left beside the new one would show here.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"font.ufo"}); // nothing of the old one left
    const ChildResult back = kit_run({"import", out, dir.file("back.tfn")});
    ASSERT_EQ(back.exit_status, 0) << back.err;
    EXPECT_EQ(read_file(dir.file("back.tfn")), read_file(EXAMPLES + "futural.tfn"));

    // A folder of another kind is kept, and so is a file of the name.
    std::filesystem::create_directory(dir.file("photos.ufo"));
    // Nothing in this folder marks it as a UFO. The extension in its name is not enough for
    // --force to replace it, or a mistyped path could cost a user a whole folder.
    write_file(dir.file("photos.ufo/cat.jpg"), Bytes{'c'});
    const ChildResult other =
        kit_run({"export", EXAMPLES + "futural.tfn", dir.file("photos.ufo"), "--force"});
    EXPECT_EQ(other.exit_status, 1);
    EXPECT_NE(other.err.find("is a folder of another kind"), std::string::npos) << other.err;
    EXPECT_TRUE(file_exists(dir.file("photos.ufo/cat.jpg")));
    write_file(dir.file("file.ufo"), Bytes{'f'});
    EXPECT_EQ(
        kit_run({"export", EXAMPLES + "futural.tfn", dir.file("file.ufo"), "--force"}).exit_status,
        1);
    EXPECT_EQ(read_file(dir.file("file.ufo")), Bytes{'f'});
}

// Every file of a UFO is a regular file inside the folder, read with a bound,
// its numbers in range: anything else is one line naming the file, at once,
// and writes nothing. Each case changes one file of a fresh export.
TEST(KitExport, UfoImportRefusesFilesNoExportWrites) {
    TempDir dir;
    const std::string good = dir.file("good.ufo");
    ASSERT_EQ(kit_run({"export", "-q", EXAMPLES + "futural.tfn", good}).exit_status, 0);
    const std::string glyph = "glyphs/uni0023.glif"; // '#'
    // Changes the first match in a file and writes it back. The ASSERT guards against a pattern
    // that no longer matches what export writes: the case would otherwise import an unchanged UFO.
    // It leaves the lambda only, so the case runs on and fails below as well.
    auto replace_in = [](const std::string& path, const std::string& pattern,
                         const std::string& by) {
        const Bytes bytes = read_file(path);
        const std::string text(bytes.begin(), bytes.end());
        const std::string changed = std::regex_replace(text, std::regex(pattern), by,
                                                       std::regex_constants::format_first_only);
        ASSERT_NE(changed, text) << pattern;
        write_file(path, Bytes(changed.begin(), changed.end()));
    };
    // `change` gets the path of a fresh copy and may do with it what it likes; `message` is the
    // part of the error line that must name the file or field at fault.
    struct Case {
        const char* name;
        std::function<void(const std::string& ufo)> change;
        std::string message;
    };
    const std::vector<Case> cases{
        {"a FIFO for lib.plist",
         [](const std::string& ufo) {
             // The file has to go first, as mkfifo fails on a name that exists. Opening a FIFO for
             // reading waits until a writer comes, and here none does.
             std::filesystem::remove(ufo + "/lib.plist");
             ASSERT_EQ(mkfifo((ufo + "/lib.plist").c_str(), 0600), 0);
         },
         "lib.plist: not a regular file"},
        {"a link to a FIFO inside the folder for a glyph",
         [&](const std::string& ufo) {
             ASSERT_EQ(mkfifo((ufo + "/glyphs/pipe").c_str(), 0600), 0);
             std::filesystem::remove(ufo + "/" + glyph);
             // The target is relative and so resolves within glyphs/. The link does not leave the
             // folder, which means that only the kind of what it leads to can get it refused.
             std::filesystem::create_symlink("pipe", ufo + "/" + glyph);
         },
         glyph + ": not a regular file"},
        {"a link out of the folder",
         [&](const std::string& ufo) {
             // The glyph is moved, not damaged: the link leads to a regular file with valid
             // content, so its place outside the folder is the one thing wrong. Clearing the copy
             // for the next case removes the link and not its target.
             std::filesystem::rename(ufo + "/" + glyph, dir.file("outside.glif"));
             std::filesystem::create_symlink(dir.file("outside.glif"), ufo + "/" + glyph);
         },
         glyph + ": a link that leads out of the folder"},
        {"a glyph file of 20 MB",
         [&](const std::string& ufo) {
             Bytes bytes = read_file(ufo + "/" + glyph);
             // Adds 20971520 spaces behind the content, where XML allows white space, so that the
             // length alone breaks the rule.
             bytes.resize(bytes.size() + (20u << 20), ' ');
             write_file(ufo + "/" + glyph, bytes);
         },
         glyph + ": longer than 2 MiB"},
        {"a coordinate past any number",
         [&](const std::string& ufo) {
             // Twenty nines are more than 64 bits hold, so this tests the parsing of a number,
             // while the case after it tests the range.
             replace_in(ufo + "/" + glyph, " x=\"[-0-9]+\"", " x=\"99999999999999999999\"");
         },
         glyph + ": a point's x '99999999999999999999' is no whole number in"},
        {"a coordinate past the grid's units",
         [&](const std::string& ufo) {
             // The lowest 32-bit integer can be parsed, but no grid reaches it; it must be refused
             // before any arithmetic such as a change of sign, which it would overflow.
             replace_in(ufo + "/" + glyph, " y=\"[-0-9]+\"", " y=\"-2147483648\"");
         },
         glyph + ": a point's y '-2147483648' is no whole number in"},
        {"a code past any number",
         [&](const std::string& ufo) {
             // 35 is 0x23, the code of the glyph in uni0023.glif.
             replace_in(ufo + "/" + glyph, "<integer>35</integer>",
                        "<integer>99999999999999999999</integer>");
         },
         "org.tarven.kit.code: '99999999999999999999' is no whole number in -32768..32767"},
        {"a grid width past any number",
         [&](const std::string& ufo) {
             // The group is written $01 and not $1 because digits follow: $19 would be read as
             // group 19. The new value, 9223372036854775808, is one more than a signed 64-bit
             // integer holds.
             replace_in(ufo + "/lib.plist", "(gridWidth</key>\\s*<integer>)[0-9]+",
                        "$019223372036854775808");
         },
         "lib.plist: org.tarven.kit.gridWidth: '9223372036854775808' is no whole number in 1..256"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new copy of the good export, so the changes do not add up and
        // `good` stays whole for the import at the end.
        const std::string ufo = dir.file("changed.ufo");
        std::filesystem::remove_all(ufo);
        std::filesystem::copy(good, ufo, std::filesystem::copy_options::recursive);
        c.change(ufo);
        // A reader that waits on a FIFO is ended, and fails the case.
        const ChildResult result =
            run_program({"timeout", "20", KIT, "import", ufo, dir.file("back.tfn")});
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_TRUE(one_line(result.err)) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_FALSE(file_exists(dir.file("back.tfn")));
        // Should a case wrongly write a file, it is removed, so that the cases after it are judged
        // on their own and the last import, which has no --force, finds the name free.
        std::filesystem::remove(dir.file("back.tfn"));
    }
    // The export itself still comes back.
    EXPECT_EQ(kit_run({"import", "-q", good, dir.file("back.tfn")}).exit_status, 0);
}

// An export carries the grid it was made from, so a --grid given on import is refused rather than
// ignored, and no file is written. The second part hands import a folder that is no UFO, which
// must end in one line too.
TEST(KitExport, ImportOfAnExportKeepsItsOwnGridAndCodes) {
    TempDir dir;
    ASSERT_EQ(kit_run({"export", EXAMPLES + "futural.tfn", dir.file("f.otf")}).exit_status, 0);
    const ChildResult grid =
        kit_run({"import", dir.file("f.otf"), dir.file("f.tfn"), "--grid", "64"});
    EXPECT_EQ(grid.exit_status, 1);
    EXPECT_NE(grid.err.find("--grid cannot change them"), std::string::npos) << grid.err;
    EXPECT_FALSE(file_exists(dir.file("f.tfn")));
    const ChildResult ufo = kit_run({"import", EXAMPLES, dir.file("f.tfn")});
    EXPECT_EQ(ufo.exit_status, 1);
    EXPECT_TRUE(one_line(ufo.err)) << ufo.err;
}

#ifdef TARVEN_KIT_FREETYPE
// FreeType loads every glyph of every export, and the character map leads
// each code's character to its glyph.
TEST(KitExport, FreeTypeLoadsEveryGlyph) {
    TempDir dir;
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    for (const char* name : {"futural", "shapes-linear", "shapes-cubic"}) {
        const kit::OutlineFont source =
            kit::read_outline_font(read_file(EXAMPLES + name + ".tfn")).value();
        // The first word is the extension and the rest are options for export. Ways with options
        // are about strokes and are left out for the cubic font.
        for (const std::vector<std::string>& way :
             std::vector<std::vector<std::string>>{{"otf"},
                                                   {"ttf"},
                                                   {"woff2"},
                                                   {"otf", "--strokes", "single"},
                                                   {"ttf", "--strokes", "single"},
                                                   {"otf", "--strokes", "open"},
                                                   {"ttf", "--strokes", "open"}}) {
            if (way.size() > 1 && source.type != tarven::LINEAR_OUTLINE) {
                continue;
            }
            const std::string out = dir.file(std::string(name) + "." + way[0]);
            std::vector<std::string> arguments{"export", EXAMPLES + name + ".tfn", out, "--force"};
            arguments.insert(arguments.end(), way.begin() + 1, way.end());
            ASSERT_EQ(kit_run(arguments).exit_status, 0);
            const Bytes bytes = read_file(out);
            FT_Face face = nullptr;
            // FreeType does not copy the buffer, so `bytes` must outlive the face; both belong to
            // one turn of the loop and the face is released at its end.
            ASSERT_EQ(FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()),
                                         0, &face),
                      0)
                << out;
            // One glyph more than the source has: index 0 is the glyph for missing characters, so
            // source glyph k is found at k + 1. In shapes-cubic, which starts at code 65, code 67
            // has k = 2 and must map to index 3.
            EXPECT_EQ(face->num_glyphs, static_cast<FT_Long>(source.glyphs.size() + 1)) << out;
            for (FT_Long g = 0; g < face->num_glyphs; ++g) {
                // FT_LOAD_NO_SCALE loads the outline in font units, so no size has to be set on
                // the face first.
                EXPECT_EQ(FT_Load_Glyph(face, static_cast<FT_UInt>(g), FT_LOAD_NO_SCALE), 0)
                    << out << " glyph " << g;
            }
            for (std::size_t k = 0; k < source.glyphs.size(); ++k) {
                EXPECT_EQ(FT_Get_Char_Index(face, static_cast<FT_ULong>(source.first_code + k)),
                          k + 1)
                    << out;
            }
            FT_Done_Face(face);
        }
    }
    FT_Done_FreeType(library);
}
#endif

} // namespace
