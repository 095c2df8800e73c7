// TARVEN: what becomes of whatever stands under the output name. A regular
// file is replaced as a whole or not at all, whatever fails and whenever the
// run is killed; links lead to what they name and stay as they are; devices
// and open files are written in place; what cannot be positioned is refused
// before any work. Failures and kills are placed exactly, at the program's
// own system calls, through supervised.h.
#include "child.h"
#include "model.h"
#include "output_steps.h"
#include "snapshot.h"
#include "supervised.h"
#include "traced.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <random>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <tuple>
#include <unistd.h>
#include <vector>
#ifdef __linux__
#include <sys/sysmacros.h> // makedev; elsewhere in sys/types.h
#endif

namespace {

const std::string IN = "in.fnt";
const std::string OUT = "out.pft";
const Bytes OLD_OUTPUT = {'o', 'l', 'd', ' ', 'p', 'a', 'c', 'k', 'e', 'd', 0, 0xFF};

const std::string CANNOT_OPEN = model::report("Cannot open output file!\n", "TARVEN", 78);
const std::string CANNOT_WRITE = model::report("Cannot write output file!\n", "TARVEN", 185);
const std::string CANNOT_REOPEN = model::report("Cannot reopen output file!\n", "TARVEN", 181);

std::string not_durable(const std::string& output) {
    return model::report("Cannot write output file!\nThe new packed font already stands under \"" +
                             output + "\", but its folder could not be synced.\n",
                         "TARVEN", 185);
}

// Linear glyphs of up to `polylines` random polylines each.
Bytes random_font(int glyphs, unsigned seed = 7, int polylines = 2) {
    std::mt19937 rng(seed);
    FontLayout layout;
    layout.first_code = 1;
    for (int k = 0; k < glyphs; ++k) {
        Bytes glyph;
        for (int p = static_cast<int>(rng() % static_cast<unsigned>(polylines + 1)); p > 0; --p) {
            const int count = 2 + static_cast<int>(rng() % 6);
            append_u16(glyph, static_cast<std::uint16_t>(count));
            for (int i = 0; i < 2 * count; ++i) {
                glyph.push_back(static_cast<std::uint8_t>(rng() % 48));
            }
        }
        append_u16(glyph, 0);
        layout.glyphs.push_back(glyph);
    }
    return build_font(layout);
}

// The transcript of a successful run, cut where a failure shows: after the
// last glyph of phase 2, or after the pointer update is announced.
std::string up_to_the_update(const model::Run& run) {
    return run.transcript.substr(0, run.transcript.find(model::ERASE + "   Updating"));
}
std::string into_the_update(const model::Run& run) {
    const std::string update = "   Updating table of pointers...";
    return run.transcript.substr(0, run.transcript.find(update) + update.size());
}

ChildResult pack(const TempDir& dir, const std::string& output, const std::string& answer) {
    return run_program({tarven_binary(), IN, output}, answer, dir.path());
}

// ---- The packed font's steps, as the program's system calls show them ----

// A run that packs IN into OUT, with an old OUT to replace, supervised. With
// `named` the file system is made to lack unnamed files, so the packed font
// gets a name of its own from the start. `at_step` is asked about each step
// of the packed font, counted from 0.
ChildResult supervised_pack(const TempDir& dir, bool named,
                            const std::function<Verdict(Step, int)>& at_step) {
    return supervised_run(dir, {tarven_binary(), IN, OUT}, "y", {IN}, named, at_step);
}

std::vector<Step> steps_of_a_pack(const TempDir& dir, bool named) {
    return steps_of_a_run(dir, {tarven_binary(), IN, OUT}, "y", {IN}, named);
}

// Packs once for each of `steps`, killed by SIGKILL at that step, and hands
// `check` the step's index after each run.
void kill_at_each_step(const TempDir& dir, bool named, const std::vector<Step>& steps,
                       const std::function<void(std::size_t)>& check) {
    for (std::size_t killed = 0; killed < steps.size(); ++killed) {
        SCOPED_TRACE("killed at " + std::string(step_name(steps[killed])) + " (step " +
                     std::to_string(killed) + ")");
        ChildResult result = supervised_pack(dir, named, [&](Step, int index) {
            return index == static_cast<int>(killed) ? kill_here() : run_it();
        });
        EXPECT_EQ(result.signal, SIGKILL);
        check(killed);
    }
}

// Each case runs with one thread and with eight (TARVEN_THREADS): a packed
// font written by threads, each piece at its place, meets the same faults
// with the same outcome, though its writes come in another order.
class Supervised : public ::testing::TestWithParam<std::tuple<bool, unsigned>> {
  protected:
    void SetUp() override {
        if (!supervision_available()) {
            GTEST_SKIP() << "system calls cannot be supervised here";
        }
        setenv("TARVEN_THREADS", std::to_string(std::get<1>(GetParam())).c_str(), 1);
    }
    void TearDown() override { unsetenv("TARVEN_THREADS"); }
    bool named() const { return std::get<0>(GetParam()); }
};

std::string file_system_name(const testing::TestParamInfo<std::tuple<bool, unsigned>>& info) {
    const unsigned threads = std::get<1>(info.param);
    return std::string(std::get<0>(info.param) ? "NamedFile" : "UnnamedFile") +
           std::to_string(threads) + (threads == 1 ? "Thread" : "Threads");
}

// Each write, the positioning for the pointer update, the fsync, close,
// link and rename of the packed font fail in turn, with each error a full or
// failing disk gives. Every run reports its failure where it shows and exits
// 1, and the folder stays exactly as it was. A failing sync of the folder,
// after the rename, says that the new packed font stands there.
TEST_P(Supervised, EachFailingStepIsReportedAndChangesNothing) {
    TempDir dir;
    // Header and tables go to the file with the first glyphs, so that every
    // failing write but the pointer update's shows at the end of phase 2.
    const Bytes font = random_font(2000, 7, 8);
    write_file(dir.file(IN), font);
    write_file(dir.file(OUT), OLD_OUTPUT);
    const model::Run run = model::pack(font, IN, OUT, true);
    ASSERT_GT(run.packed.size(), 3u * 20480u);

    const std::vector<Step> steps = steps_of_a_pack(dir, named());
    ASSERT_EQ(read_file(dir.file(OUT)), run.packed);
    write_file(dir.file(OUT), OLD_OUTPUT);
    const auto seek = std::find(steps.begin(), steps.end(), Step::SEEK);
    ASSERT_NE(seek, steps.end());
    for (Step required : {Step::WRITE, Step::FSYNC, Step::CLOSE, Step::RENAME, Step::FOLDER_SYNC}) {
        EXPECT_NE(std::find(steps.begin(), steps.end(), required), steps.end())
            << step_name(required);
    }
    EXPECT_EQ(std::count(steps.begin(), steps.end(), Step::LINK), named() ? 0 : 1);

    Snapshot before = snapshot(dir.path());
    for (std::size_t failing = 0; failing < steps.size(); ++failing) {
        const Step step = steps[failing];
        for (int error : {ENOSPC, EIO, EDQUOT}) {
            SCOPED_TRACE(std::string(step_name(step)) + " (step " + std::to_string(failing) +
                         ") fails with " + std::strerror(error));
            ChildResult result = supervised_pack(dir, named(), [&](Step, int index) {
                return index == static_cast<int>(failing) ? fail_with(error) : run_it();
            });
            EXPECT_EQ(result.signal, 0);
            EXPECT_EQ(result.exit_status, 1);
            Snapshot after = snapshot(dir.path());
            if (step == Step::FOLDER_SYNC) {
                EXPECT_EQ(result.out, into_the_update(run) + not_durable(OUT));
                EXPECT_EQ(after[OUT].content, run.packed);
                EXPECT_EQ(names(after), names(before));
                write_file(dir.file(OUT), OLD_OUTPUT);
                before = snapshot(dir.path());
                continue;
            }
            const bool before_update = step == Step::WRITE && steps.begin() + failing < seek;
            const std::string report = step == Step::SEEK ? CANNOT_REOPEN : CANNOT_WRITE;
            EXPECT_EQ(result.out,
                      (before_update ? up_to_the_update(run) : into_the_update(run)) + report);
            EXPECT_EQ(names(after), names(before));
            EXPECT_TRUE(after == before) << "a file of the folder was changed";
        }
    }
}

// SIGKILL at every step of a large run. Until the packed font is given a
// name the folder stays exactly as it was; after that, at worst a hidden
// file stands beside the output. The old output is intact up to the rename,
// and the new one complete after it.
TEST_P(Supervised, KilledAtAnyStepTheOldOutputIsIntact) {
    TempDir dir;
    const Bytes font = random_font(8000, 11, 8);
    write_file(dir.file(IN), font);
    write_file(dir.file(OUT), OLD_OUTPUT);
    const std::vector<Step> steps = steps_of_a_pack(dir, named());
    ASSERT_GT(std::count(steps.begin(), steps.end(), Step::WRITE), 15);
    const Bytes packed = read_file(dir.file(OUT));
    write_file(dir.file(OUT), OLD_OUTPUT);
    Snapshot before = snapshot(dir.path());
    const auto link = std::find(steps.begin(), steps.end(), Step::LINK);
    const auto rename = std::find(steps.begin(), steps.end(), Step::RENAME);
    ASSERT_NE(rename, steps.end());
    bool named_yet = named();

    kill_at_each_step(dir, named(), steps, [&](std::size_t killed) {
        if (link != steps.end() && steps.begin() + killed > link) {
            named_yet = true;
        }
        if (steps.begin() + killed > rename) {
            EXPECT_EQ(read_file(dir.file(OUT)), packed);
            write_file(dir.file(OUT), OLD_OUTPUT);
            before = snapshot(dir.path());
            return;
        }
        EXPECT_EQ(read_file(dir.file(OUT)), OLD_OUTPUT);
        const std::vector<std::string> left = remove_new_files(dir, before, snapshot(dir.path()));
        for (const std::string& name : left) {
            EXPECT_EQ(name.rfind(".tarven-", 0), 0u) << name;
        }
        EXPECT_LE(left.size(), named_yet ? 1u : 0u);
        EXPECT_TRUE(snapshot(dir.path()) == before) << "a file of the folder was changed";
    });
}

// SIGKILL at every step of a run whose output name is new. The unnamed
// packed font takes that name in one step, so the folder holds either what
// it held before or the complete packed font, and never a name of ours.
TEST_P(Supervised, KilledAtAnyStepANewOutputIsAllOrNothing) {
    TempDir dir;
    const Bytes font = random_font(8000, 11, 8);
    write_file(dir.file(IN), font);
    const std::vector<Step> steps = steps_of_a_pack(dir, named());
    const Bytes packed = read_file(dir.file(OUT));
    std::remove(dir.file(OUT).c_str());
    const Snapshot before = snapshot(dir.path());
    EXPECT_EQ(std::count(steps.begin(), steps.end(), Step::RENAME), named() ? 1 : 0);

    kill_at_each_step(dir, named(), steps, [&](std::size_t) {
        Snapshot after = snapshot(dir.path());
        if (after.count(OUT) != 0) {
            EXPECT_EQ(after[OUT].content, packed);
            std::remove(dir.file(OUT).c_str());
            after = snapshot(dir.path());
        }
        if (!named()) {
            EXPECT_TRUE(after == before) << "the folder was changed";
        }
        remove_new_files(dir, before, after);
    });
}

// The attack on the old reopen by name: while the pointer table is written,
// replace the packed font's name with a link to another file. Without
// unnamed files there is no name; the output itself swapped for a link
// leads nowhere either. With a named packed font the swap is found out
// before the rename. The other file is never written.
TEST_P(Supervised, SwappingANameDoesNotRedirectTheUpdate) {
    TempDir dir;
    const Bytes font = random_font(200);
    write_file(dir.file(IN), font);
    write_file(dir.file(OUT), OLD_OUTPUT);
    const Bytes victim = {'v', 'i', 'c', 't', 'i', 'm'};
    write_file(dir.file("victim"), victim);
    const model::Run run = model::pack(font, IN, OUT, true);

    std::vector<std::string> during;
    ChildResult result = supervised_pack(dir, named(), [&](Step step, int) {
        if (step == Step::SEEK) {
            during = dir.entries();
            for (const std::string& name : during) {
                if (name.rfind(".tarven-", 0) == 0) {
                    unlink(dir.file(name).c_str());
                    EXPECT_EQ(symlink("victim", dir.file(name).c_str()), 0);
                }
            }
            unlink(dir.file(OUT).c_str());
            EXPECT_EQ(symlink("victim", dir.file(OUT).c_str()), 0);
        }
        return run_it();
    });

    EXPECT_EQ(read_file(dir.file("victim")), victim);
    struct stat status {};
    ASSERT_EQ(lstat(dir.file(OUT).c_str(), &status), 0);
    if (named()) {
        ASSERT_EQ(during.size(), 4u) << "in.fnt, out.pft, victim and the packed font's name";
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.out, into_the_update(run) + CANNOT_WRITE);
        EXPECT_TRUE(S_ISLNK(status.st_mode));
    } else {
        EXPECT_EQ(during, (std::vector<std::string>{IN, OUT, "victim"}));
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.out, run.transcript);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(read_file(dir.file(OUT)), run.packed);
    }
}

