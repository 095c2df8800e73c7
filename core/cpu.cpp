#include "cpu.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace tarven {
namespace core {
namespace {

struct Features {
    bool bmi2 = false;
    bool avx2 = false;
    bool sse2 = false;
};

// True when `list` names `feature` or "all" as a word of its own.
bool names(const char* list, const char* feature) {
    const char* const separators = ", \t";
    for (const char* at = list; *at != '\0';) {
        const std::size_t length = std::strcspn(at, separators);
        if ((length == std::strlen(feature) && std::strncmp(at, feature, length) == 0) ||
            (length == 3 && std::strncmp(at, "all", 3) == 0)) {
            return true;
        }
        at += length;
        at += std::strspn(at, separators);
    }
    return false;
}

Features read_features() {
    Features features;
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
    __builtin_cpu_init();
    features.bmi2 = __builtin_cpu_supports("bmi2");
    features.avx2 = __builtin_cpu_supports("avx2");
    features.sse2 = __builtin_cpu_supports("sse2");
#elif defined(_M_X64)
    features.sse2 = true;
#elif defined(__EMSCRIPTEN__) && defined(__SSE2__) && defined(__wasm_simd128__)
    // WebAssembly built with its vector instructions, which the SSE2 loops
    // are compiled to: a runtime without them refuses the whole module, so
    // one that runs it has them.
    features.sse2 = true;
#endif
    if (const char* off = std::getenv("TARVEN_DISABLE_CPU_FEATURES")) {
        features.bmi2 = features.bmi2 && !names(off, "bmi2");
        features.avx2 = features.avx2 && !names(off, "avx2");
        features.sse2 = features.sse2 && !names(off, "sse2");
    }
    return features;
}

const Features& features() {
    static const Features read = read_features();
    return read;
}

} // namespace

void settle_cpu_features() {
    features();
}

bool cpu_has_bmi2() {
    return features().bmi2;
}

bool cpu_has_avx2() {
    return features().avx2;
}

bool cpu_has_sse2() {
    return features().sse2;
}

std::string cpu_features_used() {
    std::string used;
    for (const auto& [on, name] : {std::pair<bool, const char*>{cpu_has_bmi2(), "bmi2"},
                                   {cpu_has_avx2(), "avx2"},
                                   {cpu_has_sse2(), "sse2"}}) {
        if (on) {
            used += used.empty() ? name : std::string(" ") + name;
        }
    }
    return used.empty() ? "none" : used;
}

} // namespace core
} // namespace tarven
