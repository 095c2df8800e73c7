// The safety of a folder output, `tarven-kit export OUT.ufo`: with --force
// only a UFO folder is replaced, a link is followed to the UFO it leads to,
// and nothing else that stands under OUT is ever removed. A run killed at
// any step leaves OUT the old UFO or the new one, with at most one hidden
// folder of ours beside it, which the next export there removes once its
// process has ended.
#include "child.h"
#include "font_builder.h"
#include "snapshot.h"
#include "supervised.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#ifdef __linux__
#include <sys/sysmacros.h>
#endif

namespace {

namespace fs = std::filesystem;

const std::string EXAMPLES = std::string(TARVEN_SOURCE_DIR) + "/examples/";
const Bytes OLD = {'o', 'l', 'd'};

ChildResult kit_run(std::vector<std::string> arguments, const std::string& directory = "") {
    arguments.insert(arguments.begin(), TARVEN_KIT_BINARY);
    return run_program(arguments, "", directory);
}

// What a folder holds, by relative name: the bytes of each file, and an
// empty entry for each folder.
std::map<std::string, Bytes> tree_of(const std::string& root) {
    std::map<std::string, Bytes> tree;
    for (const auto& item : snapshot(root)) {
        tree[item.first] = item.second.folder ? Bytes{} : item.second.content;
    }
    return tree;
}

// The exports of two fonts, as trees, made once.
struct Exports {
    std::map<std::string, Bytes> old_ufo; // shapes-cubic.tfn
    std::map<std::string, Bytes> new_ufo; // shapes-linear.tfn
    Exports() {
        TempDir dir;
        EXPECT_EQ(kit_run({"export", "-q", EXAMPLES + "shapes-cubic.tfn", dir.file("old.ufo")})
                      .exit_status,
                  0);
        EXPECT_EQ(kit_run({"export", "-q", EXAMPLES + "shapes-linear.tfn", dir.file("new.ufo")})
                      .exit_status,
                  0);
        old_ufo = tree_of(dir.file("old.ufo"));
        new_ufo = tree_of(dir.file("new.ufo"));
    }
};

const Exports& exports() {
    static const Exports made;
    return made;
}

void make_old_ufo(const std::string& path) {
    fs::remove_all(path);
    ASSERT_EQ(kit_run({"export", "-q", EXAMPLES + "shapes-cubic.tfn", path}).exit_status, 0);
}

// A name of ours for a folder left by process `pid`.
bool is_ours(const std::string& name) {
    const std::string prefix = ".tarven-";
    if (name.rfind(prefix, 0) != 0) {
        return false;
    }
    const std::size_t dash = name.find('-', prefix.size());
    return dash != std::string::npos && dash > prefix.size() &&
           name.find_first_not_of("0123456789", prefix.size()) == dash && name.size() == dash + 7;
}

// ---- What stands under OUT ---------------------------------------------------

struct Stand {
    const char* name;
    bool superuser; // only the superuser can make it
    // Makes what stands under `out` in `dir`.
    std::function<void(const TempDir& dir, const std::string& out)> make;
    // The refusal's words, or nullptr where the link is followed to a UFO.
    const char* says;
};

const char* const NOT_A_FOLDER = "is a file, FIFO, socket or device, which a folder does not";

const Stand STANDS[] = {
    {"Fifo", false,
     [](const TempDir& dir, const std::string& out) {
         ASSERT_EQ(mkfifo(dir.file(out).c_str(), 0644), 0);
     },
     NOT_A_FOLDER},
    {"Socket", false,
     [](const TempDir& dir, const std::string& out) {
         const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         ASSERT_GE(fd, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         const std::string path = dir.file(out);
         ASSERT_LT(path.size(), sizeof address.sun_path);
         std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
         ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
         close(fd);
     },
     NOT_A_FOLDER},
    {"Device", true,
     [](const TempDir& dir, const std::string& out) {
         ASSERT_EQ(mknod(dir.file(out).c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
     },
     NOT_A_FOLDER},
    {"File", false,
     [](const TempDir& dir, const std::string& out) { write_file(dir.file(out), OLD); },
     NOT_A_FOLDER},
    {"ReadOnlyFile", false,
     [](const TempDir& dir, const std::string& out) {
         write_file(dir.file(out), OLD);
         ASSERT_EQ(chmod(dir.file(out).c_str(), 0444), 0);
     },
     NOT_A_FOLDER},
    {"OtherUsersFile", true,
     [](const TempDir& dir, const std::string& out) {
         write_file(dir.file(out), OLD);
         ASSERT_EQ(chown(dir.file(out).c_str(), 4321, 4321), 0);
     },
     NOT_A_FOLDER},
    {"HardLink", false,
     [](const TempDir& dir, const std::string& out) {
         write_file(dir.file("other"), OLD);
         ASSERT_EQ(link(dir.file("other").c_str(), dir.file(out).c_str()), 0);
     },
     NOT_A_FOLDER},
    {"LinkToAFile", false,
     [](const TempDir& dir, const std::string& out) {
         write_file(dir.file("other"), OLD);
         ASSERT_EQ(symlink("other", dir.file(out).c_str()), 0);
     },
     NOT_A_FOLDER},
    {"DanglingLink", false,
     [](const TempDir& dir, const std::string& out) {
         ASSERT_EQ(symlink("nowhere.ufo", dir.file(out).c_str()), 0);
     },
     "is a link to a name that does not exist"},
    {"FolderOfAnotherKind", false,
     [](const TempDir& dir, const std::string& out) {
         ASSERT_EQ(mkdir(dir.file(out).c_str(), 0755), 0);
         write_file(dir.file(out + "/cat.jpg"), OLD);
     },
     "is a folder of another kind"},
    {"LinkToAFolderOfAnotherKind", false,
     [](const TempDir& dir, const std::string& out) {
         ASSERT_EQ(mkdir(dir.file("photos").c_str(), 0755), 0);
         write_file(dir.file("photos/cat.jpg"), OLD);
         ASSERT_EQ(symlink("photos", dir.file(out).c_str()), 0);
     },
     "is a folder of another kind"},
    {"LinkToAUfo", false,
     [](const TempDir& dir, const std::string& out) {
         make_old_ufo(dir.file("real.ufo"));
         ASSERT_EQ(symlink("real.ufo", dir.file(out).c_str()), 0);
     },
     nullptr},
    {"ChainOfLinksToAUfo", false,
     [](const TempDir& dir, const std::string& out) {
         ASSERT_EQ(mkdir(dir.file("fonts").c_str(), 0755), 0);
         make_old_ufo(dir.file("fonts/real.ufo"));
         ASSERT_EQ(symlink("real.ufo", dir.file("fonts/link.ufo").c_str()), 0);
         ASSERT_EQ(symlink("fonts/link.ufo", dir.file(out).c_str()), 0);
     },
     nullptr},
};

struct StandCase {
    Stand stand;
    std::string out; // the name OUT
    std::vector<std::string> options;
};

void PrintTo(const StandCase& c, std::ostream* os) {
    *os << c.stand.name << " under " << c.out;
}

std::vector<StandCase> stand_cases() {
    std::vector<StandCase> all;
    for (const Stand& stand : STANDS) {
        all.push_back({stand, "out.ufo", {}});
    }
    // A name without .ufo, made a UFO by --format.
    all.push_back({STANDS[3], "notes.txt", {"--format", "ufo"}});
    return all;
}

class ForcedFolder : public testing::TestWithParam<StandCase> {};

// Refused: one line, status 1, and every entry of the folder as it was,
// what stood under OUT included. Followed: the link stays and the UFO it
// leads to is the new export, with nothing else left beside it.
TEST_P(ForcedFolder, ReplacesOnlyAUfoAndFollowsLinksToOne) {
    const StandCase& c = GetParam();
    if (c.stand.superuser && geteuid() != 0) {
        GTEST_SKIP() << "only the superuser makes " << c.stand.name;
    }
    TempDir dir;
    c.stand.make(dir, c.out);
    const Snapshot before = snapshot(dir.path());
    std::vector<std::string> arguments = {"export", EXAMPLES + "shapes-linear.tfn", c.out,
                                          "--force"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ChildResult result = kit_run(arguments, dir.path());
    if (c.stand.says != nullptr) {
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_NE(result.err.find(c.out + ": " + c.stand.says), std::string::npos) << result.err;
        EXPECT_TRUE(snapshot(dir.path()) == before) << names(snapshot(dir.path()));
        return;
    }
    EXPECT_EQ(result.exit_status, 0) << result.err;
    struct stat status {};
    ASSERT_EQ(lstat(dir.file(c.out).c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    const std::string real = fs::canonical(dir.file(c.out)).string();
    EXPECT_TRUE(tree_of(real) == exports().new_ufo);
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(fs::path(real).parent_path())) {
        beside.push_back(entry.path().filename().string());
    }
    for (const std::string& name : beside) {
        EXPECT_FALSE(is_ours(name)) << name << " left beside " << real;
    }
}

INSTANTIATE_TEST_SUITE_P(Kit, ForcedFolder, testing::ValuesIn(stand_cases()),
                         [](const testing::TestParamInfo<StandCase>& param) {
                             return std::string(param.param.stand.name) +
                                    (param.param.options.empty() ? "" : "WithFormat");
                         });

// A link to a UFO, or to the folder it stands in, that another user planted
// in a sticky folder anyone may write to is not followed; the caller's own
// link and the folder owner's are, as for files.
TEST(PlantedLinkToAUfo, IsFollowedOnlyForItsOwnerOrTheFoldersOwner) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only the superuser can give a link to another user";
    }
    struct Owners {
        uid_t folder;
        uid_t link;
        bool followed;
    };
    for (const Owners owners : {Owners{0, 4321, false}, Owners{0, 0, true},
                                Owners{4321, 4321, true}, Owners{4321, 0, true}}) {
        for (const bool folder_link : {false, true}) {
            SCOPED_TRACE("folder of " + std::to_string(owners.folder) + ", link of " +
                         std::to_string(owners.link) +
                         (folder_link ? ", a link to the folder" : ", a link to the UFO"));
            TempDir dir;
            ASSERT_EQ(mkdir(dir.file("victim").c_str(), 0755), 0);
            make_old_ufo(dir.file("victim/real.ufo"));
            ASSERT_EQ(mkdir(dir.file("shared").c_str(), 0777), 0);
            ASSERT_EQ(chown(dir.file("shared").c_str(), owners.folder, owners.folder), 0);
            ASSERT_EQ(chmod(dir.file("shared").c_str(), 01777), 0);
            const std::string link = folder_link ? "shared/planted" : "shared/out.ufo";
            ASSERT_EQ(
                symlink(folder_link ? "../victim" : "../victim/real.ufo", dir.file(link).c_str()),
                0);
            ASSERT_EQ(lchown(dir.file(link).c_str(), owners.link, owners.link), 0);
            const std::string out = folder_link ? "shared/planted/real.ufo" : "shared/out.ufo";

            const ChildResult result = kit_run(
                {"export", "-q", EXAMPLES + "shapes-linear.tfn", out, "--force"}, dir.path());
            EXPECT_TRUE(fs::is_symlink(dir.file(link)));
            if (owners.followed) {
                EXPECT_EQ(result.exit_status, 0) << result.err;
                EXPECT_TRUE(tree_of(dir.file("victim/real.ufo")) == exports().new_ufo);
            } else {
                EXPECT_EQ(result.exit_status, 1);
                EXPECT_NE(result.err.find("link of another user"), std::string::npos) << result.err;
                EXPECT_TRUE(tree_of(dir.file("victim/real.ufo")) == exports().old_ufo);
            }
        }
    }
}

// ---- Kills and failures ----------------------------------------------------------

// The steps of one export over an old UFO, counted as the tests of single
// files count them: each write, fsync and close of a file or folder under
// the folder the export writes in, and each rename there.
bool is_step(const Syscall& call, const std::string& folder) {
    switch (call.kind) {
    case Syscall::RENAME:
    case Syscall::LINK:
        return true;
    case Syscall::WRITE:
    case Syscall::FSYNC:
    case Syscall::CLOSE:
        return call.file == folder || call.file.rfind(folder + "/", 0) == 0;
    default:
        return false;
    }
}

class UfoExport : public testing::Test {
  protected:
    void SetUp() override {
        if (!supervision_available()) {
            GTEST_SKIP() << "system calls cannot be supervised here";
        }
        folder = fs::canonical(dir.path()).string();
        make_old_ufo(dir.file("out.ufo"));
        ASSERT_TRUE(tree_of(dir.file("out.ufo")) == exports().old_ufo);
        steps = 0;
        const ChildResult counted = run([&](int) { return run_it(); });
        ASSERT_EQ(counted.exit_status, 0) << counted.err;
        ASSERT_TRUE(tree_of(dir.file("out.ufo")) == exports().new_ufo);
        ASSERT_GT(steps, 20);
    }

    // A supervised export over out.ufo, `at_step` asked at each step; counts
    // them in `steps`.
    ChildResult run(const std::function<Verdict(int)>& at_step) {
        int count = 0;
        const ChildResult result =
            run_supervised({TARVEN_KIT_BINARY, "export", "-q", EXAMPLES + "shapes-linear.tfn",
                            "out.ufo", "--force"},
                           "", dir.path(), [&](const Syscall& call) {
                               return is_step(call, folder) ? at_step(count++) : run_it();
                           });
        steps = std::max(steps, count);
        return result;
    }

    // What stands beside out.ufo.
    std::vector<std::string> beside() const {
        std::vector<std::string> names = dir.entries();
        names.erase(std::remove(names.begin(), names.end(), "out.ufo"), names.end());
        return names;
    }

    TempDir dir;
    std::string folder;
    int steps = 0;
};

// SIGKILL at every step: out.ufo is the old UFO or the new one, beside it
// at most one folder of ours, and the next export there leaves nothing of it.
TEST_F(UfoExport, KilledAtAnyStepLeavesTheOldOrTheNewAndTheNextRunCleansUp) {
    const int all = steps;
    int left_behind = 0;
    for (int killed = 0; killed < all; ++killed) {
        SCOPED_TRACE("killed at step " + std::to_string(killed));
        make_old_ufo(dir.file("out.ufo"));
        const ChildResult result =
            run([&](int index) { return index == killed ? kill_here() : run_it(); });
        EXPECT_EQ(result.signal, SIGKILL);
        const std::map<std::string, Bytes> now = tree_of(dir.file("out.ufo"));
        EXPECT_TRUE(now == exports().old_ufo || now == exports().new_ufo);
        const std::vector<std::string> left = beside();
        EXPECT_LE(left.size(), 1u);
        for (const std::string& name : left) {
            EXPECT_TRUE(is_ours(name)) << name;
            EXPECT_TRUE(fs::is_directory(dir.file(name))) << name;
        }
        if (!left.empty()) {
            ++left_behind;
            const ChildResult next = kit_run(
                {"export", "-q", EXAMPLES + "shapes-cubic.tfn", "out.ufo", "--force"}, dir.path());
            EXPECT_EQ(next.exit_status, 0) << next.err;
            EXPECT_EQ(beside(), std::vector<std::string>{});
        }
    }
    EXPECT_GT(left_behind, 0) << "no kill left anything to clean up";
}

// Every step failing in turn with EIO: out.ufo is the old UFO after a
// failure, the new one after success, and nothing is left beside it.
TEST_F(UfoExport, EachFailingStepLeavesTheOldOrTheNewAndNothingBeside) {
    const int all = steps;
    for (int failing = 0; failing < all; ++failing) {
        SCOPED_TRACE("step " + std::to_string(failing) + " fails");
        make_old_ufo(dir.file("out.ufo"));
        const ChildResult result =
            run([&](int index) { return index == failing ? fail_with(EIO) : run_it(); });
        EXPECT_EQ(result.signal, 0);
        const std::map<std::string, Bytes> now = tree_of(dir.file("out.ufo"));
        if (result.exit_status == 0) {
            EXPECT_TRUE(now == exports().new_ufo);
        } else {
            EXPECT_EQ(result.exit_status, 1);
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
            EXPECT_TRUE(now == exports().old_ufo || now == exports().new_ufo);
        }
        EXPECT_EQ(beside(), std::vector<std::string>{});
    }
}

// As where the system cannot swap two names in one step (renameat2 refused):
// killed at every step, out.ufo is the old UFO or the new one with at most
// one folder of ours beside it, which the next export removes; killed
// between the two renames, out.ufo names nothing and both folders, the old
// UFO and the new one, stay for the user, also after the next export.
TEST_F(UfoExport, KilledWithoutASwapInOneStepLosesNeitherUfo) {
    int count_all = 0;
    const auto supervised = [&](const std::function<Verdict(int)>& at_step) {
        int count = 0;
        const ChildResult result =
            run_supervised({TARVEN_KIT_BINARY, "export", "-q", EXAMPLES + "shapes-linear.tfn",
                            "out.ufo", "--force"},
                           "", dir.path(), [&](const Syscall& call) {
                               if (call.number == SYS_renameat2) {
                                   return fail_with(EINVAL);
                               }
                               return is_step(call, folder) ? at_step(count++) : run_it();
                           });
        count_all = std::max(count_all, count);
        return result;
    };
    make_old_ufo(dir.file("out.ufo"));
    ASSERT_EQ(supervised([](int) { return run_it(); }).exit_status, 0);
    ASSERT_TRUE(tree_of(dir.file("out.ufo")) == exports().new_ufo);
    EXPECT_EQ(beside(), std::vector<std::string>{});
    const int all = count_all;
    int between = 0;
    for (int killed = 0; killed < all; ++killed) {
        SCOPED_TRACE("killed at step " + std::to_string(killed));
        for (const std::string& name : beside()) {
            fs::remove_all(dir.file(name));
        }
        make_old_ufo(dir.file("out.ufo"));
        const ChildResult result =
            supervised([&](int index) { return index == killed ? kill_here() : run_it(); });
        EXPECT_EQ(result.signal, SIGKILL);
        const std::vector<std::string> left = beside();
        for (const std::string& name : left) {
            EXPECT_TRUE(is_ours(name)) << name;
        }
        if (!fs::exists(dir.file("out.ufo"))) {
            ++between;
            ASSERT_EQ(left.size(), 2u);
            const std::map<std::string, Bytes> one = tree_of(dir.file(left[0]));
            const std::map<std::string, Bytes> other = tree_of(dir.file(left[1]));
            EXPECT_TRUE((one == exports().old_ufo && other == exports().new_ufo) ||
                        (one == exports().new_ufo && other == exports().old_ufo));
            const ChildResult next =
                kit_run({"export", "-q", EXAMPLES + "shapes-linear.tfn", "other.ufo"}, dir.path());
            EXPECT_EQ(next.exit_status, 0) << next.err;
            fs::remove_all(dir.file("other.ufo"));
            EXPECT_EQ(beside(), left);
            continue;
        }
        const std::map<std::string, Bytes> now = tree_of(dir.file("out.ufo"));
        EXPECT_TRUE(now == exports().old_ufo || now == exports().new_ufo);
        EXPECT_LE(left.size(), 1u);
        if (!left.empty()) {
            const ChildResult next = kit_run(
                {"export", "-q", EXAMPLES + "shapes-cubic.tfn", "out.ufo", "--force"}, dir.path());
            EXPECT_EQ(next.exit_status, 0) << next.err;
            EXPECT_EQ(beside(), std::vector<std::string>{});
        }
    }
    EXPECT_GT(between, 0) << "no kill came between the two renames";
}

// SIGHUP at every step: the guard removes the unfinished folder, and an old
// one swapped out is removed before the signal ends the run.
TEST_F(UfoExport, InterruptedAtAnyStepLeavesTheOldOrTheNewAndNothingBeside) {
    const int all = steps;
    for (int step = 0; step < all; ++step) {
        SCOPED_TRACE("SIGHUP at step " + std::to_string(step));
        make_old_ufo(dir.file("out.ufo"));
        const ChildResult result =
            run_supervised({TARVEN_KIT_BINARY, "export", "-q", EXAMPLES + "shapes-linear.tfn",
                            "out.ufo", "--force"},
                           "", dir.path(), [&, count = 0](const Syscall& call) mutable {
                               if (is_step(call, folder) && count++ == step) {
                                   kill(call.pid, SIGHUP);
                               }
                               return run_it();
                           });
        EXPECT_TRUE(result.signal == SIGHUP || result.exit_status == 0);
        const std::map<std::string, Bytes> now = tree_of(dir.file("out.ufo"));
        EXPECT_TRUE(now == exports().old_ufo || now == exports().new_ufo);
        EXPECT_EQ(beside(), std::vector<std::string>{});
    }
}

// A file of the old folder that cannot be removed after the swap: the run
// says so, the new UFO stands, the rest of the old one is left under a name
// of ours, and the next export there removes it.
TEST_F(UfoExport, AnOldFolderNotAllRemovedIsReportedAndTheNextRunRemovesIt) {
    make_old_ufo(dir.file("out.ufo"));
    bool failed = false;
    const ChildResult result = run_supervised(
        {TARVEN_KIT_BINARY, "export", "-q", EXAMPLES + "shapes-linear.tfn", "out.ufo", "--force"},
        "", dir.path(),
        [&](const Syscall& call) {
            const bool glyph =
                call.file.size() > 5 && call.file.compare(call.file.size() - 5, 5, ".glif") == 0;
            if (call.kind == Syscall::REMOVE && glyph && !failed) {
                failed = true;
                return fail_with(EIO);
            }
            return run_it();
        },
        true);
    ASSERT_TRUE(failed);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE(result.err.find("written, but the old folder could not all be removed"),
              std::string::npos)
        << result.err;
    EXPECT_TRUE(tree_of(dir.file("out.ufo")) == exports().new_ufo);
    const std::vector<std::string> left = beside();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(is_ours(left[0])) << left[0];

    const ChildResult next =
        kit_run({"export", "-q", EXAMPLES + "shapes-cubic.tfn", "out.ufo", "--force"}, dir.path());
    EXPECT_EQ(next.exit_status, 0) << next.err;
    EXPECT_EQ(beside(), std::vector<std::string>{});
    EXPECT_TRUE(tree_of(dir.file("out.ufo")) == exports().old_ufo);
}

// ---- Folders that earlier runs left ----------------------------------------------

// A process that has ended, by its number.
pid_t ended_process() {
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return pid;
}

// Only a folder of ours whose process has ended and whose lock no one holds
// is removed; a live process's folder, a locked one, the two folders of one
// process (a run ended between its two renames), a file and other names
// stay.
TEST(StaleFolder, OfAnEndedRunIsRemovedAndNothingElse) {
    TempDir dir;
    const std::string dead = std::to_string(ended_process());
    const std::string locked_by_another = std::to_string(ended_process());
    const std::string twice = std::to_string(ended_process());
    const std::string alive = std::to_string(getpid());
    const std::string stale = ".tarven-" + dead + "-Abc123";
    ASSERT_EQ(mkdir(dir.file(stale).c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file(stale + "/glyphs").c_str(), 0755), 0);
    write_file(dir.file(stale + "/glyphs/a.glif"), OLD);
    const std::vector<std::string> kept = {
        ".tarven-" + alive + "-Abc124", ".tarven-" + locked_by_another + "-Abc125",
        ".tarven-Abc126", ".tarven-" + twice + "-Abc128", ".tarven-" + twice + "-Abc129"};
    for (const std::string& name : kept) {
        ASSERT_EQ(mkdir(dir.file(name).c_str(), 0755), 0);
    }
    const int locked = open(dir.file(kept[1]).c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(locked, 0);
    ASSERT_EQ(flock(locked, LOCK_EX), 0);
    const std::string file = ".tarven-" + dead + "-Abc127";
    write_file(dir.file(file), OLD);

    const ChildResult result =
        kit_run({"export", "-q", EXAMPLES + "futural.tfn", "out.ufo"}, dir.path());
    close(locked);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    std::vector<std::string> expected = kept;
    expected.push_back(file);
    expected.push_back("out.ufo");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.entries(), expected);
}

} // namespace
