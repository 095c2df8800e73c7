// The programs together: tarven packs, tarven-kit verifies, unpacks, and the
// unpacked font packs to the same file again. Bad files through the real
// program: one line on standard error, status 1, no output file.
#include "core_support.h"
#include "forms.h"
#include "glyph_decoding.h"
#include "library.h"
#include "packing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

namespace {

using kit::Bytes;

const std::string TARVEN = TARVEN_BINARY;
const std::string KIT = TARVEN_KIT_BINARY;
int round_trips_repacked = 0;

bool one_line(const std::string& text) {
    return !text.empty() && text.find('\n') == text.size() - 1;
}

// Packs with tarven, verifies, unpacks and packs the result again.
void check_round_trip(const std::string& outline, const std::string& where) {
    const std::string packed = outline + ".pft";
    const std::string unpacked = outline + ".back";
    const std::string again = outline + ".again.pft";
    const ChildResult pack = run_program({TARVEN, outline, packed});
    ASSERT_EQ(pack.exit_status, 0) << where << pack.out;

    // The kit's encoder makes the very same bytes.
    const Bytes made = kit::pack_font(kit::read_outline_font(read_file(outline)).value()).value();
    EXPECT_EQ(read_file(packed), made) << where;

    const ChildResult verify = run_program({KIT, "verify", outline, packed});
    EXPECT_EQ(verify.exit_status, 0) << where << verify.err;
    EXPECT_TRUE(one_line(verify.out)) << verify.out;
    EXPECT_NE(verify.out.find("is what tarven makes of"), std::string::npos);

    // With --verbose, warnings name every glyph whose end only the shortest
    // reading tells.
    const ChildResult unpack = run_program({KIT, "unpack", packed, unpacked, "--verbose"});
    ASSERT_EQ(unpack.exit_status, 0) << where << unpack.err;
    std::set<std::size_t> warned;
    const std::string warning = "tarven-kit: warning: " + packed + ": glyph ";
    for (std::size_t at = unpack.err.find(warning); at != std::string::npos;
         at = unpack.err.find(warning, at + 1)) {
        warned.insert(std::stoul(unpack.err.substr(at + warning.size())));
        EXPECT_NE(unpack.err.find("took the shortest reading", at), std::string::npos);
    }
    EXPECT_EQ(std::count(unpack.err.begin(), unpack.err.end(), '\n'),
              static_cast<long>(warned.size()))
        << unpack.err;
    // Without it, one line per kind of warning: its first glyph, and how many
    // more have it with the first of their codes; together every glyph warned
    // of above.
    const ChildResult brief = run_program({KIT, "unpack", packed, unpacked + ".brief", "--force"});
    ASSERT_EQ(brief.exit_status, 0) << where << brief.err;
    std::size_t summed = 0;
    std::size_t lines = 0;
    for (std::size_t at = 0; at < brief.err.size(); ++lines) {
        const std::size_t end = brief.err.find('\n', at);
        ASSERT_NE(end, std::string::npos) << brief.err;
        const std::string line = brief.err.substr(at, end - at);
        at = end + 1;
        ASSERT_EQ(line.rfind(warning, 0), 0u) << line;
        EXPECT_EQ(warned.count(std::stoul(line.substr(warning.size()))), 1u) << line;
        const std::size_t likewise = line.find("; likewise ");
        summed += 1;
        if (likewise != std::string::npos) {
            summed += std::stoul(line.substr(likewise + 11));
            EXPECT_NE(line.find("(--verbose lists each)"), std::string::npos) << line;
        }
    }
    EXPECT_EQ(summed, warned.size()) << brief.err;
    EXPECT_LE(lines, 4u) << brief.err;
    const kit::OutlineFont original = kit::read_outline_font(read_file(outline)).value();
    const kit::OutlineFont back = kit::read_outline_font(read_file(unpacked)).value();
    bool dropped = false;
    ASSERT_EQ(back.glyphs.size(), original.glyphs.size());
    for (std::size_t k = 0; k < original.glyphs.size(); ++k) {
        if (warned.count(k) != 0) {
            continue;
        }
        Bytes canonical = original.glyphs[k];
        if (original.type == tarven::CUBIC_OUTLINE) {
            canonical = core_test::cut_after_end_glyph(canonical);
        }
        dropped = dropped || canonical != original.glyphs[k];
        EXPECT_EQ(back.glyphs[k], canonical) << where << " glyph " << k;
    }
    if (!warned.empty()) {
        return; // a glyph may have lost zero-code bytes: the counts differ
    }
    ++round_trips_repacked;
    ASSERT_EQ(run_program({TARVEN, unpacked, again}).exit_status, 0);
    Bytes first = read_file(packed);
    Bytes second = read_file(again);
    if (dropped) {
        // Only checksum_low24, in the head entry of the coding table, may differ.
        const std::size_t head =
            kit::coding_table_offset(original.last_code - original.first_code + 2);
        for (std::size_t i = head + 1; i < head + 4 && i < first.size() && i < second.size(); ++i) {
            first[i] = second[i] = 0;
        }
    }
    EXPECT_EQ(first, second) << where;
}

TEST(KitPrograms, RandomFontsOfAllTypesRoundTrip) {
    TempDir folder;
    for (tarven::FontType type :
         {tarven::LINEAR_OUTLINE, tarven::CUBIC_OUTLINE, tarven::CUBIC_OUTLINE_NEW}) {
        for (std::uint32_t seed = 1; seed <= 8; ++seed) {
            const std::string where = std::to_string(type) + "-" + std::to_string(seed);
            const std::string outline = folder.file(where + ".fnt");
            write_file(outline, kit::write_outline_font(
                                    core_test::random_font(type, seed, 10 + 7 * seed, true)));
            check_round_trip(outline, where);
        }
    }
    // Most fonts have no uncertain glyph end, and pack to the same file again.
    EXPECT_GT(round_trips_repacked, 16);
}

TEST(KitPrograms, ExampleFontsRoundTrip) {
    const std::string examples = std::string(TARVEN_SOURCE_DIR) + "/examples";
    // Every outline font there, whatever its name.
    std::vector<std::string> fonts;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(examples, error)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file(error)) {
            continue;
        }
        const kit::Result<kit::HeaderFields> header =
            kit::read_header(read_file(examples + "/" + name));
        if (header.ok() && !header.value().packed) {
            fonts.push_back(name);
        }
    }
    std::sort(fonts.begin(), fonts.end());
    if (fonts.empty()) {
        GTEST_SKIP() << "no example fonts";
    }
    TempDir folder;
    for (const std::string& name : fonts) {
        const std::string copy = folder.file(name);
        write_file(copy, read_file(examples + "/" + name));
        check_round_trip(copy, name);
    }
}

