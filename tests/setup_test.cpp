// TARVEN: the run set-up as seen from outside. Each case runs the built
// program in a folder of its own with the names from the command line or
// standard input, and checks its complete output, its exit status and what
// the folder holds afterwards.
#include "child.h"
#include "console_texts.h"
#include "font_builder.h"
#include "snapshot.h"
#include "tarven.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

using namespace console_texts;

// ---- Running the packer ---------------------------------------------------

// A program found through PATH, or "" when there is none.
std::string find_program(const std::string& name) {
    // An unset PATH is treated as an empty one. A null pointer must not reach the std::string
    // constructor.
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "";
    std::size_t start = 0;
    // The test is <= so that the part after the last colon is looked at too. When PATH ends in a
    // colon, start equals the size once, the part is empty, and start then moves past the size and
    // ends the loop.
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) {
            end = folders.size();
        }
        std::string candidate = folders.substr(start, end - start) + "/" + name;
        // An empty part of PATH (end equal to start) is skipped. It would otherwise turn into "/"
        // plus the name and look in the root folder.
        if (end > start && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return "";
}

// Runs the packer with `args` in `directory`. A run that does not end within
// a few seconds is ended (status 124), so that a hang fails the test instead
// of blocking it.
ChildResult run_tarven(const std::vector<std::string>& args, const std::string& input,
                       const std::string& directory) {
    // Static, so PATH is searched on the first run only and the result serves every later case.
    static const std::string limiter = find_program("timeout");
    std::vector<std::string> argv;
    if (!limiter.empty()) {
        // timeout sends its ending signal after 10 seconds and a kill signal 2 seconds later to a
        // program that is still there. Where PATH has no timeout, the packer runs directly and
        // without a limit.
        argv = {limiter, "-k", "2", "10"};
    }
    // The order matters: the limiter with its own options, then the program it starts, then the
    // arguments of the case, which timeout passes on untouched.
    argv.push_back(tarven_binary());
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, input, directory);
}

// ---- Fonts ----------------------------------------------------------------

// No glyphs (last_code = first_code - 1): 16 bytes, packed estimate 16.
Bytes empty_font(tarven::FontType type, std::int16_t width = 64, std::int16_t height = 48) {
    // Only the magic and the size are set. The codes and the glyph list keep the defaults of
    // FontLayout, which leave the font without glyphs.
    FontLayout layout;
    layout.magic = tarven::OUTLINE_MAGIC[type];
    layout.width = width;
    layout.height = height;
    return build_font(layout);
}

// The expected output from phase 1 to the end for a font of empty_font(). The first argument of
// rest_of_run is empty because there is no glyph code to show, and 16 bytes packed into 16 make
// 0%.
std::string empty_run(const std::string& output) {
    return PHASE_1_START + rest_of_run("",
                                       "    Original length = 16\n"
                                       "      Packed length = 16\n"
                                       "   Reduction factor = 0%\n\n",
                                       output);
}

// Builds a font from header values that need not make sense. The pointer table has one entry per
// code and a closing one, last - first + 2 in all. With 65 and 64 that is one entry, and it holds
// 12 + 4 x 1 = 16, the end of the file. The arithmetic is done in int, so the extreme codes -32768
// and 32767 give 65537 here and do not wrap.
Bytes header(std::uint32_t magic, std::int16_t first_code, std::int16_t last_code,
             std::int16_t width, std::int16_t height) {
    int entries = last_code - first_code + 2;
    std::vector<std::uint32_t> table;
    if (entries >= 1 && entries <= 4) {
        // All entries point just past the table, which makes every glyph empty. Counts outside 1
        // to 4 get no table, so such a font ends after its 12 header bytes; it is meant for cases
        // that are refused by the count alone.
        table.assign(static_cast<std::size_t>(entries), 12u + 4u * entries);
    }
    return build_font_raw(magic, first_code, last_code, width, height, table, Bytes());
}

// Codes 65 and 64 give a valid count of one entry, so the size is the only thing left that a run
// can refuse.
Bytes with_size(std::int16_t width, std::int16_t height) {
    return header(tarven::OUTLINE_MAGIC[tarven::LINEAR_OUTLINE], 65, 64, width, height);
}

// The counterpart of with_size: 64 x 48 is an accepted size, so a refusal can only come from the
// codes.
Bytes with_codes(std::int16_t first_code, std::int16_t last_code) {
    return header(tarven::OUTLINE_MAGIC[tarven::CUBIC_OUTLINE], first_code, last_code, 64, 48);
}

// Cuts a font short to imitate a damaged file. The count must not exceed the size of the font, as
// nothing here checks it.
Bytes first_bytes(const Bytes& bytes, std::size_t count) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
}

