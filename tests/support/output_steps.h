// A program's output file, step by step, as its system calls show them
// under supervised.h: each write, positioning, fsync and close of a file in
// the folder it writes in, the link and rename that name it, and the sync of
// the folder. The tests of safe replacing make each step fail, or kill the
// program at it, in turn.
#pragma once

#include "font_builder.h"
#include "snapshot.h"
#include "supervised.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

// `path` with its links resolved, as the system's calls name it; `path`
// itself where it cannot be resolved.
std::string real_path(const std::string& path);

enum class Step { WRITE, SEEK, FSYNC, CLOSE, LINK, RENAME, FOLDER_SYNC };

const char* step_name(Step step);

// Tells the output's calls from the program's other calls: every file in the
// folder that is none of the inputs is the output's.
class Steps {
  public:
    Steps(const TempDir& dir, const std::vector<std::string>& inputs);
    // The step that `call` is, or false for a call of something else.
    bool step_of(const Syscall& call, Step& step) const;

  private:
    std::string folder_;
    std::set<std::string> inputs_;
};

// A supervised run of `argv` in `dir`, with `answer` on its standard input;
// where `named`, the file system is made to lack unnamed files, so the
// output gets a name of its own from the start. `at_step` is asked about
// each step of the output, counted from 0.
ChildResult supervised_run(const TempDir& dir, const std::vector<std::string>& argv,
                           const std::string& answer, const std::vector<std::string>& inputs,
                           bool named, const std::function<Verdict(Step, int)>& at_step);

// The steps of a run that succeeds.
std::vector<Step> steps_of_a_run(const TempDir& dir, const std::vector<std::string>& argv,
                                 const std::string& answer, const std::vector<std::string>& inputs,
                                 bool named);

// Removes the entries of `after` that `before` lacks and returns their names.
std::vector<std::string> remove_new_files(const TempDir& dir, const Snapshot& before,
                                          const Snapshot& after);