// A small packed font of `type` and its outline font, written into `folder`.
void small_pair(const TempDir& folder, tarven::FontType type) {
    kit::OutlineFont font;
    font.type = type;
    font.first_code = 48;
    font.last_code = 50;
    font.width = 32;
    font.height = 32;
    core_test::Random random(2);
    for (int k = 0; k < 3; ++k) {
        font.glyphs.push_back(
            type == tarven::LINEAR_OUTLINE  ? core_test::random_linear_glyph(random, 32, 32)
            : type == tarven::CUBIC_OUTLINE ? core_test::random_cubic_glyph(random, 32, 32, false)
                                            : core_test::random_bytes(random, 9));
    }
    font.glyphs[2].clear(); // an empty code slot
    write_file(folder.file("small.fnt"), kit::write_outline_font(font));
    ASSERT_EQ(run_program({TARVEN, folder.file("small.fnt"), folder.file("small.pft")}).exit_status,
              0);
}

// Runs the three commands on a damaged packed font: each must end with
// status 0 or 1 (never a crash), fail with one line naming the file, and
// leave no output file behind when it fails.
void check_damaged(const TempDir& folder, const Bytes& damaged, bool must_fail,
                   const std::string& where) {
    const std::string bad = folder.file("bad.pft");
    const std::string out = folder.file("out.fnt");
    write_file(bad, damaged);
    const ChildResult verify = run_program({KIT, "verify", folder.file("small.fnt"), bad});
    const ChildResult unpack = run_program({KIT, "unpack", bad, out});
    const ChildResult info = run_program({KIT, "info", bad});
    EXPECT_EQ(verify.exit_status, 1) << where;
    for (const ChildResult* r : {&verify, &unpack, &info}) {
        ASSERT_TRUE(r->exit_status == 0 || r->exit_status == 1) << where << " " << r->err;
        if (r->exit_status == 1) {
            EXPECT_TRUE(one_line(r->err)) << where << " " << r->err;
            EXPECT_EQ(r->err.rfind("tarven-kit: " + bad + ": ", 0), 0u) << where << " " << r->err;
            EXPECT_TRUE(r->out.empty()) << where;
        } else {
            EXPECT_FALSE(must_fail) << where;
        }
    }
    EXPECT_EQ(file_exists(out), unpack.exit_status == 0) << where;
    ::unlink(out.c_str());
}

