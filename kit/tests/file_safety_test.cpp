// The same proofs of file safety for every program that writes a font: the
// packer, and tarven-kit's pack, unpack and import. Each of the output's
// system calls fails in turn, and the run is killed at each of them, with
// and without unnamed files (supervised.h): the output is its old file or the
// new one whole, and nothing else is left, but for the one hidden file a
// kill may leave where there are no unnamed files. --force over a device, a
// FIFO, links and another user's file ends as the packer's replace does; a
// link that another user planted in a sticky folder anyone may write to is
// not followed, whether it stands under the output's name or among its
// folders. A failing look at the new file's temporary name fails the run
// with that error. tarven-kit pack -j 8 writes each font under its own name.
#include "child_setup.h"
#include "core_support.h"
#include "import_support.h"
#include "library.h"
#include "output_steps.h"
#include "snapshot.h"
#include "supervised.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#ifdef __linux__
#include <sys/sysmacros.h>
#endif

namespace {

using kit::Bytes;

const Bytes OLD = {'o', 'l', 'd', ' ', 'f', 'o', 'n', 't', 0, 0xFF};

// An outline font of about `glyphs` * 300 bytes.
Bytes outline_font(tarven::FontType type, std::uint32_t seed, int glyphs) {
    return kit::write_outline_font(core_test::random_font(type, seed, glyphs));
}

// A program that writes one font, `output`, in the folder it runs in, from
// inputs it finds there.
struct Writer {
    const char* name;
    std::string output;
    std::vector<std::string> inputs;
    std::function<bool(const TempDir&)> prepare; // writes the inputs; false to skip
    std::vector<std::string> argv;               // run in the folder
    std::string answer;                          // its standard input
    bool kit;                                    // one line on standard error when it fails
};

void PrintTo(const Writer& writer, std::ostream* os) {
    *os << writer.name;
}

bool write_outline(const TempDir& dir, const std::string& name, int glyphs) {
    write_file(dir.file(name), outline_font(tarven::LINEAR_OUTLINE, 18, glyphs));
    return true;
}

const std::vector<Writer>& writers() {
    static const std::vector<Writer> all = {
        {"Packer",
         "font.tpk",
         {"font.tfn"},
         [](const TempDir& dir) { return write_outline(dir, "font.tfn", 6000); },
         {TARVEN_BINARY, "font.tfn", "font.tpk"},
         "y",
         false},
        {"KitPack",
         "font.tpk",
         {"font.tfn"},
         [](const TempDir& dir) { return write_outline(dir, "font.tfn", 6000); },
         {TARVEN_KIT_BINARY, "pack", "--force", "font.tfn"},
         "",
         true},
        {"KitUnpack",
         "font.tfn",
         {"font.tpk"},
         [](const TempDir& dir) {
             TempDir scratch;
             write_outline(scratch, "font.tfn", 6000);
             return import_test::pack(scratch.file("font.tfn"), dir.file("font.tpk"));
         },
         {TARVEN_KIT_BINARY, "unpack", "--force", "font.tpk", "font.tfn"},
         "",
         true},
        {"KitImport",
         "font.tfn",
         {"font.jhf"},
         [](const TempDir& dir) {
             const std::optional<std::string> source = import_test::hershey_file("timesr.jhf");
             if (source) {
                 write_file(dir.file("font.jhf"), read_file(*source));
             }
             return source.has_value();
         },
         {TARVEN_KIT_BINARY, "import", "font.jhf", "font.tfn", "--force"},
         "",
         true},
    };
    return all;
}

// How a failed run says so: the packer's report on standard output, one line
// of the kit's on standard error.
void expect_one_failure(const Writer& writer, const ChildResult& result) {
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 1);
    if (writer.kit) {
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(result.err.rfind("tarven-kit: ", 0), 0u) << result.err;
    } else {
        EXPECT_NE(result.out.find("File=\"TARVEN\", Line="), std::string::npos) << result.out;
    }
}

struct Case {
    Writer writer;
    bool named; // without unnamed files
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.writer.name << (c.named ? " without unnamed files" : "");
}

std::vector<Case> cases() {
    std::vector<Case> all;
    for (const Writer& writer : writers()) {
        all.push_back({writer, false});
        all.push_back({writer, true});
    }
    return all;
}

