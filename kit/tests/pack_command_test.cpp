// tarven-kit pack as scripts and build systems meet it: a folder of fonts
// packed N at a time, byte for byte what tarven makes, one line per font in
// the order given, and a font that fails leaving nothing while the others
// complete.
#include "core_support.h"
#include "import_support.h"
#include "library.h"

#include <set>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace import_test;

std::string example(const std::string& name) {
    return std::string(TARVEN_SOURCE_DIR) + "/examples/" + name;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::set<std::string> names_in(const TempDir& folder) {
    const std::vector<std::string> names = folder.entries();
    return std::set<std::string>(names.begin(), names.end());
}

// What tarven makes of `outline`, packed in a folder of its own.
std::string tarven_packs(const std::string& outline) {
    TempDir folder;
    EXPECT_TRUE(pack(outline, folder.file("made.tpk"))) << outline;
    return read_text(folder.file("made.tpk"));
}

// A folder of outline fonts: the examples, random fonts of each type, and
// two that tarven refuses, one cut inside its pointer table and one with a
// point off its grid.
struct FontFolder {
    TempDir in;
    std::vector<std::string> fonts;   // in the order given to pack
    std::set<std::string> refused;    // those of `fonts` that fail
    std::vector<std::string> outputs; // base names, one per font
};

void add(FontFolder& folder, const std::string& name, const kit::Bytes& bytes, bool refused) {
    write_file(folder.in.file(name), bytes);
    folder.fonts.push_back(folder.in.file(name));
    folder.outputs.push_back(fs::path(name).stem().string() + ".tpk");
    if (refused) {
        folder.refused.insert(folder.in.file(name));
    }
}

void fill(FontFolder& folder) {
    for (const char* name : {"futural.tfn", "shapes-cubic.tfn", "shapes-new.tfn", "timesr.tfn"}) {
        add(folder, name, read_file(example(name)), false);
    }
    const kit::Bytes whole = read_file(example("scripts.tfn"));
    add(folder, "cut.tfn", kit::Bytes(whole.begin(), whole.begin() + 100), true);
    for (tarven::FontType type :
         {tarven::LINEAR_OUTLINE, tarven::CUBIC_OUTLINE, tarven::CUBIC_OUTLINE_NEW}) {
        for (std::uint32_t seed = 1; seed <= 3; ++seed) {
            add(folder, "random-" + std::to_string(type) + "-" + std::to_string(seed) + ".fnt",
                kit::write_outline_font(core_test::random_font(type, seed, 40, true)), false);
        }
    }
    kit::OutlineFont off_grid = core_test::random_font(tarven::CUBIC_OUTLINE, 9, 5);
    off_grid.glyphs[2] = kit::Bytes{tarven::MOVE_TO, 0, 1, 0, 1, tarven::END_GLYPH};
    off_grid.glyphs[2][1] = static_cast<std::uint8_t>(off_grid.width); // x = width: off the grid
    add(folder, "off-grid.tfn", kit::write_outline_font(off_grid), true);
}

TEST(KitPack, AFolderOfFontsWithDamagedOnes) {
    FontFolder folder;
    fill(folder);
    TempDir out;
    std::vector<std::string> args{"pack", "-o", out.path(), "-j", "3"};
    args.insert(args.end(), folder.fonts.begin(), folder.fonts.end());
    const ChildResult result = kit_run(args);
    EXPECT_EQ(result.exit_status, 1) << result.err;

    // One line per font, in the order given: the packed ones on standard
    // output, the refused ones on standard error.
    const std::vector<std::string> done = lines_of(result.out);
    const std::vector<std::string> failed = lines_of(result.err);
    ASSERT_EQ(done.size() + failed.size(), folder.fonts.size()) << result.out << result.err;
    ASSERT_EQ(failed.size(), folder.refused.size()) << result.err;
    std::size_t next_done = 0;
    std::size_t next_failed = 0;
    for (std::size_t i = 0; i < folder.fonts.size(); ++i) {
        const std::string& font = folder.fonts[i];
        const std::string output = out.file(folder.outputs[i]);
        if (folder.refused.count(font) != 0) {
            EXPECT_EQ(failed[next_failed++].rfind("tarven-kit: " + font + ": ", 0), 0u) << font;
            EXPECT_FALSE(file_exists(output)) << output;
            continue;
        }
        const std::string& line = done[next_done++];
        EXPECT_EQ(line.rfind(font + ": packed into " + output + " (", 0), 0u) << line;
        // Byte for byte what tarven makes.
        EXPECT_EQ(read_text(output), tarven_packs(font)) << font;
    }
    // Nothing else is left in the output folder: no temporary file.
    std::set<std::string> expected;
    for (std::size_t i = 0; i < folder.fonts.size(); ++i) {
        if (folder.refused.count(folder.fonts[i]) == 0) {
            expected.insert(folder.outputs[i]);
        }
    }
    EXPECT_EQ(names_in(out), expected);
}

// Without -o each packed font goes beside its input, named after it; the
// number of fonts at a time changes nothing in what is written or said.
TEST(KitPack, BesideTheInputsWhateverTheJobs) {
    std::string first_out;
    for (const char* jobs : {"1", "4", "256"}) {
        TempDir folder;
        fs::create_directories(path_of(folder.file("a")));
        const std::vector<std::string> inputs = {folder.file("a/one.tfn"), folder.file("two"),
                                                 folder.file("three.x.fnt")};
        for (const std::string& input : inputs) {
            write_text(input, read_text(example("futural.tfn")));
        }
        std::vector<std::string> args{"pack", "-j", jobs};
        args.insert(args.end(), inputs.begin(), inputs.end());
        const ChildResult result = kit_run(args);
        EXPECT_EQ(result.exit_status, 0) << result.err;
        for (const std::string& output :
             {folder.file("a/one.tpk"), folder.file("two.tpk"), folder.file("three.x.tpk")}) {
            EXPECT_EQ(read_text(output), tarven_packs(example("futural.tfn"))) << output;
        }
        std::string said = result.out;
        for (std::size_t at; (at = said.find(folder.path())) != std::string::npos;) {
            said.erase(at, folder.path().size());
        }
        if (first_out.empty()) {
            first_out = said;
        }
        EXPECT_EQ(said, first_out) << "-j " << jobs;
    }
}

// An existing packed font is kept, and said so, unless --force; the other
// fonts still complete.
TEST(KitPack, ReplacesExistingFontsOnlyWithForce) {
    TempDir folder;
    write_text(folder.file("a.tfn"), read_text(example("futural.tfn")));
    write_text(folder.file("b.tfn"), read_text(example("timesr.tfn")));
    write_text(folder.file("a.tpk"), "keep me");
    const ChildResult refused = kit_run({"pack", folder.file("a.tfn"), folder.file("b.tfn")});
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.err,
              "tarven-kit: " + (folder.file("a.tpk")) + ": already exists (--force replaces it)\n");
    EXPECT_EQ(read_text(folder.file("a.tpk")), "keep me");
    EXPECT_EQ(read_text(folder.file("b.tpk")), tarven_packs(example("timesr.tfn")));
    const ChildResult forced =
        kit_run({"pack", "--force", folder.file("a.tfn"), folder.file("b.tfn")});
    EXPECT_EQ(forced.exit_status, 0) << forced.err;
    EXPECT_EQ(read_text(folder.file("a.tpk")), tarven_packs(example("futural.tfn")));
}

