// What the processor offers beyond the baseline of its architecture, asked
// once where a faster build of a loop is chosen at run time. On other
// architectures and compilers the answer is always no, and the plain loops
// run.
#pragma once

namespace tarven {
namespace core {

bool cpu_has_bmi2();
bool cpu_has_avx2();

} // namespace core
} // namespace tarven