INSTANTIATE_TEST_SUITE_P(Replace, Supervised,
                         testing::Combine(testing::Bool(), testing::Values(1u, 8u)),
                         file_system_name);

// ---- What stands under the output name ------------------------------------

// A link chain is followed to its end, whose file is replaced in its own
// folder; the links stay as they were, and so does the replaced file's mode.
TEST(ReplaceLinks, ChainIsFollowedAndKept) {
    TempDir dir;
    const Bytes font = random_font(40);
    write_file(dir.file(IN), font);
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    write_file(dir.file("sub/real.pft"), OLD_OUTPUT);
    chmod(dir.file("sub/real.pft").c_str(), 0640);
    ASSERT_EQ(symlink("sub/hop", dir.file(OUT).c_str()), 0);
    ASSERT_EQ(symlink("real.pft", dir.file("sub/hop").c_str()), 0);
    const Snapshot before = snapshot(dir.path());

    ChildResult result = pack(dir, OUT, "y");

    const model::Run run = model::pack(font, IN, OUT, true);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, run.transcript);
    EXPECT_EQ(read_file(dir.file("sub/real.pft")), run.packed);
    Snapshot after = snapshot(dir.path());
    EXPECT_EQ(names(after), names(before));
    EXPECT_TRUE(after[OUT] == before.at(OUT));
    EXPECT_TRUE(after["sub/hop"] == before.at("sub/hop"));
    EXPECT_EQ(after["sub/real.pft"].mode, before.at("sub/real.pft").mode);
}