// Swaps the magic of a valid empty font, lowest byte first, and leaves the rest alone, so a
// refusal can only be due to the magic. 0x0003FDFD, for example, is stored as FD FD 03 00.
Bytes magic_then_valid_header(std::uint32_t magic) {
    Bytes font = empty_font(tarven::LINEAR_OUTLINE);
    font[0] = static_cast<std::uint8_t>(magic);
    font[1] = static_cast<std::uint8_t>(magic >> 8);
    font[2] = static_cast<std::uint8_t>(magic >> 16);
    font[3] = static_cast<std::uint8_t>(magic >> 24);
    return font;
}

// Stands in the folder as the earlier output. Its 9 bytes are fewer than the 16 that Run demands
// of a packed font, so an old file left in place cannot pass for a new one.
const Bytes OLD_OUTPUT = {'o', 'l', 'd', ' ', 'f', 'o', 'n', 't', '\n'};

// ---- The cases ------------------------------------------------------------

struct SetupCase {
    // Becomes part of the test name through case_name, so it must be unique within its table and
    // consist of letters and digits.
    const char* name;
    std::vector<std::string> args; // after the program name
    std::string input;             // standard input
    // Paths relative to the folder of the case. A folder named in such a path has to be listed in
    // folders, which are created first.
    std::vector<std::pair<std::string, Bytes>> files;
    std::vector<std::string> folders;
    std::vector<std::pair<std::string, mode_t>> modes; // applied after the files
    std::string expected;                              // complete standard output
    int status;
    // Empty means that the run must leave the folder exactly as it was. Otherwise this is the one
    // file that may appear or change.
    std::string packed;      // the output a successful run writes
    std::string source = ""; // the input it is made from, when not in.fnt
};

// GoogleTest finds this function through the type of its argument, so it must stay in the
// namespace of SetupCase. Without it, a failure would print the raw bytes of the structure.
void PrintTo(const SetupCase& c, std::ostream* os) {
    *os << c.name;
}

// Has no state of its own. The four tables below are all run through the single test body that
// follows.
class Setup : public testing::TestWithParam<SetupCase> {};

// Builds the folder of the case, takes a snapshot, runs the packer, takes a second snapshot and
// compares the two. A successful run is then checked further against the header of its input font.
TEST_P(Setup, Run) {
    const SetupCase& c = GetParam();
    // The superuser may read and write whatever the mode bits say, so the runs that should be
    // refused would succeed.
    if (!c.modes.empty() && geteuid() == 0) {
        GTEST_SKIP() << "permissions do not stop the superuser";
    }
    TempDir dir;
    // Folders come before files, since a file may lie in one of them, and modes come last, since a
    // locked folder would take no more files.
    for (const std::string& folder : c.folders) {
        fs::create_directories(dir.file(folder));
    }
    for (const auto& file : c.files) {
        write_file(dir.file(file.first), file.second);
    }
    for (const auto& mode : c.modes) {
        chmod(dir.file(mode.first).c_str(), mode.second);
    }
    // Taken after the modes are applied, so that any difference found later is the work of the
    // packer.
    const Snapshot before = snapshot(dir.path());
    const std::string source = dir.file(c.source.empty() ? "in.fnt" : c.source);
    // The input is read before the run because the output may take its place, as in
    // OutputIsTheInputReplaced. An input that is missing, unreadable or a folder gives no bytes;
    // those are cases that should fail, and they never look at input_font.
    const Bytes input_font = fs::is_regular_file(source) && access(source.c_str(), R_OK) == 0
                                 ? read_file(source)
                                 : Bytes();

    ChildResult result = run_tarven(c.args, c.input, dir.path());

    // Taken before the modes are changed back, so that both snapshots see the folder under the
    // same permissions.
    Snapshot after = snapshot(dir.path());
    for (const auto& mode : c.modes) {
        // Gives the owner access again, so that a locked folder can be cleared away. It is done
        // ahead of the checks because a failing ASSERT leaves the test at once.
        chmod(dir.file(mode.first).c_str(), 0700);
    }

    EXPECT_EQ(result.out, c.expected);
    // A crash ends the program by a signal; a refusal must be an ordinary exit.
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, c.status);
    if (c.packed.empty()) {
        // Everything as it was: no file written, replaced or left behind.
        EXPECT_EQ(names(after), names(before));
        EXPECT_TRUE(after == before) << "a file of the folder was changed";
        return;
    }
    // An ASSERT, because the next line would otherwise quietly add an empty entry to the map and
    // the later checks would read from it.
    ASSERT_EQ(after.count(c.packed), 1u) << names(after);
    const Bytes packed = after[c.packed].content;
    after.erase(c.packed);
    Snapshot others = before;
    // The output is taken out of both snapshots, and what remains must be equal. Erasing a name
    // that was not there before does nothing, so new and replaced outputs need no separate
    // treatment. If the output is the input itself, it drops out on both sides.
    others.erase(c.packed);
    EXPECT_EQ(names(after), names(others)) << "a file was left behind";
    EXPECT_TRUE(after == others) << "a file of the folder was changed";
    // 16 bytes are the 12 of the header and one table entry, the least a font can have. The reads
    // below rely on these two limits.
    ASSERT_GE(packed.size(), 16u);
    ASSERT_GE(input_font.size(), 12u);
    std::uint32_t magic = read_u32_at(input_font, 0);
    int type = 0;
    // Finds the font type by its position in OUTLINE_MAGIC; PACKED_MAGIC is indexed in the same
    // order. A case that names a packed output must therefore start from a font with one of the
    // outline magics.
    while (tarven::OUTLINE_MAGIC[type] != magic) {
        ++type;
    }
    EXPECT_EQ(read_u32_at(packed, 0), tarven::PACKED_MAGIC[type]);
    // Bytes 4 to 11 hold first code, last code, width and height, and packing must carry them over
    // unchanged.
    EXPECT_EQ(Bytes(packed.begin() + 4, packed.begin() + 12),
              Bytes(input_font.begin() + 4, input_font.begin() + 12));
    // Each code is put together from two bytes, low one first, and cast to 16 bits so that
    // negative codes keep their sign. Codes 65 and 64 give 64 - 65 + 2 = 1 entry.
    int entries = static_cast<std::int16_t>(input_font[6] | input_font[7] << 8) -
                  static_cast<std::int16_t>(input_font[4] | input_font[5] << 8) + 2;
    // The closing entry of the table points to the end of the data, so it must equal the file
    // size. With one entry it is read at offset 12, with three at 12 + 4 x 2 = 20.
    EXPECT_EQ(read_u32_at(packed, 12 + 4 * (entries - 1)), packed.size());
}

