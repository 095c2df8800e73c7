// tarven-kit's command line as a user meets it: --help everywhere, bad usage
// with status 2 and no file written, a failed standard output, and the
// wording that every command shares.
#include "arguments.h"
#include "import_support.h"

#include <sstream>

namespace {

using namespace import_test;

const std::vector<std::string> COMMANDS = {"info", "unpack", "verify", "import", "render", "pack"};

std::string example(const std::string& name) {
    return std::string(TARVEN_SOURCE_DIR) + "/examples/" + name;
}

bool one_line(const std::string& text) {
    return !text.empty() && text.find('\n') == text.size() - 1;
}

// The options that every command takes, which the main text names once.
const std::vector<std::string> SHARED_OPTIONS = {"-h", "--help", "-q", "--quiet", "--verbose"};

// The options ("--name", "-x") that a help text names, in order of first
// mention, without the shared ones.
std::vector<std::string> options_in(const std::string& text) {
    std::vector<std::string> options;
    for (std::size_t at = 0; (at = text.find('-', at)) != std::string::npos;) {
        const bool starts = at == 0 || text[at - 1] == ' ' || text[at - 1] == '[';
        std::size_t end = at;
        while (end < text.size() && (text[end] == '-' || std::isalnum(text[end]) != 0)) {
            ++end;
        }
        const std::string word = text.substr(at, end - at);
        if (starts && word.size() > 1 && std::isalpha(word.back()) != 0 &&
            std::find(SHARED_OPTIONS.begin(), SHARED_OPTIONS.end(), word) == SHARED_OPTIONS.end() &&
            std::find(options.begin(), options.end(), word) == options.end()) {
            options.push_back(word);
        }
        at = std::max(end, at + 1);
    }
    return options;
}

struct CodeCase {
    const char* text;
    kit::Codepage codepage;
    int code; // -1: refused
};

// A code as a number, or a character (as itself in UTF-8 or as U+ and its
// code point) taken through the code page.
TEST(KitCodes, NumbersAndCharactersThroughTheCodePage) {
    const kit::Codepage LATIN1 = kit::Codepage::LATIN1;
    const kit::Codepage CP437 = kit::Codepage::CP437;
    const CodeCase cases[] = {
        {"65", LATIN1, 65},         {"0x41", LATIN1, 65},
        {"7", LATIN1, 7}, // a digit is a number
        {"A", LATIN1, 65},          {"A", CP437, 65},
        {"\u00c0", LATIN1, 192},    {"\u00c9", CP437, 144},
        {"U+00C9", LATIN1, 201},    {"u+c9", CP437, 144},
        {"U+0041", LATIN1, 65},     {"U+0037", LATIN1, 55}, // the digit 7 as a character
        {"\u2592", CP437, 177},     {"\u2592", LATIN1, 0x2592},
        {"\u263a", CP437, 1},       {"U+7FFF", LATIN1, 32767},
        {"U+8000", LATIN1, -1},                            // past the codes of a font
        {"\U0001F600", LATIN1, -1}, {"\u20ac", CP437, -1}, // no code in CP437
        {"U+110000", LATIN1, -1},   {"U+", LATIN1, -1},
        {"U+-41", LATIN1, -1},      {"U+ 41", LATIN1, -1},
        {"U+0000041", LATIN1, -1},  {"AB", LATIN1, -1},
        {"\xc3", LATIN1, -1},     // a UTF-8 sequence cut short
        {"\xc0\x81", LATIN1, -1}, // overlong
        {"", LATIN1, -1},
    };
    for (const CodeCase& c : cases) {
        int code = -1;
        const bool taken = kit::parse_code(c.text, code, c.codepage);
        EXPECT_EQ(taken, c.code >= 0) << c.text;
        if (taken) {
            EXPECT_EQ(code, c.code) << c.text;
        }
    }
}

struct NumberCase {
    const char* text;
    bool whole;  // parse_whole of 0..300 takes it
    bool number; // parse_decimal of 0.01..300 takes it
};

// Every number of the command line takes the same forms: digits, and for a
// decimal a fraction and an exponent; no sign, space, prefix or infinity,
// and nothing outside its range.
TEST(KitNumbers, OneFormForEveryNumber) {
    const NumberCase cases[] = {
        {"7", true, true},        {"007", true, true},
        {"300", true, true},      {"301", false, false},
        {"0", true, false},       {"0.5", false, true},
        {".5", false, true},      {"2.", false, true},
        {"5e1", false, true},     {"5E-1", false, true},
        {"1e+2", false, true},    {"1e400", false, false},
        {"1e-400", false, false}, {"99999999999999999999999", false, false},
        {"", false, false},       {".", false, false},
        {"e5", false, false},     {"5e", false, false},
        {"-1", false, false},     {"+1", false, false},
        {" 1", false, false},     {"\t1", false, false},
        {"1 ", false, false},     {"0x10", false, false},
        {"1,5", false, false},    {"inf", false, false},
        {"nan", false, false},    {"12abc", false, false},
    };
    for (const NumberCase& c : cases) {
        EXPECT_EQ(kit::parse_whole(c.text, 0, 300).has_value(), c.whole) << c.text;
        EXPECT_EQ(kit::parse_decimal(c.text, 0.01, 300).has_value(), c.number) << c.text;
    }
    EXPECT_EQ(kit::parse_whole("0300", 0, 300), 300);
    EXPECT_EQ(kit::parse_whole("1F", 0, 300, 16), 31);
    EXPECT_FALSE(kit::parse_whole("0x1F", 0, 300, 16));
    EXPECT_EQ(kit::parse_decimal("2.5e1", 0, 300), 25.0);
    EXPECT_EQ(kit::parse_decimal(".25", 0, 1), 0.25);
}

TEST(KitHelp, EveryCommandTakesHelp) {
    const ChildResult main = kit_run({"--help"});
    ASSERT_EQ(main.exit_status, 0);
    EXPECT_NE(main.out.find("Every command takes -h, --help and -q, --quiet"), std::string::npos);
    for (const std::string& command : COMMANDS) {
        const ChildResult help = kit_run({command, "--help"});
        EXPECT_EQ(help.exit_status, 0) << command << help.err;
        EXPECT_EQ(help.err, "") << command;
        EXPECT_EQ(help.out.rfind("Usage: tarven-kit " + command + " ", 0), 0u) << help.out;
        // The same text by -h, by "help COMMAND", and when other arguments,
        // even wrong ones, stand around it.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{command, "-h"},
              {"help", command},
              {command, "--bogus", "a", "b", "c", "--help"}}) {
            const ChildResult again = kit_run(args);
            EXPECT_EQ(again.exit_status, 0) << command << again.err;
            EXPECT_EQ(again.out, help.out) << command;
        }
        // The main text lists the command with every option its help names.
        const std::size_t at = main.out.find("\n  " + command + " ");
        ASSERT_NE(at, std::string::npos) << command << " is not in tarven-kit --help";
        // It runs up to the next line that is not indented further.
        std::size_t end = at + 1;
        while ((end = main.out.find("\n", end + 1)) != std::string::npos &&
               main.out.compare(end, 4, "\n   ") == 0) {
        }
        const std::string entry = main.out.substr(at, end - at);
        const std::vector<std::string> options = options_in(help.out);
        for (const std::string& option : options) {
            EXPECT_NE(entry.find(option), std::string::npos)
                << "tarven-kit --help lists " << command << " without " << option;
        }
    }
    const ChildResult unknown = kit_run({"help", "frobnicate"});
    EXPECT_EQ(unknown.exit_status, 2);
    EXPECT_NE(unknown.err.find("no command 'frobnicate'"), std::string::npos) << unknown.err;
}