// A link that leads nowhere: its target is created, the link stays.
TEST(ReplaceLinks, DanglingLinkGetsItsTarget) {
    TempDir dir;
    const Bytes font = random_font(40);
    write_file(dir.file(IN), font);
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    ASSERT_EQ(symlink("sub/new.pft", dir.file(OUT).c_str()), 0);

    ChildResult result = pack(dir, OUT, "y");

    const model::Run run = model::pack(font, IN, OUT, true);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, run.transcript);
    EXPECT_EQ(read_file(dir.file("sub/new.pft")), run.packed);
    struct stat status {};
    ASSERT_EQ(lstat(dir.file(OUT).c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{IN, OUT, "sub"}));
}

// The other names of a replaced file keep its old content, as with any
// replace that is all or nothing.
TEST(ReplaceLinks, HardLinkKeepsTheOldContent) {
    TempDir dir;
    const Bytes font = random_font(40);
    write_file(dir.file(IN), font);
    write_file(dir.file(OUT), OLD_OUTPUT);
    ASSERT_EQ(link(dir.file(OUT).c_str(), dir.file("other.pft").c_str()), 0);

    ChildResult result = pack(dir, OUT, "y");

    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(read_file(dir.file(OUT)), model::pack(font, IN, OUT, true).packed);
    EXPECT_EQ(read_file(dir.file("other.pft")), OLD_OUTPUT);
}