class Supervised : public testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        if (!supervision_available()) {
            GTEST_SKIP() << "system calls cannot be supervised here";
        }
        if (!writer().prepare(dir)) {
            GTEST_SKIP() << writer().name << " has no input here";
        }
        const ChildResult made = run_program(writer().argv, writer().answer, dir.path());
        ASSERT_EQ(made.exit_status, 0) << made.out << made.err;
        made_bytes = read_file(dir.file(writer().output));
        write_file(dir.file(writer().output), OLD);
        steps = steps_of_a_run(dir, writer().argv, writer().answer, writer().inputs, named());
        ASSERT_EQ(read_file(dir.file(writer().output)), made_bytes);
        write_file(dir.file(writer().output), OLD);
    }
    const Writer& writer() const { return GetParam().writer; }
    bool named() const { return GetParam().named; }
    ChildResult run(const std::function<Verdict(Step, int)>& at_step) const {
        return supervised_run(dir, writer().argv, writer().answer, writer().inputs, named(),
                              at_step);
    }

    TempDir dir;
    Bytes made_bytes;
    std::vector<Step> steps;
};

// Every step failing in turn with each error of a full or failing disk: one
// report, status 1 and the folder as it was; a failing sync of the folder,
// after the rename, leaves the new font standing.
TEST_P(Supervised, EachFailingStepChangesNothing) {
    for (Step required : {Step::WRITE, Step::FSYNC, Step::CLOSE, Step::FOLDER_SYNC}) {
        EXPECT_NE(std::find(steps.begin(), steps.end(), required), steps.end())
            << step_name(required);
    }
    EXPECT_NE(std::find(steps.begin(), steps.end(), named() ? Step::RENAME : Step::LINK),
              steps.end());
    Snapshot before = snapshot(dir.path());
    for (std::size_t failing = 0; failing < steps.size(); ++failing) {
        for (int error : {ENOSPC, EIO, EDQUOT}) {
            SCOPED_TRACE(std::string(step_name(steps[failing])) + " (step " +
                         std::to_string(failing) + ") fails with " + std::strerror(error));
            const ChildResult result = run([&](Step, int index) {
                return index == static_cast<int>(failing) ? fail_with(error) : run_it();
            });
            expect_one_failure(writer(), result);
            const Snapshot after = snapshot(dir.path());
            EXPECT_EQ(names(after), names(before));
            if (steps[failing] == Step::FOLDER_SYNC) {
                EXPECT_EQ(read_file(dir.file(writer().output)), made_bytes);
                write_file(dir.file(writer().output), OLD);
                before = snapshot(dir.path());
                continue;
            }
            EXPECT_TRUE(after == before) << "a file of the folder was changed";
        }
    }
}

// SIGKILL at every step: the old font intact until the rename, the new one
// whole after it, and at most the one hidden file left beside it: without
// unnamed files, or in the instant between the unnamed file's naming and the
// rename.
TEST_P(Supervised, KilledAtAnyStepTheOldFontIsIntact) {
    const Snapshot before = snapshot(dir.path());
    const auto rename = std::find(steps.begin(), steps.end(), Step::RENAME);
    const auto link = std::find(steps.begin(), steps.end(), Step::LINK);
    for (std::size_t killed = 0; killed < steps.size(); ++killed) {
        SCOPED_TRACE("killed at " + std::string(step_name(steps[killed])) + " (step " +
                     std::to_string(killed) + ")");
        const ChildResult result = run([&](Step, int index) {
            return index == static_cast<int>(killed) ? kill_here() : run_it();
        });
        EXPECT_EQ(result.signal, SIGKILL);
        const Bytes now = read_file(dir.file(writer().output));
        const bool renamed = rename != steps.end() && steps.begin() + killed > rename;
        const bool has_a_name = named() || (link != steps.end() && steps.begin() + killed > link);
        EXPECT_EQ(now, renamed ? made_bytes : OLD);
        write_file(dir.file(writer().output), OLD);
        const std::vector<std::string> left = remove_new_files(dir, before, snapshot(dir.path()));
        EXPECT_LE(left.size(), has_a_name && !renamed ? 1u : 0u);
        for (const std::string& name : left) {
            EXPECT_EQ(name.rfind(".tarven-", 0), 0u) << name;
        }
    }
}

