// What the processor offers beyond the plain build of a loop, asked where a
// faster build is chosen at run time. WebAssembly built with its vector
// instructions has SSE2, to which emscripten compiles the SSE2 loops. On
// other architectures and compilers the answer is always no, and the plain
// loops run.
//
// The environment variable TARVEN_DISABLE_CPU_FEATURES turns features off:
// a list of bmi2, avx2 and sse2, separated by commas or blanks, or "all". It
// is read once, at the first question or at settle_cpu_features, and holds
// for the rest of the process.
#pragma once

#include <string>

namespace tarven {
namespace core {

// Asks the processor and reads the environment now: a program calls it at
// its start, so that what it chose holds from the first loop on.
void settle_cpu_features();

bool cpu_has_bmi2();
bool cpu_has_avx2();
bool cpu_has_sse2();

// The features that the library's loops use in this process, as "bmi2 avx2
// sse2" (those of them chosen) or "none": what the loops were given.
std::string cpu_features_used();

} // namespace core
} // namespace tarven