// The replaced file's mode, and its owner and group where the run may set
// them: always for the superuser, the group for a member of it.
TEST(ReplaceAttributes, ModeOwnerAndGroupAreKept) {
    TempDir dir;
    write_file(dir.file(IN), random_font(40));
    write_file(dir.file(OUT), OLD_OUTPUT);
    const bool superuser = geteuid() == 0;
    const uid_t owner = superuser ? 4321 : geteuid();
    gid_t group = superuser ? 4322 : getegid();
    if (!superuser) {
        gid_t groups[64];
        int count = getgroups(64, groups);
        for (int i = 0; i < count; ++i) {
            if (groups[i] != getegid()) {
                group = groups[i];
            }
        }
    }
    ASSERT_EQ(chown(dir.file(OUT).c_str(), owner, group), 0);
    ASSERT_EQ(chmod(dir.file(OUT).c_str(), 0640), 0);

    ChildResult result = pack(dir, OUT, "y");

    EXPECT_EQ(result.exit_status, 0);
    struct stat status {};
    ASSERT_EQ(stat(dir.file(OUT).c_str(), &status), 0);
    EXPECT_NE(read_file(dir.file(OUT)), OLD_OUTPUT);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(status.st_uid, owner);
    EXPECT_EQ(status.st_gid, group);
}

