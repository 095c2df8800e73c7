// Whole-file reading and the safe write: a destination is only ever the old
// file or the complete new one, and no temporary file outlives a call.
#include "core_support.h"
#include "files.h"
#include "library.h"
#include "output_steps.h"
#include "supervised.h"
#include "traced.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using kit::Bytes;

// Gives the permission bits alone, without the file type. The struct starts zeroed, so a name that
// cannot be looked up gives 0 and fails a comparison with a real mode.
mode_t mode_of(const std::string& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_mode & 0777;
}

TEST(KitFiles, WritesANewFileWithTheModeOfAnyNewFile) {
    TempDir folder;
    // A new file gets 0666 less the mask: 0666 & ~027 is 0640, the mode expected below. The mask
    // belongs to the whole process, so it is put back before the first ASSERT, which could leave
    // the test early.
    const mode_t old_mask = ::umask(027);
    kit::Error error;
    // The 0 and the 255 would show up handling that treats the content as text, such as stopping
    // at a zero byte.
    const Bytes bytes = {1, 2, 3, 0, 255};
    const bool written = kit::write_file_safely(folder.file("out.fnt"), bytes, false, error);
    ::umask(old_mask);
    ASSERT_TRUE(written) << error.message;
    EXPECT_EQ(read_file(folder.file("out.fnt")), bytes);
    EXPECT_EQ(mode_of(folder.file("out.fnt")), 0640u);
    // The full listing also proves that no temporary file stayed beside the result.
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"out.fnt"});
    Bytes read;
    ASSERT_TRUE(kit::read_file(folder.file("out.fnt"), read, error)) << error.message;
    EXPECT_EQ(read, bytes);
}

TEST(KitFiles, RefusesAnExistingDestinationUnlessForced) {
    TempDir folder;
    const std::string path = folder.file("out.fnt");
    write_file(path, {9, 9});
    kit::Error error;
    EXPECT_FALSE(kit::write_file_safely(path, {1}, false, error));
    EXPECT_EQ(error.kind, kit::ErrorKind::EXISTS);
    EXPECT_EQ(error.message, "already exists");
    EXPECT_EQ(read_file(path), (Bytes{9, 9}));
    ASSERT_TRUE(kit::write_file_safely(path, {1}, true, error)) << error.message;
    EXPECT_EQ(read_file(path), (Bytes{1}));
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"out.fnt"});
}

TEST(KitFiles, FailuresLeaveNothingBehind) {
    TempDir folder;
    kit::Error error;
    // Forced, so the refusal of an existing destination cannot be what makes this call or the one
    // on the folder fail.
    EXPECT_FALSE(kit::write_file_safely(folder.file("missing/out.fnt"), {1}, true, error));
    EXPECT_EQ(error.message, "its folder does not exist");
    ASSERT_EQ(::mkdir(folder.file("sub").c_str(), 0755), 0);
    EXPECT_FALSE(kit::write_file_safely(folder.file("sub"), {1}, true, error));
    EXPECT_EQ(error.message, "is a folder");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"sub"});

    // A write that the file size limit stops half way, in a child process so
    // that the limit ends with it.
    const std::string path = folder.file("big.fnt");
    const pid_t pid = ::fork();
    if (pid == 0) {
        // By default SIGXFSZ would kill the child at the limit. Ignored, it lets the write fail
        // with an error that the code under test has to handle.
        std::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit = {100, 100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        kit::Error child_error;
        // 1000 bytes against a limit of 100, so the file cannot be completed. Failed expectations
        // in a child would not reach the parent's report, so the verdict travels as the exit
        // status; _exit keeps the child from running the rest of the test program.
        const bool written = kit::write_file_safely(path, Bytes(1000, 7), false, child_error);
        ::_exit(!written && child_error.kind == kit::ErrorKind::CANNOT_WRITE &&
                        child_error.message.rfind("cannot write", 0) == 0
                    ? 0
                    : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status, so WIFEXITED is asked first.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"sub"});
}