// The new file complete under its temporary name, and the look that tells it
// is still ours there failing: the run fails with that error, and neither
// the new file nor a word of someone else's file is left.
TEST_P(Supervised, ALookAtTheTemporaryNameFailingIsAFailure) {
    const Snapshot before = snapshot(dir.path());
    bool failed = false;
    const ChildResult result = run_supervised(
        writer().argv, writer().answer, dir.path(),
        [&](const Syscall& call) {
            if (call.kind == Syscall::OPEN_UNNAMED && named()) {
                return fail_with(EOPNOTSUPP);
            }
            const std::size_t slash = call.file.rfind('/');
            const std::string base =
                slash == std::string::npos ? call.file : call.file.substr(slash + 1);
            if (call.kind == Syscall::LOOK && !failed && base.rfind(".tarven-", 0) == 0) {
                failed = true;
                return fail_with(EIO);
            }
            return run_it();
        },
        true);
    ASSERT_TRUE(failed) << "no look at a temporary name";
    expect_one_failure(writer(), result);
    if (writer().kit) {
        EXPECT_NE(result.err.find("Input/output error"), std::string::npos) << result.err;
    }
    EXPECT_EQ(result.err.find("File exists"), std::string::npos) << result.err;
    EXPECT_EQ(names(snapshot(dir.path())), names(before));
    EXPECT_TRUE(snapshot(dir.path()) == before) << "a file of the folder was changed";
}

INSTANTIATE_TEST_SUITE_P(Kit, Supervised, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& param) {
                             return std::string(param.param.writer.name) +
                                    (param.param.named ? "NamedFile" : "UnnamedFile");
                         });

// ---- pack -j 8 --------------------------------------------------------------

// Distinct fonts of each type, each with an old packed font under its name.
struct ManyFonts {
    TempDir dir;
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    std::vector<Bytes> made; // tarven's packed font of each
    explicit ManyFonts(int count) {
        const tarven::FontType types[] = {tarven::LINEAR_OUTLINE, tarven::CUBIC_OUTLINE,
                                          tarven::CUBIC_OUTLINE_NEW};
        for (int i = 0; i < count; ++i) {
            const std::string name = "font" + std::to_string(i);
            inputs.push_back(name + ".tfn");
            outputs.push_back(name + ".tpk");
            write_file(
                dir.file(inputs.back()),
                outline_font(types[i % 3], static_cast<std::uint32_t>(100 + i), 300 + 40 * i));
            TempDir scratch;
            EXPECT_TRUE(import_test::pack(dir.file(inputs.back()), scratch.file("made.tpk")));
            made.push_back(read_file(scratch.file("made.tpk")));
            write_file(dir.file(outputs.back()), OLD);
        }
    }
    std::vector<std::string> argv() const {
        std::vector<std::string> args = {TARVEN_KIT_BINARY, "pack", "-j", "8", "--force"};
        args.insert(args.end(), inputs.begin(), inputs.end());
        return args;
    }
};

// Sixteen fonts, eight at a time, without unnamed files: each packed font
// is tarven's, under its own name, and nothing else is left.
TEST(KitPackAtOnce, EachFontUnderItsOwnName) {
    if (!supervision_available()) {
        GTEST_SKIP() << "system calls cannot be supervised here";
    }
    ManyFonts fonts(16);
    const Snapshot before = snapshot(fonts.dir.path());
    const ChildResult result = supervised_run(fonts.dir, fonts.argv(), "", fonts.inputs, true,
                                              [](Step, int) { return run_it(); });
    EXPECT_EQ(result.exit_status, 0) << result.err;
    for (std::size_t i = 0; i < fonts.outputs.size(); ++i) {
        EXPECT_EQ(read_file(fonts.dir.file(fonts.outputs[i])), fonts.made[i]) << fonts.outputs[i];
    }
    EXPECT_EQ(names(snapshot(fonts.dir.path())), names(before));
}

class KitPackAtOnceEach : public testing::TestWithParam<bool> {};