// Gives tests readable names such as Names/Setup.Run/TwoArguments in place of a running number.
std::string case_name(const testing::TestParamInfo<SetupCase>& info) {
    return info.param.name;
}

// Run falls back to the same name, written out there, when a case gives no source, and the prompt
// cases type it in their input. A change here has to be made in those places too.
const std::string IN = "in.fnt";
const std::string OUT = "out.pft";
const std::vector<std::string> BOTH = {IN, OUT};

// The usual start of a case: the font under its standard name and no output yet, so the packer has
// no reason to ask about replacing.
std::vector<std::pair<std::string, Bytes>> input(const Bytes& font) {
    return {{IN, font}};
}
// The same with an earlier output in place, which makes the packer ask before it goes on.
std::vector<std::pair<std::string, Bytes>> input_and_output(const Bytes& font) {
    return {{IN, font}, {OUT, OLD_OUTPUT}};
}

// Names of any length: a folder and a file of 120 characters each.
const std::string LONG_FOLDER(120, 'd');
// 241 characters with the slash, while each component stays short enough for the file system.
// OutputNameTooLong covers a component that does not.
const std::string LONG_INPUT = LONG_FOLDER + "/" + std::string(120, 'f');
const std::string LONG_OUTPUT(200, 'o');

// Names missing from the command line are asked for, and a name ends at the newline or at the end
// of the input. Blanks belong to the name, even a leading one, and "-h" in second place is a name
// and not an option. An empty name counts as a file that cannot be opened. Both prompts appear
// before the input is opened, so even an empty input name is reported only after the second
// prompt.
const SetupCase NAME_CASES[] = {
    {"NoArgumentsAskForBothNames",
     {},
     "in.fnt\nout.pft\n",
     input(tiny_font()),
     {},
     {},
     PROMPTS + summary(IN, OUT, LINEAR_TEXT) + tiny_run(OUT),
     0,
     OUT},
    {"OneArgumentAsksForTheOutput",
     {IN},
     "out.pft\n",
     input(tiny_font()),
     {},
     {},
     OUTPUT_PROMPT + summary(IN, OUT, LINEAR_TEXT) + tiny_run(OUT),
     0,
     OUT},
    {"TwoArguments",
     BOTH,
     "",
     input(tiny_font()),
     {},
     {},
     summary(IN, OUT, LINEAR_TEXT) + tiny_run(OUT),
     0,
     OUT},
    {"ThirdArgumentChangesNothing",
     {IN, OUT, "third.fnt"},
     "",
     input(tiny_font()),
     {},
     {},
     summary(IN, OUT, LINEAR_TEXT) + tiny_run(OUT),
     0,
     OUT},
    {"LastLineWithoutNewline",
     {},
     "in.fnt\nout.pft",
     input(tiny_font()),
     {},
     {},
     PROMPTS + summary(IN, OUT, LINEAR_TEXT) + tiny_run(OUT),
     0,
     OUT},
    {"NamesWithBlanks",
     {},
     "in put.fnt\n out.pft\n",
     {{"in put.fnt", tiny_font()}},
     {},
     {},
     PROMPTS + summary("in put.fnt", " out.pft", LINEAR_TEXT) + tiny_run(" out.pft"),
     0,
     " out.pft",
     "in put.fnt"},
    {"LongNamesAtThePrompts",
     {},
     LONG_INPUT + "\n" + LONG_OUTPUT + "\n",
     {{LONG_INPUT, tiny_font()}},
     {LONG_FOLDER},
     {},
     PROMPTS + summary(LONG_INPUT, LONG_OUTPUT, LINEAR_TEXT) + tiny_run(LONG_OUTPUT),
     0,
     LONG_OUTPUT,
     LONG_INPUT},
    {"LongNamesAsArguments",
     {LONG_INPUT, LONG_OUTPUT},
     "",
     {{LONG_INPUT, tiny_font()}},
     {LONG_FOLDER},
     {},
     summary(LONG_INPUT, LONG_OUTPUT, LINEAR_TEXT) + tiny_run(LONG_OUTPUT),
     0,
     LONG_OUTPUT,
     LONG_INPUT},
    {"OptionAsOutputName",
     {IN, "-h"},
     "",
     input(tiny_font()),
     {},
     {},
     summary(IN, "-h", LINEAR_TEXT) + tiny_run("-h"),
     0,
     "-h"},
    {"EndOfInputAtBothPrompts",
     {},
     "",
     input(tiny_font()),
     {},
     {},
     PROMPTS + report("Cannot open input file\n", 54),
     1,
     ""},
    {"EmptyInputName",
     {},
     "\nout.pft\n",
     input(tiny_font()),
     {},
     {},
     PROMPTS + report("Cannot open input file\n", 54),
     1,
     ""},
    {"EndOfInputAtTheOutputPrompt",
     {},
     "in.fnt\n",
     input(tiny_font()),
     {},
     {},
     PROMPTS + report("Cannot open output file!\n", 78),
     1,
     ""},
    {"EmptyOutputName",
     {},
     "in.fnt\n\n",
     input(tiny_font()),
     {},
     {},
     PROMPTS + report("Cannot open output file!\n", 78),
     1,
     ""},
    {"EmptyOutputNameAfterOneArgument",
     {IN},
     "\n",
     input(tiny_font()),
     {},
     {},
     OUTPUT_PROMPT + report("Cannot open output file!\n", 78),
     1,
     ""},
};
// The first argument sets the tests of this table apart from the other tables that use the same
// fixture. The table has to be defined above this line, as ValuesIn reads it during start-up.
INSTANTIATE_TEST_SUITE_P(Names, Setup, testing::ValuesIn(NAME_CASES), case_name);

