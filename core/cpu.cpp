#include "cpu.h"

namespace tarven {
namespace core {

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
bool cpu_has_bmi2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("bmi2");
}

bool cpu_has_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#else
bool cpu_has_bmi2() {
    return false;
}

bool cpu_has_avx2() {
    return false;
}
#endif

} // namespace core
} // namespace tarven
