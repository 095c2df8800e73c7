// tarven-kit export through the program: round trips through import byte for
// byte, FreeType loading every glyph of the OpenType, TrueType and WOFF2
// exports, the warnings, bad input (one line, nothing left) and a UFO folder
// swapped in whole. The validators of each format run in
// export_validators.py.
#include "core_support.h"
#include "library.h"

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

const std::string KIT = TARVEN_KIT_BINARY;
const std::string EXAMPLES = std::string(TARVEN_SOURCE_DIR) + "/examples/";

bool one_line(const std::string& text) {
    return !text.empty() && text.find('\n') == text.size() - 1;
}

ChildResult kit_run(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{KIT};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_program(argv);
}

// The glyph as export's documented changes leave it (README, "What each
// format holds"): MARK codes left out, a MOVE_TO (0, 0) before a line or
// curve that comes first, nothing behind the glyph's end.
Bytes as_exported(tarven::FontType type, const Bytes& glyph) {
    if (glyph.empty()) {
        return glyph;
    }
    if (type == tarven::LINEAR_OUTLINE) {
        std::size_t at = 0;
        while (at + 2 <= glyph.size()) {
            const auto count = static_cast<std::int16_t>(glyph[at] | glyph[at + 1] << 8);
            at += 2;
            if (count <= 0) {
                break;
            }
            at += 2 * static_cast<std::size_t>(count);
        }
        return Bytes(glyph.begin(), glyph.begin() + static_cast<std::ptrdiff_t>(at));
    }
    Bytes out;
    bool moved = false;
    std::size_t at = 0;
    while (at < glyph.size()) {
        const std::uint8_t code = glyph[at++];
        if (code == tarven::END_GLYPH) {
            break;
        }
        const int points = code == tarven::MARK ? 0 : code == tarven::MOVE_TO ? 1 : code;
        if (code == tarven::MARK) {
            continue;
        }
        if (code != tarven::MOVE_TO && !moved) {
            out.insert(out.end(), {tarven::MOVE_TO, 0, 0, 0, 0});
        }
        moved = true;
        out.push_back(code);
        out.insert(out.end(), glyph.begin() + static_cast<std::ptrdiff_t>(at),
                   glyph.begin() + static_cast<std::ptrdiff_t>(at + 4 * points));
        at += 4 * static_cast<std::size_t>(points);
    }
    out.push_back(tarven::END_GLYPH);
    return out;
}