TEST(KitPrograms, SurviveEveryTruncationOfASmallPackedFont) {
    TempDir folder;
    small_pair(folder, tarven::CUBIC_OUTLINE);
    const Bytes packed = read_file(folder.file("small.pft"));
    ASSERT_LT(packed.size(), 200u);
    for (std::size_t length = 0; length < packed.size(); ++length) {
        check_damaged(folder,
                      Bytes(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(length)),
                      true, "cut at " + std::to_string(length));
    }
}

TEST(KitPrograms, SurviveASampleOfBitFlips) {
    for (tarven::FontType type :
         {tarven::LINEAR_OUTLINE, tarven::CUBIC_OUTLINE, tarven::CUBIC_OUTLINE_NEW}) {
        TempDir folder;
        small_pair(folder, type);
        const Bytes packed = read_file(folder.file("small.pft"));
        core_test::Random random(type + 1);
        for (int sample = 0; sample < 25; ++sample) {
            Bytes flipped = packed;
            const int bit = random.below(static_cast<int>(packed.size() * 8));
            flipped[static_cast<std::size_t>(bit / 8)] ^=
                static_cast<std::uint8_t>(0x80 >> (bit % 8));
            check_damaged(folder, flipped, false, "flip " + std::to_string(bit));
        }
    }
}

TEST(KitPrograms, UnpackReplacesAnExistingFileOnlyWhenForced) {
    TempDir folder;
    small_pair(folder, tarven::LINEAR_OUTLINE);
    const std::string out = folder.file("out.fnt");
    write_file(out, {1, 2, 3});
    const ChildResult refused = run_program({KIT, "unpack", folder.file("small.pft"), out});
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.err, "tarven-kit: " + out + ": already exists (--force replaces it)\n");
    EXPECT_EQ(read_file(out), (Bytes{1, 2, 3}));
    const ChildResult forced =
        run_program({KIT, "unpack", "--force", folder.file("small.pft"), out});
    EXPECT_EQ(forced.exit_status, 0) << forced.err;
    EXPECT_EQ(read_file(out), read_file(folder.file("small.fnt")));
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"out.fnt", "small.fnt", "small.pft"}));
}

// A .ufo folder output takes the place of an old UFO only: a file of its
// name and a folder that is no UFO stay as they are, with --force too, and
// nothing is left beside them. Windows runs this through its own folder
// output.
TEST(KitPrograms, AFolderOutputReplacesOnlyAUfo) {
    TempDir folder;
    small_pair(folder, tarven::LINEAR_OUTLINE);
    const std::string font = folder.file("small.fnt");
    const std::string file = folder.file("notes.ufo");
    write_file(file, {1, 2, 3});
    const ChildResult over_file = run_program({KIT, "export", "--force", font, file});
    EXPECT_EQ(over_file.exit_status, 1) << over_file.err;
    EXPECT_TRUE(one_line(over_file.err)) << over_file.err;
    EXPECT_EQ(read_file(file), (Bytes{1, 2, 3}));

    const std::string plain = folder.file("plain.ufo");
    std::filesystem::create_directory(plain);
    write_file(plain + "/keep.txt", {4, 5});
    const ChildResult over_folder = run_program({KIT, "export", "--force", font, plain});
    EXPECT_EQ(over_folder.exit_status, 1) << over_folder.err;
    EXPECT_EQ(read_file(plain + "/keep.txt"), (Bytes{4, 5}));

    const std::string ufo = folder.file("real.ufo");
    ASSERT_EQ(run_program({KIT, "export", font, ufo}).exit_status, 0);
    const ChildResult again = run_program({KIT, "export", "--force", font, ufo});
    EXPECT_EQ(again.exit_status, 0) << again.err;
    EXPECT_TRUE(std::filesystem::exists(ufo + "/metainfo.plist"));
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"notes.ufo", "plain.ufo", "real.ufo",
                                                          "small.fnt", "small.pft"}));
}

