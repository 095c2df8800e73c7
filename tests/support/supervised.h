// Runs a program with some of its system calls stopped on their way into the
// kernel, each handed to the test, which lets it run, makes it fail with an
// error number of its choice, or kills the program right there. It is how
// the tests make a write of the packed font fail, or end a run with SIGKILL
// at an exact point, whatever library call the program makes it through.
// Built on seccomp's user notification (Linux 5.5 and later).
#pragma once

#include "child.h"

#include <functional>
#include <string>
#include <vector>

struct Syscall {
    enum Kind {
        OPEN_UNNAMED, // open of an unnamed file in a folder (O_TMPFILE)
        WRITE,
        SEEK,
        FSYNC,
        CLOSE,
        LINK,
        RENAME,
        LOOK,   // lstat, stat and their kin, stopped only where asked for
        REMOVE, // unlink and rmdir, stopped only where asked for
    };
    Kind kind;
    // For WRITE, SEEK, FSYNC and CLOSE: what the descriptor is open on, as
    // /proc shows it (a path such as "DIR/out.pft", "DIR/#1234 (deleted)"
    // for an unnamed file, "pipe:[56]"); for LOOK and REMOVE the name, as the
    // program gave it; otherwise empty.
    std::string file;
    int pid;         // the program's process
    long number = 0; // the system call's number (SYS_renameat2, ...)
};

struct Verdict {
    enum Action { RUN, FAIL, KILL };
    Action action;
    int error; // for FAIL
};

inline Verdict run_it() {
    return {Verdict::RUN, 0};
}
inline Verdict fail_with(int error) {
    return {Verdict::FAIL, error};
}
inline Verdict kill_here() {
    return {Verdict::KILL, 0};
}

// False where the system cannot stop a program's calls for the test: tests
// that need it skip.
bool supervision_available();

// As run_program, with `decide` asked about each call of the kinds above, in
// the order the program makes them; it runs in the test's process while the
// program waits. LOOK and REMOVE calls only where `names_too`: a program
// makes many.
ChildResult run_supervised(const std::vector<std::string>& argv, const std::string& input,
                           const std::string& directory,
                           const std::function<Verdict(const Syscall&)>& decide,
                           bool names_too = false);
