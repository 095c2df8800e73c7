// Preparations of a child's process state for run_program_prepared.
#pragma once

#include "child.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A preparation that lets no file the program writes grow beyond `bytes`,
// as `ulimit -f` in a shell does: RLIMIT_FSIZE set to it, and SIGXFSZ, which
// a write past the limit raises, at its default action of ending the
// process.
std::function<void()> file_size_limit(std::uint64_t bytes);
