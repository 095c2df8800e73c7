// Preparations of a child's process state for run_program_prepared.
#pragma once

#include "child.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A preparation that lets no file the program writes grow beyond `bytes`:
// RLIMIT_FSIZE set to it and SIGXFSZ ignored, so that a write past the limit
// fails with EFBIG instead of ending the program.
std::function<void()> file_size_limit(std::uint64_t bytes);