// Exports `font` as `extension`, imports it back and compares every glyph
// with the source after the documented changes.
void check_round_trip(const std::string& font, const std::string& extension,
                      const std::vector<std::string>& options, const TempDir& dir) {
    const std::string exported = dir.file("exported." + extension);
    const std::string back = dir.file("back.tfn");
    std::vector<std::string> arguments{"export", font, exported, "--force"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const ChildResult out = kit_run(arguments);
    ASSERT_EQ(out.exit_status, 0) << font << ": " << out.err;
    const ChildResult in = kit_run({"import", exported, back, "--force"});
    ASSERT_EQ(in.exit_status, 0) << font << ": " << in.err;
    const kit::OutlineFont source = kit::read_outline_font(read_file(font)).value();
    kit::OutlineFont expected = source;
    for (Bytes& glyph : expected.glyphs) {
        glyph = as_exported(source.type, glyph);
    }
    EXPECT_EQ(read_file(back), kit::write_outline_font(expected))
        << font << " through " << extension;
}

TEST(KitExport, ExamplesComeBackThroughOpenTypeUfoAndTrueTypeStrokes) {
    TempDir dir;
    for (const char* name : {"futural", "timesr", "scripts", "shapes-linear", "shapes-cubic"}) {
        const std::string font = EXAMPLES + name + ".tfn";
        check_round_trip(font, "otf", {}, dir);
        std::filesystem::remove_all(dir.file("exported.ufo"));
        check_round_trip(font, "ufo", {}, dir);
        if (std::string(name) != "shapes-cubic") {
            check_round_trip(font, "ttf", {}, dir); // strokes: every point on the curve
        }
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
    for (const int grid : {1, 7, 256}) {
        for (const tarven::FontType type : {tarven::LINEAR_OUTLINE, tarven::CUBIC_OUTLINE}) {
            core_test::Random random(static_cast<std::uint32_t>(grid));
            kit::OutlineFont font;
            font.type = type;
            font.first_code = 65;
            font.last_code = 70;
            font.width = static_cast<std::int16_t>(grid);
            font.height = static_cast<std::int16_t>(grid);
            for (int k = 0; k < 6; ++k) {
                font.glyphs.push_back(
                    type == tarven::LINEAR_OUTLINE
                        ? core_test::random_linear_glyph(random, grid, grid)
                        : core_test::random_cubic_glyph(random, grid, grid, false));
            }
            fonts.push_back(dir.file("grid" + std::to_string(grid) + "-" +
                                     std::to_string(static_cast<int>(type)) + ".tfn"));
            write_file(fonts.back(), kit::write_outline_font(font));
        }
    }
    for (const std::string& font : fonts) {
        const bool linear =
            kit::read_outline_font(read_file(font)).value().type == tarven::LINEAR_OUTLINE;
        for (const char* extension : {"otf", "ttf"}) {
            // TrueType curves come back as near as the grid holds them.
            if (linear || std::string(extension) == "otf") {
                check_round_trip(font, extension, {"--spacing", "256"}, dir);
            }
        }
        if (!linear) {
            continue;
        }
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

TEST(KitExport, RandomFontsComeBackByteForByte) {
    TempDir dir;
    for (std::uint32_t seed = 1; seed <= 24; ++seed) {
        const tarven::FontType type =
            seed % 2 == 0 ? tarven::CUBIC_OUTLINE : tarven::LINEAR_OUTLINE;
        const kit::OutlineFont font = core_test::random_font(type, seed, 1 + seed * 7 % 60, true);
        const std::string path = dir.file("random.tfn");
        write_file(path, kit::write_outline_font(font));
        SCOPED_TRACE("seed " + std::to_string(seed));
        // Any code, negative ones too, through the private use planes.
        check_round_trip(path, type == tarven::CUBIC_OUTLINE ? "otf" : "ufo",
                         {"--codepage", "none"}, dir);
        std::filesystem::remove_all(dir.file("exported.ufo"));
        check_round_trip(path, type == tarven::CUBIC_OUTLINE ? "ufo" : "otf",
                         {"--codepage", "none", "--spacing", std::to_string(seed % 5)}, dir);
        std::filesystem::remove_all(dir.file("exported.ufo"));
    }
}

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
        EXPECT_EQ(out.err.find("warning: " + EXAMPLES +
                               "shapes-cubic.tfn: code 69: 1 MARK code "
                               "left out"),
                  out.err.find("warning: "))
            << out.err;
        EXPECT_TRUE(one_line(out.err)) << extension << ": " << out.err;
        EXPECT_TRUE(one_line(out.out)) << out.out;
    }
    // Strokes of one point draw nothing out and back.
    const ChildResult dots =
        kit_run({"export", EXAMPLES + "shapes-linear.tfn", dir.file("dots.otf")});
    EXPECT_NE(dots.err.find("code 70: 3 polylines of one point"), std::string::npos) << dots.err;
    const ChildResult round = kit_run(
        {"export", EXAMPLES + "shapes-linear.tfn", dir.file("round.otf"), "--strokes", "outline"});
    EXPECT_EQ(round.err, "");
}

TEST(KitExport, BadInputIsOneLineAndLeavesNothing) {
    TempDir dir;
    const std::string font = dir.file("font.tfn");
    write_file(font, read_file(EXAMPLES + "futural.tfn"));
    Bytes damaged = read_file(font);
    damaged.resize(200); // inside the glyphs
    write_file(dir.file("damaged.tfn"), damaged);
    kit::OutlineFont bad_code =
        kit::read_outline_font(read_file(EXAMPLES + "shapes-cubic.tfn")).value();
    bad_code.glyphs[2] = {tarven::MOVE_TO, 1, 0, 1, 0, 0x02, tarven::END_GLYPH};
    write_file(dir.file("bad-code.tfn"), kit::write_outline_font(bad_code));
    kit::OutlineFont high = kit::read_outline_font(read_file(font)).value();
    high.first_code = 300;
    high.last_code = static_cast<std::int16_t>(300 + high.glyphs.size() - 1);
    write_file(dir.file("high.tfn"), kit::write_outline_font(high));
    write_file(dir.file("taken.svg"), Bytes{'x'});
    std::filesystem::create_directory(dir.file("taken.ufo"));
    write_file(dir.file("taken.ufo/metainfo.plist"), Bytes{'x'});
    const std::vector<std::string> before = dir.entries();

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
        {{"export", font, dir.file("out.svg"), "--strokes", "outline"}, 2, "--strokes sets"},
        {{"export", font, dir.file("out.otf"), "--pen", "2"}, 2, "--pen is the width"},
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
    EXPECT_EQ(read_file(dir.file("taken.svg")), Bytes{'x'});
}

TEST(KitExport, ForceSwapsAUfoFolderInWhole) {
    TempDir dir;
    const std::string out = dir.file("font.ufo");
    ASSERT_EQ(kit_run({"export", EXAMPLES + "shapes-cubic.tfn", out}).exit_status, 0);
    write_file(out + "/glyphs/extra.glif", Bytes{'x'}); // of the old font only
    const ChildResult again = kit_run({"export", EXAMPLES + "futural.tfn", out, "--force"});
    ASSERT_EQ(again.exit_status, 0) << again.err;
    EXPECT_FALSE(file_exists(out + "/glyphs/extra.glif"));
    EXPECT_TRUE(file_exists(out + "/glyphs/uni007E.glif"));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"font.ufo"}); // nothing of the old one left
    const ChildResult back = kit_run({"import", out, dir.file("back.tfn")});
    ASSERT_EQ(back.exit_status, 0) << back.err;
    EXPECT_EQ(read_file(dir.file("back.tfn")), read_file(EXAMPLES + "futural.tfn"));

    // A folder of another kind is kept; a file of the name is replaced.
    std::filesystem::create_directory(dir.file("photos.ufo"));
    write_file(dir.file("photos.ufo/cat.jpg"), Bytes{'c'});
    const ChildResult other =
        kit_run({"export", EXAMPLES + "futural.tfn", dir.file("photos.ufo"), "--force"});
    EXPECT_EQ(other.exit_status, 1);
    EXPECT_NE(other.err.find("is a folder of another kind"), std::string::npos) << other.err;
    EXPECT_TRUE(file_exists(dir.file("photos.ufo/cat.jpg")));
    write_file(dir.file("file.ufo"), Bytes{'f'});
    EXPECT_EQ(
        kit_run({"export", EXAMPLES + "futural.tfn", dir.file("file.ufo"), "--force"}).exit_status,
        0);
    EXPECT_TRUE(file_exists(dir.file("file.ufo/metainfo.plist")));
}