// The answer is echoed as a capital letter whichever case was typed, so LowerY and UpperY share
// this text. The summary comes only after the answer.
std::string replaced() {
    return question(OUT) + "Y\n" + summary(IN, OUT, LINEAR_TEXT) + tiny_run(OUT);
}
// Also the text for an input that ends without an answer, which counts as N. The run stops before
// the summary and exits with status 1.
std::string kept() {
    return question(OUT) + "N\n" + report("Abort!", 75);
}

// The first y or n in either case decides, and other bytes are passed over. A zero byte starts a
// two-byte key: in "\0x\0\0y" the pairs \0x and \0\0 are ignored and the last y is the answer,
// while "\0y" is an answer by itself. Those strings are built with a length because a plain
// literal would end at its first zero byte. NamesAndAnswerFromOneInput needs the reading of names
// to leave the answer in the input.
const SetupCase REPLACE_CASES[] = {
    {"LowerY", BOTH, "y", input_and_output(tiny_font()), {}, {}, replaced(), 0, OUT},
    {"UpperY", BOTH, "Y", input_and_output(tiny_font()), {}, {}, replaced(), 0, OUT},
    {"LowerN", BOTH, "n", input_and_output(tiny_font()), {}, {}, kept(), 1, ""},
    {"UpperN", BOTH, "N", input_and_output(tiny_font()), {}, {}, kept(), 1, ""},
    {"EndOfInputIsN", BOTH, "", input_and_output(tiny_font()), {}, {}, kept(), 1, ""},
    {"OtherKeysAreIgnored",
     BOTH,
     "abz\n 1\x1b[A\x7f\xff?y",
     input_and_output(tiny_font()),
     {},
     {},
     replaced(),
     0,
     OUT},
    {"OtherKeysThenEndOfInput",
     BOTH,
     "x\n\t",
     input_and_output(tiny_font()),
     {},
     {},
     kept(),
     1,
     ""},
    {"FirstAnswerCounts", BOTH, "ny", input_and_output(tiny_font()), {}, {}, kept(), 1, ""},
    {"TwoCodeKeyY",
     BOTH,
     std::string("\0y", 2),
     input_and_output(tiny_font()),
     {},
     {},
     replaced(),
     0,
     OUT},
    {"TwoCodeKeyN",
     BOTH,
     std::string("\0N", 2),
     input_and_output(tiny_font()),
     {},
     {},
     kept(),
     1,
     ""},
    // A two-code key whose second code is no answer is ignored whole.
    {"TwoCodeKeyOtherIgnored",
     BOTH,
     std::string("\0xn", 3),
     input_and_output(tiny_font()),
     {},
     {},
     kept(),
     1,
     ""},
    {"TwoCodeKeyOtherThenY",
     BOTH,
     std::string("\0x\0\0y", 5),
     input_and_output(tiny_font()),
     {},
     {},
     replaced(),
     0,
     OUT},
    {"TwoCodeKeyCutByEndOfInput",
     BOTH,
     std::string("\0", 1),
     input_and_output(tiny_font()),
     {},
     {},
     kept(),
     1,
     ""},
    {"NamesAndAnswerFromOneInput",
     {},
     "in.fnt\nout.pft\ny",
     input_and_output(tiny_font()),
     {},
     {},
     PROMPTS + replaced(),
     0,
     OUT},
    {"OutputIsTheInputReplaced",
     {IN, IN},
     "y",
     input(tiny_font()),
     {},
     {},
     question(IN) + "Y\n" + summary(IN, IN, LINEAR_TEXT) + tiny_run(IN),
     0,
     IN},
    {"OutputIsTheInputKept",
     {IN, IN},
     "n",
     input(tiny_font()),
     {},
     {},
     question(IN) + "N\n" + report("Abort!", 75),
     1,
     ""},
    // The input is read to its end before the packed font takes its name.
    {"OutputIsTheInputFailingLate",
     {IN, IN},
     "y",
     input(
         build_font({tarven::OUTLINE_MAGIC[tarven::CUBIC_OUTLINE], 65, 64, 48, {{0xFF}, {0x02}}})),
     {},
     {},
     question(IN) + "Y\n" + summary(IN, IN, CUBIC_TEXT) + PHASE_1_START + code(65) + code(66) +
         report("Error in the input data", 252),
     1,
     ""},
};
INSTANTIATE_TEST_SUITE_P(Replace, Setup, testing::ValuesIn(REPLACE_CASES), case_name);