// -o names folders that do not exist yet: they are made, as mkdir -p does.
TEST(KitPack, AMissingFolderIsMade) {
    TempDir folder;
    const std::string out = folder.file("missing/deeper");
    const ChildResult result =
        kit_run({"pack", "-o", out, example("futural.tfn"), example("timesr.tfn")});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(read_text(out + "/futural.tpk"), tarven_packs(example("futural.tfn")));
    EXPECT_EQ(read_text(out + "/timesr.tpk"), tarven_packs(example("timesr.tfn")));
}

// A folder that cannot be made is one line, before any font.
TEST(KitPack, AFolderThatCannotBeMadeIsOneLine) {
    TempDir folder;
    write_text(folder.file("file"), "x");
    const std::string out = folder.file("file/sub");
    const ChildResult result =
        kit_run({"pack", "-o", out, example("futural.tfn"), example("timesr.tfn")});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "tarven-kit: " + out + ": cannot create the folder: Not a directory\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(names_in(folder), (std::set<std::string>{"file"}));
}

// Under `ulimit -v 100000` some of eight threads cannot start, and packing
// needs memory: fewer threads pack, and whatever fails is that font's line,
// never an end by a signal. Each font has its line, and each packed font is
// tarven's.
TEST(KitPack, LittleMemoryMeansFewerThreadsNeverAnAbort) {
#if defined(TARVEN_KIT_SANITIZED)
    GTEST_SKIP() << "a sanitized program needs more address space than the limit";
#endif
    FontFolder folder;
    fill(folder);
    std::vector<std::string> args = {TARVEN_KIT_BINARY, "pack", "-j", "8"};
    args.insert(args.end(), folder.fonts.begin(), folder.fonts.end());
    const ChildResult result = run_program_prepared(args, "", "", [] {
        const struct rlimit limit = {100000 * 1024, 100000 * 1024};
        if (setrlimit(RLIMIT_AS, &limit) != 0) {
            _exit(126);
        }
    });
    EXPECT_EQ(result.signal, 0) << result.err;
    EXPECT_TRUE(result.exit_status == 0 || result.exit_status == 1) << result.err;
    EXPECT_EQ(lines_of(result.out).size() + lines_of(result.err).size(), folder.fonts.size())
        << result.out << result.err;
    for (std::size_t i = 0; i < folder.fonts.size(); ++i) {
        const std::string packed = folder.in.file(folder.outputs[i]);
        if (file_exists(packed)) {
            EXPECT_EQ(read_text(packed), tarven_packs(folder.fonts[i])) << packed;
        }
    }
}