// Every file of a UFO is a regular file inside the folder, read with a bound,
// its numbers in range: anything else is one line naming the file, at once,
// and writes nothing. Each case changes one file of a fresh export.
TEST(KitExport, UfoImportRefusesFilesNoExportWrites) {
    TempDir dir;
    const std::string good = dir.file("good.ufo");
    ASSERT_EQ(kit_run({"export", "-q", EXAMPLES + "futural.tfn", good}).exit_status, 0);
    const std::string glyph = "glyphs/uni0023.glif"; // '#'
    auto replace_in = [](const std::string& path, const std::string& pattern,
                         const std::string& by) {
        const Bytes bytes = read_file(path);
        const std::string text(bytes.begin(), bytes.end());
        const std::string changed = std::regex_replace(text, std::regex(pattern), by,
                                                       std::regex_constants::format_first_only);
        ASSERT_NE(changed, text) << pattern;
        write_file(path, Bytes(changed.begin(), changed.end()));
    };
    struct Case {
        const char* name;
        std::function<void(const std::string& ufo)> change;
        std::string message;
    };
    const std::vector<Case> cases{
        {"a FIFO for lib.plist",
         [](const std::string& ufo) {
             std::filesystem::remove(ufo + "/lib.plist");
             ASSERT_EQ(mkfifo((ufo + "/lib.plist").c_str(), 0600), 0);
         },
         "lib.plist: not a regular file"},
        {"a link to a FIFO inside the folder for a glyph",
         [&](const std::string& ufo) {
             ASSERT_EQ(mkfifo((ufo + "/glyphs/pipe").c_str(), 0600), 0);
             std::filesystem::remove(ufo + "/" + glyph);
             std::filesystem::create_symlink("pipe", ufo + "/" + glyph);
         },
         glyph + ": not a regular file"},
        {"a link out of the folder",
         [&](const std::string& ufo) {
             std::filesystem::rename(ufo + "/" + glyph, dir.file("outside.glif"));
             std::filesystem::create_symlink(dir.file("outside.glif"), ufo + "/" + glyph);
         },
         glyph + ": a link that leads out of the folder"},
        {"a glyph file of 20 MB",
         [&](const std::string& ufo) {
             Bytes bytes = read_file(ufo + "/" + glyph);
             bytes.resize(bytes.size() + (20u << 20), ' ');
             write_file(ufo + "/" + glyph, bytes);
         },
         glyph + ": longer than 2 MiB"},
        {"a coordinate past any number",
         [&](const std::string& ufo) {
             replace_in(ufo + "/" + glyph, " x=\"[-0-9]+\"", " x=\"99999999999999999999\"");
         },
         glyph + ": a point's x '99999999999999999999' is no whole number in"},
        {"a coordinate past the grid's units",
         [&](const std::string& ufo) {
             replace_in(ufo + "/" + glyph, " y=\"[-0-9]+\"", " y=\"-2147483648\"");
         },
         glyph + ": a point's y '-2147483648' is no whole number in"},
        {"a code past any number",
         [&](const std::string& ufo) {
             replace_in(ufo + "/" + glyph, "<integer>35</integer>",
                        "<integer>99999999999999999999</integer>");
         },
         "org.tarven.kit.code: '99999999999999999999' is no whole number in -32768..32767"},
        {"a grid width past any number",
         [&](const std::string& ufo) {
             replace_in(ufo + "/lib.plist", "(gridWidth</key>\\s*<integer>)[0-9]+",
                        "$019223372036854775808");
         },
         "lib.plist: org.tarven.kit.gridWidth: '9223372036854775808' is no whole number in 1..256"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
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
        std::filesystem::remove(dir.file("back.tfn"));
    }
    // The export itself still comes back.
    EXPECT_EQ(kit_run({"import", "-q", good, dir.file("back.tfn")}).exit_status, 0);
}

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
        for (const std::vector<std::string>& way :
             std::vector<std::vector<std::string>>{{"otf"},
                                                   {"ttf"},
                                                   {"woff2"},
                                                   {"otf", "--strokes", "outline"},
                                                   {"ttf", "--strokes", "outline"}}) {
            if (way.size() > 1 && source.type != tarven::LINEAR_OUTLINE) {
                continue;
            }
            const std::string out = dir.file(std::string(name) + "." + way[0]);
            std::vector<std::string> arguments{"export", EXAMPLES + name + ".tfn", out, "--force"};
            arguments.insert(arguments.end(), way.begin() + 1, way.end());
            ASSERT_EQ(kit_run(arguments).exit_status, 0);
            const Bytes bytes = read_file(out);
            FT_Face face = nullptr;
            ASSERT_EQ(FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()),
                                         0, &face),
                      0)
                << out;
            EXPECT_EQ(face->num_glyphs, static_cast<FT_Long>(source.glyphs.size() + 1)) << out;
            for (FT_Long g = 0; g < face->num_glyphs; ++g) {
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