// These texts are the complete output of most cases that use them: the refusal comes before the
// summary, and nothing else has been printed by then.
const std::string INVALID_TYPE = report("Invalid font type.", 58);
const std::string BAD_SIZE = report("Unsupported input font size", 65);
const std::string NO_MEMORY = report("Memory allocation error.", 84);

// Shows the order of the checks on the input: opening, magic, then size. A file with fewer than 4
// bytes fails as an invalid type, and one that ends after the magic but inside the header fails as
// a bad size. Width and height may be 1 to 256, so the cases sit on both sides: 1 and 256 pass, 0,
// 257 and negative values do not. -256 is there because its low byte is zero.
const SetupCase INPUT_CASES[] = {
    {"MissingInput", BOTH, "", {}, {}, {}, report("Cannot open input file\n", 54), 1, ""},
    {"InputIsAFolder", BOTH, "", {}, {IN}, {}, report("Cannot open input file\n", 54), 1, ""},
    {"UnreadableInput",
     BOTH,
     "",
     input(tiny_font()),
     {},
     {{IN, 0}},
     report("Cannot open input file\n", 54),
     1,
     ""},
    {"OptionLikeInputName",
     {"-x", OUT},
     "",
     {},
     {},
     {},
     report("Cannot open input file\n", 54),
     1,
     ""},
    {"LinearType",
     BOTH,
     "",
     input(empty_font(tarven::LINEAR_OUTLINE)),
     {},
     {},
     summary(IN, OUT, LINEAR_TEXT) + empty_run(OUT),
     0,
     OUT},
    {"CubicType",
     BOTH,
     "",
     input(empty_font(tarven::CUBIC_OUTLINE)),
     {},
     {},
     summary(IN, OUT, CUBIC_TEXT) + empty_run(OUT),
     0,
     OUT},
    {"NewFormatType",
     BOTH,
     "",
     input(empty_font(tarven::CUBIC_OUTLINE_NEW)),
     {},
     {},
     summary(IN, OUT, NEW_TEXT) + empty_run(OUT),
     0,
     OUT},
    {"PackedLinearMagic",
     BOTH,
     "",
     input(magic_then_valid_header(0xFEFFFFFF)),
     {},
     {},
     INVALID_TYPE,
     1,
     ""},
    {"PackedCubicMagic",
     BOTH,
     "",
     input(magic_then_valid_header(0xFCFFFFFF)),
     {},
     {},
     INVALID_TYPE,
     1,
     ""},
    {"PackedNewFormatMagic",
     BOTH,
     "",
     input(magic_then_valid_header(0x0003FDFD)),
     {},
     {},
     INVALID_TYPE,
     1,
     ""},
    {"ZeroMagic", BOTH, "", input(magic_then_valid_header(0)), {}, {}, INVALID_TYPE, 1, ""},
    {"NearMagic",
     BOTH,
     "",
     input(magic_then_valid_header(0x0101FDFD)),
     {},
     {},
     INVALID_TYPE,
     1,
     ""},
    {"SwappedMagic",
     BOTH,
     "",
     input(magic_then_valid_header(0xFFFFFDFF)),
     {},
     {},
     INVALID_TYPE,
     1,
     ""},
    {"EmptyInput", BOTH, "", input(Bytes()), {}, {}, INVALID_TYPE, 1, ""},
    {"MagicOfOneByte", BOTH, "", input({0xFF}), {}, {}, INVALID_TYPE, 1, ""},
    {"MagicOfThreeBytes", BOTH, "", input({0xFF, 0xFF, 0xFF}), {}, {}, INVALID_TYPE, 1, ""},
    {"NewMagicOfThreeBytes", BOTH, "", input({0xFD, 0xFD, 0x01}), {}, {}, INVALID_TYPE, 1, ""},
    {"WidthZero", BOTH, "", input(with_size(0, 48)), {}, {}, BAD_SIZE, 1, ""},
    {"Width257", BOTH, "", input(with_size(257, 48)), {}, {}, BAD_SIZE, 1, ""},
    {"WidthMinusOne", BOTH, "", input(with_size(-1, 48)), {}, {}, BAD_SIZE, 1, ""},
    {"WidthMinus256", BOTH, "", input(with_size(-256, 48)), {}, {}, BAD_SIZE, 1, ""},
    {"WidthMostNegative", BOTH, "", input(with_size(-32768, 48)), {}, {}, BAD_SIZE, 1, ""},
    {"HeightZero", BOTH, "", input(with_size(64, 0)), {}, {}, BAD_SIZE, 1, ""},
    {"Height257", BOTH, "", input(with_size(64, 257)), {}, {}, BAD_SIZE, 1, ""},
    {"HeightMinusOne", BOTH, "", input(with_size(64, -1)), {}, {}, BAD_SIZE, 1, ""},
    {"Size256",
     BOTH,
     "",
     input(empty_font(tarven::LINEAR_OUTLINE, 256, 256)),
     {},
     {},
     summary(IN, OUT, LINEAR_TEXT) + empty_run(OUT),
     0,
     OUT},
    {"Size1",
     BOTH,
     "",
     input(empty_font(tarven::CUBIC_OUTLINE, 1, 1)),
     {},
     {},
     summary(IN, OUT, CUBIC_TEXT) + empty_run(OUT),
     0,
     OUT},
    {"HeaderEndsAfterTheMagic",
     BOTH,
     "",
     input(first_bytes(tiny_font(), 4)),
     {},
     {},
     BAD_SIZE,
     1,
     ""},
    {"HeaderEndsInLastCode", BOTH, "", input(first_bytes(tiny_font(), 7)), {}, {}, BAD_SIZE, 1, ""},
    {"HeaderEndsBeforeHeight",
     BOTH,
     "",
     input(first_bytes(tiny_font(), 10)),
     {},
     {},
     BAD_SIZE,
     1,
     ""},
    {"HeaderEndsInHeight", BOTH, "", input(first_bytes(tiny_font(), 11)), {}, {}, BAD_SIZE, 1, ""},
    // The size is tested before the existing output is asked about.
    {"SizeTestedBeforeTheQuestion",
     BOTH,
     "y",
     input_and_output(with_size(64, 0)),
     {},
     {},
     BAD_SIZE,
     1,
     ""},
};
INSTANTIATE_TEST_SUITE_P(Input, Setup, testing::ValuesIn(INPUT_CASES), case_name);