// A value given at length is shown cut in a message.
const std::string LONG_FAMILY(100000, 'x');
const std::string SHOWN_FAMILY = "not '" + std::string(60, 'x') + "...' (see";
std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int k = 0; k < times; ++k) {
        out += text;
    }
    return out;
}
const std::string LONG_STYLE = repeated("\u00e9", 40); // 80 bytes
const std::string SHOWN_STYLE = "not '" + repeated("\u00e9", 30) + "...' (see";

struct BadUsage {
    std::vector<std::string> args; // "@x" is a file of the scratch folder, "%x" an example font
    const char* message;           // a part of the one line on standard error
};

class KitBadUsage : public ::testing::TestWithParam<BadUsage> {};

// Status 2, one line naming the command and pointing at its --help, nothing
// on standard output and no file written, whatever the files hold.
TEST_P(KitBadUsage, ExitsTwoAndWritesNothing) {
    TempDir folder;
    ASSERT_TRUE(pack(example("futural.tfn"), folder.file("futural.tpk")));
    std::vector<std::string> args;
    for (const std::string& arg : GetParam().args) {
        args.push_back(arg[0] == '@'   ? folder.file(arg.substr(1))
                       : arg[0] == '%' ? example(arg.substr(1))
                                       : arg);
    }
    const std::vector<fs::path> before = {fs::directory_iterator(folder.path()), {}};
    const ChildResult result = kit_run(args);
    EXPECT_EQ(result.exit_status, 2) << result.err;
    EXPECT_TRUE(one_line(result.err)) << result.err;
    EXPECT_EQ(result.err.rfind("tarven-kit: " + args[0] + ": ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find("(see tarven-kit " + args[0] + " --help)"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    const std::vector<fs::path> after = {fs::directory_iterator(folder.path()), {}};
    EXPECT_EQ(after.size(), before.size());
}

INSTANTIATE_TEST_SUITE_P(
    Commands, KitBadUsage,
    ::testing::Values(
        BadUsage{{"info"}, "needs one FILE"},
        BadUsage{{"info", "%futural.tfn", "%timesr.tfn"}, "too many file names"},
        BadUsage{{"info", "--yaml", "%futural.tfn"}, "unknown option '--yaml'"},
        BadUsage{{"unpack", "@futural.tpk"}, "needs PACKED and OUT"},
        BadUsage{{"unpack", "-f", "@futural.tpk", "@out.tfn"}, "unknown option '-f'"},
        BadUsage{{"verify", "%futural.tfn"}, "needs OUTLINE and PACKED"},
        BadUsage{{"verify", "@futural.tpk", "%futural.tfn"}, "the two files look swapped: "},
        BadUsage{{"import", "%futural.tfn", "@out.tfn", "--first", "90", "--last", "65"},
                 "the last code must not come before the first"},
        BadUsage{{"import", "%futural.tfn", "@out.tfn", "--first", "0", "--last", "32767"},
                 "at most 32766 codes"},
        BadUsage{{"import", "%futural.tfn", "@out.tfn", "--grid"}, "--grid needs a value"},
        BadUsage{{"render", "%futural.tfn", "@out.svg", "--last", "A", "--first", "B"},
                 "the last code must not come before the first"},
        BadUsage{{"render", "%futural.tfn", "@out.svg", "--first", "-3"}, "--first is a code"},
        BadUsage{{"render", "%futural.tfn", "@out.svg", "--first=-3"}, "--first is a code"},
        BadUsage{{"render", "%futural.tfn", "@out.svg", "--scale", "2", "--height", "40"},
                 "--scale and --height both set the size: give one"},
        BadUsage{{"render", "%futural.tfn", "@out.svg", "--scale=big"}, "--scale is a number"},
        BadUsage{{"render", "%futural.tfn", "@out.svg", "--height", "0"}, "--height is a number"},
        BadUsage{{"render", "%futural.tfn", "@out.svg", "--scale", "0x10"},
                 "--scale is a number of pixels to a grid unit, 0.01..1024, not '0x10'"},
        BadUsage{{"render", "%futural.tfn", "@out.svg", "--text", "A", "--spacing", "\t5"},
                 "--spacing is a number of grid units 0..256, not '\t5'"},
        BadUsage{{"render", "%futural.tfn", "@out.tfn"}, "ends in neither .svg nor .png"},
        BadUsage{{"pack", "%futural.tfn", "--force=yes"}, "--force takes no value"},
        BadUsage{{"pack", "%futural.tfn", "-qj"}, "-j needs a value"},
        BadUsage{{"pack", "%futural.tfn", "--jobs=0"}, "--jobs is a number of fonts at a time"},
        BadUsage{{"pack", "%futural.tfn", "-j4x"}, "-j is a number of fonts at a time"},
        BadUsage{{"unpack", "-qx", "@futural.tpk", "@out.tfn"}, "unknown option '-x'"},
        BadUsage{{"unpack", "--forc", "@futural.tpk", "@out.tfn"}, "unknown option '--forc'"},
        BadUsage{{"export", "%futural.tfn", "@out.otf", "--family", LONG_FAMILY},
                 SHOWN_FAMILY.c_str()},
        BadUsage{{"export", "%futural.tfn", "@out.otf", "--style", LONG_STYLE},
                 SHOWN_STYLE.c_str()}));

// -q: every command that writes a file prints nothing when it succeeds.
TEST(KitOptions, QuietCommandsPrintNothingOnSuccess) {
    TempDir folder;
    const std::string font = example("futural.tfn");
    const std::vector<std::vector<std::string>> commands = {
        {"pack", "-q", "-o", folder.path(), font},
        {"unpack", "-q", folder.file("futural.tpk"), folder.file("unpacked.tfn")},
        {"export", "-q", font, folder.file("f.otf")},
        {"import", "-q", folder.file("f.otf"), folder.file("imported.tfn")},
        {"export", "-q", font, folder.file("f.ufo")},
        {"import", "--quiet", folder.file("f.ufo"), folder.file("from-ufo.tfn")},
        {"dump", "-q", font, "-o", folder.file("f.txt")},
        {"compile", "-q", folder.file("f.txt"), folder.file("compiled.tfn")},
        {"subset", "-q", font, folder.file("subset.tfn"), "--codes", "65-90"},
        {"render", "-q", font, folder.file("f.svg")},
    };
    for (const std::vector<std::string>& command : commands) {
        const ChildResult result = kit_run(command);
        EXPECT_EQ(result.exit_status, 0) << command[0] << ": " << result.err;
        EXPECT_EQ(result.out, "") << command[0] << " " << command.back();
        EXPECT_EQ(result.err, "") << command[0] << " " << command.back();
    }
}

// Every spelling of the same options, by the conventions of GNU tools,
// packs the same: values after "=", in the next argument or bundled,
// short and long forms, options after the operands.
TEST(KitOptions, EverySpellingOfAnOptionIsTheSame) {
    TempDir folder;
    const std::string font = example("futural.tfn");
    ASSERT_TRUE(pack(font, folder.file("tarven.tpk")));
    const std::string expected = read_text(folder.file("tarven.tpk"));
    const std::string out = folder.file("out");
    const std::vector<std::vector<std::string>> spellings = {
        {"-o", out, "-j", "2", font},
        {"--output", out, "--jobs", "2", font},
        {"--output=" + out, "--jobs=2", font},
        {"-o" + out, "-j2", font},
        {font, "-j2", "--output", out},
        {"-qj2", "-o", out, font},
        {"-qo", out, "--", font},
    };
    for (const std::vector<std::string>& spelling : spellings) {
        fs::remove_all(out);
        fs::create_directory(out);
        std::vector<std::string> args = spelling;
        args.insert(args.begin(), "pack");
        const ChildResult result = kit_run(args);
        const bool quiet = spelling[0].rfind("-q", 0) == 0;
        EXPECT_EQ(result.exit_status, 0) << spelling[0] << result.err;
        EXPECT_EQ(result.err, "") << spelling[0];
        EXPECT_EQ(result.out,
                  quiet ? ""
                        : font + ": packed into " + out + "/futural.tpk (95 glyphs, 1932 bytes)\n")
            << spelling[0];
        EXPECT_EQ(read_text(out + "/futural.tpk"), expected) << spelling[0];
    }
}

// After "--" every argument is a file name, even one that begins with '-';
// before it such a name is an option.
TEST(KitOptions, DoubleDashEndsTheOptions) {
    TempDir folder;
    ASSERT_TRUE(pack(example("futural.tfn"), folder.file("-f.tpk")));
    const ChildResult option =
        run_program({TARVEN_KIT_BINARY, "unpack", "-f.tpk", "-x.tfn"}, "", folder.path());
    EXPECT_EQ(option.exit_status, 2);
    EXPECT_NE(option.err.find("unknown option '-f'"), std::string::npos) << option.err;
    const ChildResult names = run_program(
        {TARVEN_KIT_BINARY, "unpack", "--force", "--", "-f.tpk", "-x.tfn"}, "", folder.path());
    EXPECT_EQ(names.exit_status, 0) << names.err;
    EXPECT_EQ(read_text(folder.file("-x.tfn")), read_text(example("futural.tfn")));
    // "--" is ended once: a second one is a name.
    const ChildResult twice =
        run_program({TARVEN_KIT_BINARY, "info", "--", "--"}, "", folder.path());
    EXPECT_EQ(twice.exit_status, 1);
    EXPECT_EQ(twice.err, "tarven-kit: --: cannot open: No such file or directory\n");
}

// "-" is standard input as a font, and standard output as the outline font
// of unpack or the SVG of render: the same bytes as a file gets, the line
// that tells what was done on standard error beside them, none with
// --quiet.
TEST(KitStandardStreams, DashIsStandardInputAndOutput) {
    TempDir folder;
    const std::string packed = folder.file("f.tpk");
    ASSERT_TRUE(pack(example("futural.tfn"), packed));
    const std::string outline = read_text(example("futural.tfn"));

    const ChildResult to_stream = kit_run({"unpack", packed, "-"});
    EXPECT_EQ(to_stream.exit_status, 0) << to_stream.err;
    EXPECT_EQ(to_stream.out, outline);
    EXPECT_EQ(to_stream.err, packed + ": 95 glyphs unpacked into standard output (3148 bytes)\n");

    const ChildResult both =
        run_program({TARVEN_KIT_BINARY, "unpack", "-q", "-", "-"}, read_text(packed));
    EXPECT_EQ(both.exit_status, 0) << both.err;
    EXPECT_EQ(both.out, outline);
    EXPECT_EQ(both.err, "");

    const ChildResult info = run_program({TARVEN_KIT_BINARY, "info", "-"}, read_text(packed));
    EXPECT_EQ(info.exit_status, 0) << info.err;
    EXPECT_NE(info.out.find("kind:            packed font"), std::string::npos) << info.out;

    ASSERT_EQ(kit_run({"render", packed, folder.file("f.svg")}).exit_status, 0);
    const ChildResult svg = kit_run({"render", "--quiet", packed, "-"});
    EXPECT_EQ(svg.exit_status, 0) << svg.err;
    EXPECT_EQ(svg.out, read_text(folder.file("f.svg")));
    EXPECT_EQ(svg.err, "");

    // Nothing of the name "-" is written.
    EXPECT_FALSE(file_exists(folder.file("-")));
}

// A packed font that fails half way through a stream fails the run; a
// packed font from a pipe is read as far as needed.
TEST(KitStandardStreams, ADamagedFontFailsTheStream) {
    TempDir folder;
    ASSERT_TRUE(pack(example("futural.tfn"), folder.file("f.tpk")));
    const std::string cut = read_text(folder.file("f.tpk")).substr(0, 1500);
    const ChildResult result = run_program({TARVEN_KIT_BINARY, "unpack", "-", "-"}, cut);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "tarven-kit: -: pointer table entry 67 (1502) points past the end of the "
                          "file (1500 bytes)\n");
}

// Standard output that takes nothing fails the run with one line, whatever
// the command printed.
TEST(KitStandardOutput, AFailedWriteExitsOne) {
    if (!file_exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    TempDir folder;
    ASSERT_TRUE(pack(example("futural.tfn"), folder.file("futural.tpk")));
    const std::vector<std::vector<std::string>> runs = {
        {"info", example("futural.tfn")},
        {"info", "--json", folder.file("futural.tpk")},
        {"--help"},
        {"render", "--help"},
        {"--version"},
        {"verify", example("futural.tfn"), folder.file("futural.tpk")},
    };
    for (const std::vector<std::string>& args : runs) {
        std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full",
                                         TARVEN_KIT_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        const ChildResult result = run_program(argv);
        EXPECT_EQ(result.exit_status, 1) << args[0];
        EXPECT_EQ(result.err,
                  "tarven-kit: standard output: cannot write: No space left on device\n")
            << args[0];
    }
}

// Each command that writes refuses an existing file in the same words, and
// leaves it as it was.
TEST(KitMessages, AnExistingFileIsRefusedInTheSameWords) {
    TempDir folder;
    ASSERT_TRUE(pack(example("futural.tfn"), folder.file("futural.tpk")));
    // Each run writes its last argument.
    std::vector<std::vector<std::string>> runs = {
        {"unpack", folder.file("futural.tpk"), folder.file("out.tfn")},
        {"render", example("futural.tfn"), folder.file("out.svg")},
    };
    if (const std::optional<std::string> source = hershey_file("futural.jhf")) {
        runs.push_back({"import", *source, folder.file("out.tfn")});
    }
    for (const std::vector<std::string>& args : runs) {
        const std::string out = args.back();
        write_text(out, "keep me");
        const ChildResult refused = kit_run(args);
        EXPECT_EQ(refused.exit_status, 1) << args[0];
        EXPECT_EQ(refused.err, "tarven-kit: " + out + ": already exists (--force replaces it)\n")
            << args[0];
        EXPECT_EQ(read_text(out), "keep me") << args[0];
    }
}

// One glyph is "1 glyph", in every command that counts glyphs.
TEST(KitMessages, OneGlyphIsOneGlyph) {
    TempDir folder;
    kit::OutlineFont font;
    font.type = tarven::LINEAR_OUTLINE;
    font.first_code = 65;
    font.last_code = 65;
    font.width = 8;
    font.height = 8;
    font.glyphs = {kit::Bytes{2, 0, 1, 1, 6, 6, 0, 0}};
    const kit::Bytes bytes = kit::write_outline_font(font);
    write_text(folder.file("a.tfn"), std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(pack(folder.file("a.tfn"), folder.file("a.tpk")));
    const ChildResult verify = kit_run({"verify", folder.file("a.tfn"), folder.file("a.tpk")});
    EXPECT_NE(verify.out.find(": 1 glyph, "), std::string::npos) << verify.out;
    const ChildResult unpack = kit_run({"unpack", folder.file("a.tpk"), folder.file("b.tfn")});
    EXPECT_NE(unpack.out.find(": 1 glyph unpacked into "), std::string::npos) << unpack.out;
    const ChildResult render = kit_run({"render", folder.file("a.tpk"), folder.file("a.svg")});
    EXPECT_NE(render.out.find(": 1 glyph, "), std::string::npos) << render.out;
    const ChildResult info = kit_run({"info", folder.file("a.tfn")});
    EXPECT_NE(info.out.find("font type:       LINEAR_OUTLINE, outline using linear functions\n"),
              std::string::npos)
        << info.out;
    for (const ChildResult* result : {&verify, &unpack, &render, &info}) {
        EXPECT_EQ(result->out.find(" 1 glyphs"), std::string::npos) << result->out;
        EXPECT_EQ(result->out.find(" 1 bytes"), std::string::npos) << result->out;
    }
}

} // namespace