// Every step of eight fonts packed at once failing in turn, or the run
// killed there, with and without unnamed files: each font is tarven's or its
// old file, and nothing is left but, after a kill, one hidden file for each
// font without unnamed files, and with them the one of the font that was
// between its naming and its rename (one at a time takes its name).
TEST_P(KitPackAtOnceEach, FailuresAndKillsLeaveEachFontWholeOrOld) {
    if (!supervision_available()) {
        GTEST_SKIP() << "system calls cannot be supervised here";
    }
    const bool named = GetParam();
    {
        SCOPED_TRACE(named ? "without unnamed files" : "with unnamed files");
        ManyFonts fonts(8);
        const Snapshot before = snapshot(fonts.dir.path());
        const std::size_t steps =
            steps_of_a_run(fonts.dir, fonts.argv(), "", fonts.inputs, named).size();
        for (const std::string& output : fonts.outputs) {
            write_file(fonts.dir.file(output), OLD);
        }
        const auto check = [&](bool killed) {
            const Snapshot after = snapshot(fonts.dir.path());
            for (std::size_t i = 0; i < fonts.outputs.size(); ++i) {
                const Bytes now = read_file(fonts.dir.file(fonts.outputs[i]));
                EXPECT_TRUE(now == OLD || now == fonts.made[i]) << fonts.outputs[i];
                write_file(fonts.dir.file(fonts.outputs[i]), OLD);
            }
            const std::vector<std::string> left = remove_new_files(fonts.dir, before, after);
            EXPECT_LE(left.size(), !killed ? 0u : named ? fonts.outputs.size() : 1u);
            for (const std::string& name : left) {
                EXPECT_EQ(name.rfind(".tarven-", 0), 0u) << name;
            }
        };
        for (std::size_t step = 0; step < steps; ++step) {
            for (int error : {ENOSPC, EIO, EDQUOT}) {
                SCOPED_TRACE("step " + std::to_string(step) + " fails with " +
                             std::strerror(error));
                const ChildResult result = supervised_run(
                    fonts.dir, fonts.argv(), "", fonts.inputs, named, [&](Step, int index) {
                        return index == static_cast<int>(step) ? fail_with(error) : run_it();
                    });
                EXPECT_EQ(result.exit_status, 1);
                EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
                check(false);
            }
            SCOPED_TRACE("killed at step " + std::to_string(step));
            const ChildResult result = supervised_run(
                fonts.dir, fonts.argv(), "", fonts.inputs, named, [&](Step, int index) {
                    return index == static_cast<int>(step) ? kill_here() : run_it();
                });
            EXPECT_EQ(result.signal, SIGKILL);
            check(true);
        }
    }
}