// Shows where the output is checked. A folder, a missing folder or a name that is too long is
// refused without a question, even with "y" waiting in the input. The entry count is tested after
// the question and before the summary; it must be 1 to 32767, so codes 65 to 63 (0 entries) and 0
// to 32766 (32768 entries) both fail. PointerTableCut keeps 20 bytes, the header and two entries,
// so the run stops inside the table before any glyph code is shown.
const SetupCase OUTPUT_CASES[] = {
    {"OutputFolderMissing",
     {IN, "nowhere/out.pft"},
     "",
     input(tiny_font()),
     {},
     {},
     report("Cannot open output file!\n", 78),
     1,
     ""},
    {"OutputFolderNotWritable",
     {IN, "locked/out.pft"},
     "",
     input(tiny_font()),
     {"locked"},
     {{"locked", 0555}},
     report("Cannot open output file!\n", 78),
     1,
     ""},
    // Refused before the question: no answer could make it work.
    {"OutputIsAFolder",
     {IN, "outdir"},
     "y",
     input(tiny_font()),
     {"outdir"},
     {},
     report("Cannot open output file!\n", 78),
     1,
     ""},
    {"OutputIsAFolderWithASlash",
     {IN, "outdir/"},
     "y",
     input(tiny_font()),
     {"outdir"},
     {},
     report("Cannot open output file!\n", 78),
     1,
     ""},
    // A last component longer than the file system allows fails before the
    // work, not at the rename after it.
    {"OutputNameTooLong",
     {IN, std::string(256, 'o')},
     "",
     input(tiny_font()),
     {},
     {},
     report("Cannot open output file!\n", 78),
     1,
     ""},
    {"OutputNameTooLongInAFolder",
     {IN, "sub/" + std::string(300, 'o')},
     "",
     input(tiny_font()),
     {"sub"},
     {},
     report("Cannot open output file!\n", 78),
     1,
     ""},
    {"OutputInAnotherFolder",
     {IN, "sub/out.pft"},
     "",
     input(tiny_font()),
     {"sub"},
     {},
     summary(IN, "sub/out.pft", LINEAR_TEXT) + tiny_run("sub/out.pft"),
     0,
     "sub/out.pft"},
    {"EntryCountOne",
     BOTH,
     "",
     input(with_codes(65, 64)),
     {},
     {},
     summary(IN, OUT, CUBIC_TEXT) + empty_run(OUT),
     0,
     OUT},
    {"EntryCountZero", BOTH, "", input(with_codes(65, 63)), {}, {}, NO_MEMORY, 1, ""},
    {"EntryCount32768", BOTH, "", input(with_codes(0, 32766)), {}, {}, NO_MEMORY, 1, ""},
    {"EntryCountAbove32767", BOTH, "", input(with_codes(-100, 32700)), {}, {}, NO_MEMORY, 1, ""},
    // 32767 - (-32768) + 2 is 1 in 16 bits.
    {"EntryCountWrapsIn16Bits",
     BOTH,
     "",
     input(with_codes(-32768, 32767)),
     {},
     {},
     NO_MEMORY,
     1,
     ""},
    {"EntryCountMostNegative",
     BOTH,
     "",
     input(with_codes(32767, -32768)),
     {},
     {},
     NO_MEMORY,
     1,
     ""},
    {"EntryCountAfterTheQuestion",
     BOTH,
     "Y",
     input_and_output(with_codes(65, 60)),
     {},
     {},
     question(OUT) + "Y\n" + NO_MEMORY,
     1,
     ""},
    {"AbortBeforeTheEntryCount",
     BOTH,
     "n",
     input_and_output(with_codes(65, 60)),
     {},
     {},
     question(OUT) + "N\n" + report("Abort!", 75),
     1,
     ""},
    // Failures after set-up leave no packed font behind either.
    {"PointerTableCut",
     BOTH,
     "y",
     input_and_output(first_bytes(tiny_font(), 20)),
     {},
     {},
     question(OUT) + "Y\n" + summary(IN, OUT, LINEAR_TEXT) +
         "\nPhase 1 - Statistics\n   Reading table of pointers..." +
         report("Unexpected end of input file", 102),
     1,
     ""},
    {"GlyphCut",
     BOTH,
     "y",
     input_and_output(first_bytes(tiny_font(), 27)),
     {},
     {},
     question(OUT) + "Y\n" + summary(IN, OUT, LINEAR_TEXT) + PHASE_1_START + code(65) + code(66) +
         report("Unexpected end of input file", 114),
     1,
     ""},
};
INSTANTIATE_TEST_SUITE_P(Output, Setup, testing::ValuesIn(OUTPUT_CASES), case_name);