struct BadUsage {
    std::vector<std::string> args; // after "pack"; "@x" is a file of the scratch folder
    const char* message;
};

class KitPackBadUsage : public ::testing::TestWithParam<BadUsage> {};

TEST_P(KitPackBadUsage, PacksNothing) {
    TempDir folder;
    write_text(folder.file("a.tfn"), read_text(example("futural.tfn")));
    fs::create_directories(path_of(folder.file("sub")));
    write_text(folder.file("sub/a.tfn"), read_text(example("futural.tfn")));
    std::vector<std::string> args{"pack"};
    for (const std::string& arg : GetParam().args) {
        args.push_back(arg[0] == '@' ? folder.file(arg.substr(1)) : arg);
    }
    const ChildResult result = kit_run(args);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"a.tfn", "sub"}));
    EXPECT_TRUE(file_exists(folder.file("sub/a.tfn")));
    EXPECT_FALSE(file_exists(folder.file("sub/a.tpk")));
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, KitPackBadUsage,
    ::testing::Values(BadUsage{{}, "needs at least one IN"},
                      BadUsage{{"-j", "0", "@a.tfn"}, "-j is a number of fonts at a time"},
                      BadUsage{{"-j", "257", "@a.tfn"}, "-j is a number"},
                      BadUsage{{"-j", "two", "@a.tfn"}, "-j is a number"},
                      BadUsage{{"@a.tfn", "-j"}, "-j needs a value"},
                      BadUsage{{"@a.tfn", "-o"}, "-o needs a value"},
                      BadUsage{{"@a.tfn", "--fast"}, "unknown option '--fast'"},
                      BadUsage{{"-o", "@", "@a.tfn", "@sub/a.tfn"}, "would both be packed into"}));

} // namespace