// A device is written in place: the device stays, and what it does with the
// bytes is its own affair. The superuser gets devices of the test's own, so
// that nothing outside the test's folder is at stake.
std::string device(const TempDir& dir, const char* name, unsigned minor) {
    if (geteuid() != 0) {
        return std::string("/dev/") + name;
    }
    const std::string path = dir.file(name);
    if (mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) != 0) {
        return "";
    }
    return path;
}

TEST(ReplaceDevices, CharacterDeviceIsWrittenInPlace) {
    TempDir dir;
    const Bytes font = random_font(3000);
    write_file(dir.file(IN), font);
    const std::string null = device(dir, "null", 3);
    ASSERT_FALSE(null.empty());
    struct stat before {};
    ASSERT_EQ(stat(null.c_str(), &before), 0);

    ChildResult result = pack(dir, null, "y");

    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, model::pack(font, IN, null, true).transcript);
    struct stat after {};
    ASSERT_EQ(stat(null.c_str(), &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
}

// A device that refuses the bytes is a write failure like any other.
TEST(ReplaceDevices, FullDeviceIsAWriteFailure) {
    TempDir dir;
    const Bytes font = random_font(3000);
    write_file(dir.file(IN), font);
    const std::string full = device(dir, "full", 7);
    ASSERT_FALSE(full.empty());

    ChildResult result = pack(dir, full, "y");

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, up_to_the_update(model::pack(font, IN, full, true)) + CANNOT_WRITE);
}

// An open file reached through /dev/fd, as `tarven in.fnt /dev/fd/3
// 3<>held.pft` in a shell: written in place, no file made beside it.
TEST(ReplaceDevices, OpenFileIsWrittenInPlace) {
    TempDir dir;
    const Bytes font = random_font(3000);
    write_file(dir.file(IN), font);
    write_file(dir.file("held.pft"), OLD_OUTPUT);
    struct stat before {};
    ASSERT_EQ(stat(dir.file("held.pft").c_str(), &before), 0);
    const std::string output = "/dev/fd/3";

    ChildResult result = run_program_prepared({tarven_binary(), IN, output}, "y", dir.path(), [] {
        int fd = open("held.pft", O_RDWR);
        if (fd < 0 || dup2(fd, 3) != 3) {
            _exit(126);
        }
    });

    const model::Run run = model::pack(font, IN, output, true);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, run.transcript);
    EXPECT_EQ(read_file(dir.file("held.pft")), run.packed);
    struct stat after {};
    ASSERT_EQ(stat(dir.file("held.pft").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"held.pft", IN}));
}