// Sixteen distinct fonts packed eight at a time, over old files of their
// names: each packed font is tarven's, under its own name, and nothing else
// is left in the folder. On Windows, which has no unnamed files, every font
// has a temporary name of its own on the way.
TEST(KitPrograms, PackManyFontsAtOnce) {
    TempDir folder;
    std::vector<std::string> args = {KIT, "pack", "-j", "8", "--force", "-o", folder.file("out")};
    std::vector<std::string> expected;
    const tarven::FontType types[] = {tarven::LINEAR_OUTLINE, tarven::CUBIC_OUTLINE,
                                      tarven::CUBIC_OUTLINE_NEW};
    for (int i = 0; i < 16; ++i) {
        const std::string name = "font" + std::to_string(i);
        const std::string outline = folder.file(name + ".tfn");
        write_file(outline, kit::write_outline_font(core_test::random_font(
                                types[i % 3], static_cast<std::uint32_t>(40 + i), 100 + 30 * i)));
        args.push_back(outline);
        expected.push_back(name + ".tpk");
    }
    ASSERT_EQ(run_program({KIT, "pack", "-o", folder.file("out"), args[7]}).exit_status, 0);
    const ChildResult result = run_program(args);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    for (int i = 0; i < 16; ++i) {
        const std::string made = folder.file("made.tpk");
        ASSERT_EQ(run_program({TARVEN, args[7 + static_cast<std::size_t>(i)], made}).exit_status,
                  0);
        EXPECT_EQ(read_file(folder.file("out/" + expected[static_cast<std::size_t>(i)])),
                  read_file(made))
            << expected[static_cast<std::size_t>(i)];
        std::filesystem::remove(made);
    }
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder.file("out"))) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
}

// Bytes behind the last glyph are left out of the unpacked font with a
// warning that counts them.
TEST(KitPrograms, UnpackCountsTheBytesBehindTheLastGlyph) {
    TempDir folder;
    small_pair(folder, tarven::LINEAR_OUTLINE);
    const Bytes packed = read_file(folder.file("small.pft"));
    for (const auto& c :
         {std::pair<int, const char*>{1, "1 byte behind the last glyph was ignored"},
          {2, "2 bytes behind the last glyph were ignored"}}) {
        Bytes longer = packed;
        longer.insert(longer.end(), static_cast<std::size_t>(c.first), 0);
        const std::string in = folder.file("longer.pft");
        const std::string out = folder.file("longer.fnt");
        write_file(in, longer);
        const ChildResult unpack = run_program({KIT, "unpack", "--force", in, out});
        EXPECT_EQ(unpack.exit_status, 0) << unpack.err;
        EXPECT_EQ(unpack.err, "tarven-kit: warning: " + in + ": " + c.second + "\n");
        EXPECT_EQ(read_file(out), read_file(folder.file("small.fnt")));
    }
}

// The packer takes a font whose empty glyphs point past its end, reading none
// of their bytes: so do info and verify, with a warning.
TEST(KitPrograms, InspectAndVerifyWhatThePackerPacks) {
    TempDir folder;
    const std::string outline = folder.file("f16.fnt");
    const std::string packed = folder.file("f16.pft");
    write_file(outline, {0xFD, 0xFD, 0x01, 0x00, 0x41, 0x00, 0x40, 0x00, 0x20, 0x00, 0x20, 0x00,
                         0x34, 0x00, 0x00, 0x00});
    ASSERT_EQ(run_program({TARVEN, outline, packed}).exit_status, 0);
    const ChildResult info = run_program({KIT, "info", outline});
    EXPECT_EQ(info.exit_status, 0) << info.err;
    EXPECT_NE(info.out.find("past the end of the file"), std::string::npos) << info.out;
    const ChildResult verify = run_program({KIT, "verify", outline, packed});
    EXPECT_EQ(verify.exit_status, 0) << verify.err;
    EXPECT_TRUE(one_line(verify.out)) << verify.out;
    EXPECT_EQ(verify.err, "tarven-kit: warning: " + outline +
                              ": the pointer table points past the end of the file (16 bytes), "
                              "where only empty glyphs lie\n");
}