// The largest code range: 32766 empty glyphs, codes 0 to 32765.
TEST(SetupLimits, EntryCount32767IsAccepted) {
    FontLayout layout;
    layout.magic = tarven::OUTLINE_MAGIC[tarven::CUBIC_OUTLINE];
    layout.first_code = 0;
    // 32766 glyphs and the closing entry make 32767 entries, the largest count a signed 16-bit
    // number can hold. One code more is the refused case EntryCount32768.
    layout.glyphs.assign(32766, Bytes());
    TempDir dir;
    write_file(dir.file(IN), build_font(layout));
    std::string codes;
    for (int c = 0; c <= 32765; ++c) {
        // The packer shows each code as it goes, empty glyphs included, so the expected text grows
        // by one piece per code.
        codes += code(c);
    }
    // 12 + 4 x 32767 = 131080 bytes, nothing to code.
    const std::string expected = summary(IN, OUT, CUBIC_TEXT) + PHASE_1_START +
                                 rest_of_run(codes,
                                             "    Original length = 131080\n"
                                             "      Packed length = 131080\n"
                                             "   Reduction factor = 0%\n\n",
                                             OUT);
    ChildResult result = run_tarven({IN, OUT}, "", dir.path());
    // A plain comparison, since EXPECT_EQ would print both texts with their 32766 codes on a
    // failure.
    EXPECT_TRUE(result.out == expected) << "the output differs";
    EXPECT_EQ(result.exit_status, 0);
    // Besides the input there is only the finished font, so no working file remains.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{IN, OUT}));
}

// A new packed font gets the permissions of a newly created file; one that
// replaces a file keeps that file's permissions, whatever the umask.
TEST(SetupFiles, PackedFontModeIsThatOfANewFileOrOfTheFileReplaced) {
    // For a new file these masks lead to the modes 0644, 0600 and 0664.
    for (mode_t mask : {022, 077, 002}) {
        for (bool existing : {false, true}) {
            TempDir dir;
            write_file(dir.file(IN), tiny_font());
            if (existing) {
                write_file(dir.file(OUT), OLD_OUTPUT);
                // 0604 is none of the modes the three masks can produce, so a file that was
                // created afresh cannot be mistaken for one that kept its permissions.
                chmod(dir.file(OUT).c_str(), 0604);
            }
            // The mask belongs to the whole process and is inherited by the program it starts. It
            // is set after the test's own files are written and put back right after the run,
            // before any check can leave the test.
            mode_t previous = umask(mask);
            // The "y" answers the question when a file is there to be replaced; without one, no
            // question is asked and it goes unused.
            ChildResult result = run_tarven({IN, OUT}, "y", dir.path());
            umask(previous);
            EXPECT_EQ(result.exit_status, 0);
            struct stat status {};
            ASSERT_EQ(stat(dir.file(OUT).c_str(), &status), 0);
            // The mask 07777 drops the file type bits from st_mode and leaves the permissions with
            // the set-id and sticky bits.
            EXPECT_EQ(status.st_mode & 07777, existing ? 0604 : 0666 & ~mask)
                << "umask " << mask << (existing ? ", replacing a file" : "");
        }
    }
}