// What cannot take a packed font is refused before the question and before
// any work, and stays as it was.
struct Refusal {
    const char* name;
    std::function<std::string(const TempDir&)> make; // returns the output name
};

void PrintTo(const Refusal& c, std::ostream* os) {
    *os << c.name;
}

class Refused : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refused, BeforeTheQuestion) {
    TempDir dir;
    write_file(dir.file(IN), random_font(40));
    const std::string output = GetParam().make(dir);
    const Snapshot before = snapshot(dir.path());

    ChildResult result = pack(dir, output, "y");

    EXPECT_EQ(result.out, CANNOT_OPEN);
    EXPECT_EQ(result.exit_status, 1);
    const Snapshot after = snapshot(dir.path());
    EXPECT_EQ(names(after), names(before));
    EXPECT_TRUE(after == before);
}

std::string refusal_name(const testing::TestParamInfo<Refusal>& info) {
    return info.param.name;
}

const Refusal REFUSALS[] = {
    {"Fifo",
     [](const TempDir& dir) {
         EXPECT_EQ(mkfifo(dir.file(OUT).c_str(), 0644), 0);
         return OUT;
     }},
    {"LinkToAFifo",
     [](const TempDir& dir) {
         EXPECT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
         EXPECT_EQ(symlink("fifo", dir.file(OUT).c_str()), 0);
         return OUT;
     }},
    // Standard output is the pipe the test reads.
    {"StandardOutputAPipe", [](const TempDir&) { return std::string("/dev/stdout"); }},
    {"Socket",
     [](const TempDir& dir) {
         int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::snprintf(address.sun_path, sizeof address.sun_path, "%s", dir.file(OUT).c_str());
         EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         close(fd);
         return OUT;
     }},
    {"LinkToAFolder",
     [](const TempDir& dir) {
         EXPECT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
         EXPECT_EQ(symlink("sub", dir.file(OUT).c_str()), 0);
         return OUT;
     }},
    {"LinkLoop",
     [](const TempDir& dir) {
         EXPECT_EQ(symlink("loop", dir.file(OUT).c_str()), 0);
         EXPECT_EQ(symlink(OUT.c_str(), dir.file("loop").c_str()), 0);
         return OUT;
     }},
    {"DanglingLinkIntoNoFolder",
     [](const TempDir& dir) {
         EXPECT_EQ(symlink("nowhere/out.pft", dir.file(OUT).c_str()), 0);
         return OUT;
     }},
    {"DanglingLinkTooLong",
     [](const TempDir& dir) {
         EXPECT_EQ(symlink(std::string(300, 'n').c_str(), dir.file(OUT).c_str()), 0);
         return OUT;
     }},
};
INSTANTIATE_TEST_SUITE_P(Replace, Refused, testing::ValuesIn(REFUSALS), refusal_name);

// ---- Durability -----------------------------------------------------------

// After the rename the output's folder is synced, so that the new name
// survives a power loss; seen from outside with strace.
TEST(ReplaceDurability, FolderIsSyncedAfterTheRename) {
    TempDir dir;
    write_file(dir.file(IN), random_font(40));
    write_file(dir.file(OUT), OLD_OUTPUT);
    const Trace trace = trace_naming({tarven_binary(), IN, OUT}, "y", dir.path());
    if (!trace.available) {
        GTEST_SKIP() << trace.why;
    }
    ASSERT_EQ(trace.result.exit_status, 0) << trace.result.out;
    EXPECT_TRUE(folder_synced_after_naming(trace, real_path(dir.path()), OUT));
}

} // namespace
