// Runs a program in a child whose process state is prepared between fork and
// exec: resource limits, signal dispositions and the like.
#pragma once

#include "child.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// As run_program, with `prepare` called in the child just before the exec.
ChildResult run_program_prepared(const std::vector<std::string>& argv, const std::string& input,
                                 const std::string& directory,
                                 const std::function<void()>& prepare);

// A preparation that lets no file the program writes grow beyond `bytes`:
// RLIMIT_FSIZE set to it and SIGXFSZ ignored, so that a write past the limit
// fails with EFBIG instead of ending the program.
std::function<void()> file_size_limit(std::uint64_t bytes);