// ---- Options --------------------------------------------------------------

TEST(SetupOptions, HelpAndVersionTouchNothing) {
    // An option counts only as the first argument. Two usable names follow it here, so an option
    // that was not recognised would show up as a run that fails or packs.
    for (const char* option : {"-h", "--help", "--version"}) {
        TempDir dir;
        write_file(dir.file(IN), tiny_font());
        // A name waits on standard input, so a prompt that was shown by mistake would get an
        // answer instead of the end of the input.
        ChildResult result = run_tarven({option, IN, OUT}, "in.fnt\n", dir.path());
        EXPECT_EQ(result.exit_status, 0) << option;
        EXPECT_EQ(result.signal, 0) << option;
        EXPECT_FALSE(result.out.empty()) << option;
        EXPECT_EQ(result.out.back(), '\n') << option;
        // These words belong to the prompts, so their absence shows that no name was asked for.
        EXPECT_EQ(result.out.find("font name"), std::string::npos) << option;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{IN}) << option;
    }
    TempDir dir;
    ChildResult version = run_tarven({"--version"}, "", dir.path());
    // The first newline is also the last character, which means the version is a single line.
    EXPECT_EQ(version.out.find('\n'), version.out.size() - 1) << "one line: " << version.out;
    EXPECT_NE(version.out.find_first_of("0123456789"), std::string::npos) << version.out;
    ChildResult help = run_tarven({"--help"}, "", dir.path());
    EXPECT_NE(help.out, version.out);
}

// Arguments past the two names change nothing of the run, whether it packs
// or fails; only standard error says how many went unused.
TEST(SetupOptions, FurtherArgumentsAreCountedOnStandardError) {
    struct Further {
        std::vector<std::string> args;
        std::string message;
    };
    // The entry without further arguments must stay first, since its run supplies the output the
    // others are compared with. The rest cover the singular and plural of the message and show
    // that neither "--help" in a late place nor an empty argument is treated specially: both are
    // just counted.
    const Further further[] = {
        {{}, ""},
        {{"third.fnt"}, "tarven: ignoring 1 further argument\n"},
        {{"a.fnt", "--help", ""}, "tarven: ignoring 3 further arguments\n"},
    };
    // Without the input file the same command fails, which shows that the count is reported on
    // that path as well.
    for (const bool input_present : {true, false}) {
        std::string plain_out;
        Bytes plain_packed;
        for (const Further& f : further) {
            TempDir dir;
            // The captured standard error goes to a second folder, so that it does not count among
            // the files the packer leaves in the first.
            TempDir errors;
            if (input_present) {
                write_file(dir.file(IN), tiny_font());
            }
            // Started directly and not through run_tarven, because standard error has to be
            // redirected for this run.
            std::vector<std::string> argv = {tarven_binary(), IN, OUT};
            argv.insert(argv.end(), f.args.begin(), f.args.end());
            const std::string err_name = errors.file("stderr");
            ChildResult result = run_program_prepared(argv, "", dir.path(), [&err_name] {
                const int fd = open(err_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                // Puts the file in the place of standard error, so the message can be read back
                // apart from standard output.
                dup2(fd, STDERR_FILENO);
            });
            const Bytes err = read_file(err_name);
            const std::string context = (input_present ? "packing with " : "failing with ") +
                                        std::to_string(f.args.size()) + " further";
            EXPECT_EQ(std::string(err.begin(), err.end()), f.message) << context;
            EXPECT_EQ(result.exit_status, input_present ? 0 : 1) << context;
            // A failed run writes no packed font, so there is nothing to read and an empty one
            // stands for it.
            const Bytes packed = input_present ? read_file(dir.file(OUT)) : Bytes();
            // The run with just the two names is the reference for both outcomes; it is stored
            // anew for each value of input_present.
            if (f.args.empty()) {
                plain_out = result.out;
                plain_packed = packed;
                continue;
            }
            EXPECT_EQ(result.out, plain_out) << context;
            EXPECT_EQ(packed, plain_packed) << context;
            // Input and packed font after packing, and nothing at all after a failure, as no input
            // was written then.
            EXPECT_EQ(dir.entries().size(), input_present ? 2u : 0u) << context;
        }
    }
}

} // namespace