// Eight fonts on their way at once and SIGHUP at one step after another:
// the guard removes every new file in flight, named or not, and each font is
// tarven's or its old file.
TEST_P(KitPackAtOnceEach, InterruptedLeavesNothing) {
    if (!supervision_available()) {
        GTEST_SKIP() << "system calls cannot be supervised here";
    }
    const bool named = GetParam();
    {
        SCOPED_TRACE(named ? "without unnamed files" : "with unnamed files");
        ManyFonts fonts(8);
        const Snapshot before = snapshot(fonts.dir.path());
        const std::size_t steps =
            steps_of_a_run(fonts.dir, fonts.argv(), "", fonts.inputs, named).size();
        for (std::size_t step = 0; step < steps; step += 2) {
            SCOPED_TRACE("SIGHUP at step " + std::to_string(step));
            for (const std::string& output : fonts.outputs) {
                write_file(fonts.dir.file(output), OLD);
            }
            const ChildResult result = run_supervised(
                fonts.argv(), "", fonts.dir.path(),
                [&, count = std::size_t{0}](const Syscall& call) mutable {
                    if (call.kind == Syscall::OPEN_UNNAMED) {
                        return named ? fail_with(EOPNOTSUPP) : run_it();
                    }
                    Step kind;
                    if (Steps(fonts.dir, fonts.inputs).step_of(call, kind) && count++ == step) {
                        kill(call.pid, SIGHUP);
                    }
                    return run_it();
                });
            EXPECT_EQ(result.signal, SIGHUP);
            for (std::size_t i = 0; i < fonts.outputs.size(); ++i) {
                const Bytes now = read_file(fonts.dir.file(fonts.outputs[i]));
                EXPECT_TRUE(now == OLD || now == fonts.made[i]) << fonts.outputs[i];
            }
            EXPECT_EQ(names(snapshot(fonts.dir.path())), names(before));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kit, KitPackAtOnceEach, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param) {
                             return std::string(param.param ? "NamedFiles" : "UnnamedFiles");
                         });

// ---- What stands under the output name ---------------------------------------

// What a writer makes of its inputs under a new name.
Bytes made_by(const Writer& writer, const TempDir& dir) {
    TempDir scratch;
    for (const std::string& input : writer.inputs) {
        write_file(scratch.file(input), read_file(dir.file(input)));
    }
    const ChildResult made = run_program(writer.argv, writer.answer, scratch.path());
    EXPECT_EQ(made.exit_status, 0) << made.out << made.err;
    return read_file(scratch.file(writer.output));
}

struct Stand {
    const char* name;
    bool superuser; // only the superuser can make it
    // Makes what stands under `output`; then checks the folder after a run.
    std::function<void(const TempDir&, const std::string& output)> make;
    std::function<void(const TempDir&, const std::string& output, const Bytes& made,
                       const ChildResult&, const Writer&)>
        check;
};

struct StandCase {
    Writer writer;
    Stand stand;
};

void PrintTo(const StandCase& c, std::ostream* os) {
    *os << c.writer.name << " over " << c.stand.name;
}

struct stat status_of(const std::string& path, bool follow) {
    struct stat status {};
    EXPECT_EQ(follow ? stat(path.c_str(), &status) : lstat(path.c_str(), &status), 0) << path;
    return status;
}

const Stand STANDS[] = {
    {"Device", false,
     [](const TempDir& dir, const std::string& output) {
         if (geteuid() == 0) {
             ASSERT_EQ(mknod(dir.file(output).c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
         } else {
             ASSERT_EQ(symlink("/dev/null", dir.file(output).c_str()), 0);
         }
     },
     [](const TempDir& dir, const std::string& output, const Bytes&, const ChildResult& result,
        const Writer&) {
         EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
         const struct stat status = status_of(dir.file(output), true);
         EXPECT_TRUE(S_ISCHR(status.st_mode));
         EXPECT_EQ(status.st_rdev, makedev(1, 3));
     }},
    {"Fifo", false,
     [](const TempDir& dir, const std::string& output) {
         ASSERT_EQ(mkfifo(dir.file(output).c_str(), 0644), 0);
     },
     [](const TempDir& dir, const std::string& output, const Bytes&, const ChildResult& result,
        const Writer& writer) {
         expect_one_failure(writer, result);
         EXPECT_TRUE(S_ISFIFO(status_of(dir.file(output), false).st_mode));
     }},
    {"Link", false,
     [](const TempDir& dir, const std::string& output) {
         write_file(dir.file("target"), OLD);
         ASSERT_EQ(chmod(dir.file("target").c_str(), 0640), 0);
         ASSERT_EQ(symlink("target", dir.file(output).c_str()), 0);
     },
     [](const TempDir& dir, const std::string& output, const Bytes& made, const ChildResult& result,
        const Writer&) {
         EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
         EXPECT_TRUE(S_ISLNK(status_of(dir.file(output), false).st_mode));
         EXPECT_EQ(read_file(dir.file("target")), made);
         EXPECT_EQ(status_of(dir.file("target"), false).st_mode & 07777, 0640u);
     }},
    {"DanglingLink", false,
     [](const TempDir& dir, const std::string& output) {
         ASSERT_EQ(symlink("made", dir.file(output).c_str()), 0);
     },
     [](const TempDir& dir, const std::string& output, const Bytes& made, const ChildResult& result,
        const Writer&) {
         EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
         EXPECT_TRUE(S_ISLNK(status_of(dir.file(output), false).st_mode));
         EXPECT_EQ(read_file(dir.file("made")), made);
     }},
    {"OtherUsersFile", true,
     [](const TempDir& dir, const std::string& output) {
         write_file(dir.file(output), OLD);
         ASSERT_EQ(chown(dir.file(output).c_str(), 4321, 4322), 0);
         ASSERT_EQ(chmod(dir.file(output).c_str(), 0600), 0);
     },
     [](const TempDir& dir, const std::string& output, const Bytes& made, const ChildResult& result,
        const Writer&) {
         EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
         EXPECT_EQ(read_file(dir.file(output)), made);
         const struct stat status = status_of(dir.file(output), false);
         EXPECT_EQ(status.st_mode & 07777, 0600u);
         EXPECT_EQ(status.st_uid, 4321u);
         EXPECT_EQ(status.st_gid, 4322u);
     }},
};

std::vector<StandCase> stand_cases() {
    std::vector<StandCase> all;
    for (const Writer& writer : writers()) {
        for (const Stand& stand : STANDS) {
            all.push_back({writer, stand});
        }
    }
    return all;
}

class Forced : public testing::TestWithParam<StandCase> {};

// The packer answers Y to its question, the kit is given --force: both end
// alike, and leave nothing but what stood there and their inputs.
TEST_P(Forced, EndsAsThePackersReplace) {
    const Writer& writer = GetParam().writer;
    const Stand& stand = GetParam().stand;
    if (stand.superuser && geteuid() != 0) {
        GTEST_SKIP() << "only the superuser makes " << stand.name;
    }
    TempDir dir;
    if (!writer.prepare(dir)) {
        GTEST_SKIP() << writer.name << " has no input here";
    }
    const Bytes made = made_by(writer, dir);
    stand.make(dir, writer.output);
    const std::vector<std::string> before = dir.entries();
    const ChildResult result = run_program(writer.argv, writer.answer, dir.path());
    stand.check(dir, writer.output, made, result, writer);
    std::vector<std::string> expected = before;
    if (std::string(stand.name) == "DanglingLink") {
        expected.push_back("made");
        std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(dir.entries(), expected);
}

INSTANTIATE_TEST_SUITE_P(Kit, Forced, testing::ValuesIn(stand_cases()),
                         [](const testing::TestParamInfo<StandCase>& param) {
                             return std::string(param.param.writer.name) + "Over" +
                                    param.param.stand.name;
                         });

// ---- A file size limit ----------------------------------------------------------

class Limited : public testing::TestWithParam<Writer> {};

// Under `ulimit -f`, where a write past the limit would end the program with
// SIGXFSZ: the write fails and says so, status 1, and the old font stays.
TEST_P(Limited, AWriteTooLargeIsAFailure) {
    const Writer& writer = GetParam();
    TempDir dir;
    if (!writer.prepare(dir)) {
        GTEST_SKIP() << writer.name << " has no input here";
    }
    write_file(dir.file(writer.output), OLD);
    const Snapshot before = snapshot(dir.path());
    const ChildResult result =
        run_program_prepared(writer.argv, writer.answer, dir.path(), file_size_limit(4096));
    expect_one_failure(writer, result);
    if (writer.kit) {
        EXPECT_NE(result.err.find(": cannot write: File too large\n"), std::string::npos)
            << result.err;
    } else {
        EXPECT_NE(result.out.find("Cannot write output file!"), std::string::npos) << result.out;
    }
    EXPECT_TRUE(snapshot(dir.path()) == before);
}

INSTANTIATE_TEST_SUITE_P(Kit, Limited, testing::ValuesIn(writers()),
                         [](const testing::TestParamInfo<Writer>& param) {
                             return std::string(param.param.name);
                         });

// ---- A link planted in a shared folder ----------------------------------------

// Another user (uid 4321) plants a link in a sticky folder anyone may write
// to, as /tmp is, to a file only the superuser may read: neither program
// follows it, whatever the system's own rule. A link of the caller's own, or
// of the folder's owner, is followed.
TEST(PlantedLink, IsFollowedOnlyForItsOwnerOrTheFoldersOwner) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only the superuser can give a link to another user";
    }
    for (const Writer& writer : writers()) {
        if (std::string(writer.name) == "KitImport") {
            continue;
        }
        SCOPED_TRACE(writer.name);
        struct Owners {
            uid_t folder;
            uid_t link;
            bool followed;
        };
        for (const Owners owners : {Owners{0, 4321, false}, Owners{0, 0, true},
                                    Owners{4321, 4321, true}, Owners{4321, 0, true}}) {
            SCOPED_TRACE("folder of " + std::to_string(owners.folder) + ", link of " +
                         std::to_string(owners.link));
            TempDir dir;
            ASSERT_TRUE(writer.prepare(dir));
            const Bytes made = made_by(writer, dir);
            write_file(dir.file("secret"), OLD);
            ASSERT_EQ(chmod(dir.file("secret").c_str(), 0600), 0);
            ASSERT_EQ(mkdir(dir.file("shared").c_str(), 0777), 0);
            ASSERT_EQ(chown(dir.file("shared").c_str(), owners.folder, owners.folder), 0);
            ASSERT_EQ(chmod(dir.file("shared").c_str(), 01777), 0);
            // The writer's output name, in the shared folder.
            std::vector<std::string> argv = writer.argv;
            std::string output = "shared/" + writer.output;
            if (std::string(writer.name) == "KitPack") {
                argv.insert(argv.begin() + 2, {"-o", "shared"});
            } else {
                std::replace(argv.begin() + 2, argv.end(), writer.output, output);
            }
            ASSERT_EQ(symlink("../secret", dir.file(output).c_str()), 0);
            ASSERT_EQ(lchown(dir.file(output).c_str(), owners.link, owners.link), 0);

            const ChildResult result = run_program(argv, writer.answer, dir.path());
            EXPECT_TRUE(S_ISLNK(status_of(dir.file(output), false).st_mode));
            if (owners.followed) {
                EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
                EXPECT_EQ(read_file(dir.file("secret")), made);
            } else {
                expect_one_failure(writer, result);
                if (writer.kit) {
                    EXPECT_NE(result.err.find("is a link of another user"), std::string::npos)
                        << result.err;
                } else {
                    EXPECT_EQ(result.out.find("exists. Replace it"), std::string::npos)
                        << "refused before the question";
                    EXPECT_NE(result.out.find("Cannot open output file!"), std::string::npos);
                }
                EXPECT_EQ(read_file(dir.file("secret")), OLD);
            }
        }
    }
}

// The same rule for a link among the output's folders: another user's link
// to a folder, planted in a shared folder, is not followed, neither where it
// stands in the output's name nor where a link of the caller's own leads
// through it; the victim's file there stays. The caller's own link and the
// folder owner's are followed.
TEST(PlantedFolderLink, IsFollowedOnlyForItsOwnerOrTheFoldersOwner) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only the superuser can give a link to another user";
    }
    for (const Writer& writer : writers()) {
        SCOPED_TRACE(writer.name);
        struct Owners {
            uid_t folder;
            uid_t link;
            bool followed;
        };
        for (const Owners owners : {Owners{0, 4321, false}, Owners{0, 0, true},
                                    Owners{4321, 4321, true}, Owners{4321, 0, true}}) {
            for (const char* through : {"shared/planted", "mine"}) {
                SCOPED_TRACE("folder of " + std::to_string(owners.folder) + ", link of " +
                             std::to_string(owners.link) + ", through " + through);
                TempDir dir;
                if (!writer.prepare(dir)) {
                    GTEST_SKIP() << writer.name << " has no input here";
                }
                const Bytes made = made_by(writer, dir);
                ASSERT_EQ(mkdir(dir.file("victim").c_str(), 0755), 0);
                write_file(dir.file("victim/" + writer.output), OLD);
                ASSERT_EQ(mkdir(dir.file("shared").c_str(), 0777), 0);
                ASSERT_EQ(chown(dir.file("shared").c_str(), owners.folder, owners.folder), 0);
                ASSERT_EQ(chmod(dir.file("shared").c_str(), 01777), 0);
                ASSERT_EQ(symlink("../victim", dir.file("shared/planted").c_str()), 0);
                ASSERT_EQ(lchown(dir.file("shared/planted").c_str(), owners.link, owners.link), 0);
                ASSERT_EQ(symlink("shared/planted", dir.file("mine").c_str()), 0);

                std::vector<std::string> argv = writer.argv;
                const std::string output = std::string(through) + "/" + writer.output;
                if (std::string(writer.name) == "KitPack") {
                    argv.insert(argv.begin() + 2, {"-o", through});
                } else {
                    std::replace(argv.begin() + 2, argv.end(), writer.output, output);
                }
                const ChildResult result = run_program(argv, writer.answer, dir.path());
                if (owners.followed) {
                    EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
                    EXPECT_EQ(read_file(dir.file("victim/" + writer.output)), made);
                } else {
                    expect_one_failure(writer, result);
                    if (writer.kit) {
                        EXPECT_NE(result.err.find("leads through a link of another user"),
                                  std::string::npos)
                            << result.err;
                    } else {
                        EXPECT_EQ(result.out.find("exists. Replace it"), std::string::npos)
                            << "refused before the question";
                        EXPECT_NE(result.out.find("Cannot open output file!"), std::string::npos)
                            << result.out;
                    }
                    EXPECT_EQ(read_file(dir.file("victim/" + writer.output)), OLD);
                }
                EXPECT_EQ(snapshot(dir.file("victim")).size(), 1u)
                    << names(snapshot(dir.file("victim")));
            }
        }
    }
}

} // namespace