// A build without a library says so in the help of the commands that need
// it, exactly when they cannot do what needs it: WOFF2 exports without
// libwoff2, WOFF2 and UFO imports without it and libxml2.
TEST(KitPrograms, HelpSaysWhatTheBuildLacks) {
    TempDir folder;
    const std::string futural = std::string(TARVEN_SOURCE_DIR) + "/examples/futural.tfn";
    const std::string export_help = run_program({KIT, "export", "--help"}).out;
    const std::string import_help = run_program({KIT, "import", "--help"}).out;
    const ChildResult woff2 = run_program({KIT, "export", futural, folder.file("f.woff2")});
    EXPECT_EQ(export_help.find("built without libwoff2: it writes no WOFF2") != std::string::npos,
              woff2.exit_status != 0)
        << export_help << woff2.err;
    if (woff2.exit_status == 0) {
        const ChildResult back =
            run_program({KIT, "import", folder.file("f.woff2"), folder.file("w.tfn")});
        EXPECT_EQ(import_help.find("without libwoff2: it reads no WOFF2") != std::string::npos,
                  back.exit_status != 0 || read_file(folder.file("w.tfn")) != read_file(futural))
            << import_help << back.err;
    }
    ASSERT_EQ(run_program({KIT, "export", futural, folder.file("f.ufo")}).exit_status, 0);
    const ChildResult ufo =
        run_program({KIT, "import", folder.file("f.ufo"), folder.file("u.tfn")});
    EXPECT_EQ(import_help.find("without libxml2: it reads no UFO folders") != std::string::npos,
              ufo.exit_status != 0)
        << import_help << ufo.err;
}

TEST(KitPrograms, CommandLine) {
    TempDir folder;
    small_pair(folder, tarven::CUBIC_OUTLINE_NEW);
    const std::string fnt = folder.file("small.fnt");
    const std::string pft = folder.file("small.pft");
    const std::size_t packed_size = read_file(pft).size();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out; // expected part of standard output
        std::string err; // expected part of standard error
    };
    const Case cases[] = {
        {{}, 2, "", "Usage: tarven-kit COMMAND"},
        {{"--help"}, 0, "verify [-j|--jobs N] OUTLINE PACKED", ""},
        {{"--version"}, 0, "tarven-kit ", ""},
        {{"pack"}, 2, "", "pack: needs at least one IN"},
        {{"frobnicate"}, 2, "", "unknown command 'frobnicate'"},
        {{"info"}, 2, "", "info: needs one FILE"},
        {{"info", "--yaml", pft}, 2, "", "unknown option '--yaml'"},
        {{"unpack", pft}, 2, "", "needs PACKED and OUT"},
        {{"verify", fnt}, 2, "", "needs OUTLINE and PACKED"},
        {{"info", folder.file("none")}, 1, "", "none: cannot open: No such file or directory"},
        {{"info", pft}, 0, "font type:       CUBIC_OUTLINE_NEW", ""},
        {{"info", fnt}, 0, "packed by tarven: " + std::to_string(packed_size) + " bytes", ""},
        {{"info", "--json", pft},
         0,
         "\"kind\": \"packed\",\n  \"font_type\": \"CUBIC_OUTLINE_NEW\"",
         ""},
        {{"verify", pft, fnt}, 2, "", "the two files look swapped"},
        {{"info", "/dev/zero"}, 1, "", "/dev/zero: magic 00 00 00 00 is no outline"},
        {{"verify", fnt, "/dev/zero"}, 1, "", "/dev/zero: magic 00 00 00 00 is no outline"},
        {{"unpack", "/dev/zero", folder.file("zero.fnt")}, 1, "", "/dev/zero: magic 00 00"},
        {{"verify", fnt, fnt}, 1, "", "an outline font, not a packed font"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {KIT};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ChildResult r = run_program(argv);
        const std::string name = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(r.exit_status, c.status) << name << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << name << ": " << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << name << ": " << r.err;
    }
}

} // namespace