// A packed font of the example, made by the packer, and the outline font
// that unpack makes of it beside it.
struct UnpackFolder {
    TempDir folder;
    UnpackFolder() {
        // A constructor cannot use ASSERT, which returns from its function; a failed packing is
        // recorded and the test goes on.
        const ChildResult packed = run_program(
            {TARVEN_BINARY, TARVEN_SOURCE_DIR "/examples/futural.tfn", folder.file("f.tpk")});
        EXPECT_EQ(packed.exit_status, 0) << packed.out;
    }
    // The file names are relative, so the command must run with this folder as its working
    // directory.
    std::vector<std::string> unpack(bool force) const {
        std::vector<std::string> argv = {TARVEN_KIT_BINARY, "unpack", "f.tpk", "out.tfn"};
        if (force) {
            // Position 2 is just after the subcommand: unpack --force f.tpk out.tfn.
            argv.insert(argv.begin() + 2, "--force");
        }
        return argv;
    }
};

// Ctrl-C while the new file is written leaves the folder as it was: no
// temporary file, whether the file system has unnamed files or not.
TEST(KitFiles, InterruptedWriteLeavesNothingBehind) {
    if (!supervision_available()) {
        GTEST_SKIP() << "system calls cannot be supervised here";
    }
    for (bool named : {false, true}) {
        for (bool force : {false, true}) {
            SCOPED_TRACE(std::string(named ? "named" : "unnamed") + " temporary file" +
                         (force ? ", replacing" : ""));
            UnpackFolder unpacking;
            // Calls are matched by the text of their path, so the folder is spelled with its links
            // resolved.
            const std::string folder = real_path(unpacking.folder.path());
            std::vector<std::string> before = {"f.tpk"};
            if (force) {
                write_file(unpacking.folder.file("out.tfn"), {7, 7});
                before.push_back("out.tfn");
            }
            bool interrupted = false;
            ChildResult result = run_supervised(
                unpacking.unpack(force), "", unpacking.folder.path(), [&](const Syscall& call) {
                    // Refusing the unnamed file acts out a file system without them, so the run
                    // has to take the named way.
                    if (call.kind == Syscall::OPEN_UNNAMED && named) {
                        return fail_with(EOPNOTSUPP);
                    }
                    // Only the first write below the folder triggers the signal. The added slash
                    // keeps out a sibling whose name merely begins the same, and messages written
                    // elsewhere do not count.
                    if (call.kind == Syscall::WRITE && !interrupted &&
                        call.file.rfind(folder + "/", 0) == 0) {
                        interrupted = true;
                        ::kill(call.pid, SIGINT);
                    }
                    // The interrupted write itself still goes ahead, with the signal already sent.
                    return run_it();
                });
            // Without this, a run that never wrote into the folder could pass for a clean one.
            EXPECT_TRUE(interrupted);
            // The run has to end by the signal itself, not by an ordinary exit, so that its caller
            // can see it was interrupted.
            EXPECT_EQ(result.signal, SIGINT);
            EXPECT_EQ(unpacking.folder.entries(), before);
            if (force) {
                EXPECT_EQ(read_file(unpacking.folder.file("out.tfn")), (Bytes{7, 7}));
            }
        }
    }
}

// After the new file gets its name, by a link or a rename, its folder is
// synced; seen from outside with strace.
TEST(KitFiles, FolderIsSyncedAfterTheNewName) {
    for (bool force : {false, true}) {
        SCOPED_TRACE(force ? "replacing" : "a new name");
        UnpackFolder unpacking;
        if (force) {
            write_file(unpacking.folder.file("out.tfn"), {7, 7});
        }
        const Trace trace = trace_naming(unpacking.unpack(force), "", unpacking.folder.path());
        if (!trace.available) {
            GTEST_SKIP() << trace.why;
        }
        // The order of calls in a failed run would prove nothing, so the test stops here.
        ASSERT_EQ(trace.result.exit_status, 0) << trace.result.out;
        EXPECT_TRUE(
            folder_synced_after_naming(trace, real_path(unpacking.folder.path()), "out.tfn"));
    }
}

TEST(KitFiles, ReadingSaysWhyItCannot) {
    TempDir folder;
    Bytes bytes;
    kit::Error error;
    EXPECT_FALSE(kit::read_file(folder.file("none"), bytes, error));
    EXPECT_EQ(error.message, "cannot open: No such file or directory");
    // A folder can be opened for reading and fails only at the read, hence "cannot read" here and
    // "cannot open" for the missing name.
    EXPECT_FALSE(kit::read_file(folder.path(), bytes, error));
    EXPECT_EQ(error.message, "cannot read: Is a directory");
    // An empty file is a success with no bytes, not to be confused with a failed read.
    write_file(folder.file("empty"), {});
    EXPECT_TRUE(kit::read_file(folder.file("empty"), bytes, error));
    EXPECT_TRUE(bytes.empty());
}

} // namespace
