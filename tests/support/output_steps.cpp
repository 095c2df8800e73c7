/*
 * Picks the calls that concern a program's output out of all the system calls of a supervised run.
 * Steps does the sorting by kind and path, and supervised_run numbers the calls it accepts and
 * lets the callback decide their fate. steps_of_a_run records a run without interfering, so an
 * index into its result is the number that at_step gets for the same step in a run that behaves
 * alike.
 */
#include "output_steps.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

std::string real_path(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? resolved : path;
}

const char* step_name(Step step) {
    switch (step) {
    case Step::WRITE:
        return "write";
    case Step::SEEK:
        return "seek";
    case Step::FSYNC:
        return "fsync";
    case Step::CLOSE:
        return "close";
    case Step::LINK:
        return "link";
    case Step::RENAME:
        return "rename";
    case Step::FOLDER_SYNC:
        return "folder sync";
    }
    return "";
}

Steps::Steps(const TempDir& dir, const std::vector<std::string>& inputs)
    : folder_(real_path(dir.path())) {
    for (const std::string& input : inputs) {
        // Inputs are names within the folder; they are stored as full resolved paths to compare
        // equal to call.file.
        inputs_.insert(folder_ + "/" + input);
    }
}

// Links and renames count whatever their paths; other calls are judged by file. When the result is
// false, step is left unset.
bool Steps::step_of(const Syscall& call, Step& step) const {
    switch (call.kind) {
    case Syscall::LINK:
        step = Step::LINK;
        return true;
    case Syscall::RENAME:
        step = Step::RENAME;
        return true;
    case Syscall::OPEN_UNNAMED:
        return false;
    default:
        break;
    }
    // Must precede the prefix test, which the folder's own path fails for lack of a trailing
    // slash.
    if (call.kind == Syscall::FSYNC && call.file == folder_) {
        step = Step::FOLDER_SYNC;
        return true;
    }
    // The slash keeps a folder /tmp/a from claiming files of /tmp/ab.
    if (call.file.rfind(folder_ + "/", 0) != 0 || inputs_.count(call.file) != 0) {
        return false;
    }
    switch (call.kind) {
    case Syscall::WRITE:
        step = Step::WRITE;
        return true;
    case Syscall::SEEK:
        step = Step::SEEK;
        return true;
    case Syscall::FSYNC:
        step = Step::FSYNC;
        return true;
    case Syscall::CLOSE:
        step = Step::CLOSE;
        return true;
    default:
        return false;
    }
}

ChildResult supervised_run(const TempDir& dir, const std::vector<std::string>& argv,
                           const std::string& answer, const std::vector<std::string>& inputs,
                           bool named, const std::function<Verdict(Step, int)>& at_step) {
    const Steps steps(dir, inputs);
    int count = 0;
    return run_supervised(argv, answer, dir.path(), [&](const Syscall& call) {
        // Decided before step_of, which reports this call as no step and would let it run.
        if (call.kind == Syscall::OPEN_UNNAMED && named) {
            return fail_with(EOPNOTSUPP);
        }
        Step step;
        if (!steps.step_of(call, step)) {
            return run_it();
        }
        return at_step(step, count++);
    });
}

std::vector<Step> steps_of_a_run(const TempDir& dir, const std::vector<std::string>& argv,
                                 const std::string& answer, const std::vector<std::string>& inputs,
                                 bool named) {
    std::vector<Step> seen;
    const ChildResult result =
        supervised_run(dir, argv, answer, inputs, named, [&](Step step, int) {
            seen.push_back(step);
            return run_it();
        });
    // A non-fatal check, as gtest's fatal ones cannot be used in a function that returns a value.
    EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
    return seen;
}

std::vector<std::string> remove_new_files(const TempDir& dir, const Snapshot& before,
                                          const Snapshot& after) {
    std::vector<std::string> left;
    for (const auto& item : after) {
        if (before.count(item.first) == 0) {
            left.push_back(item.first);
            std::remove(dir.file(item.first).c_str());
        }
    }
    return left;
}
