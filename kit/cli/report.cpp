#include "report.h"

#include <cstdio>

namespace kit {

int report_failure(const std::string& file, const std::string& message) {
    std::fprintf(stderr, "tarven-kit: %s: %s\n", file.c_str(), message.c_str());
    return 1;
}

void report_warning(const std::string& file, const std::string& message) {
    std::fprintf(stderr, "tarven-kit: warning: %s: %s\n", file.c_str(), message.c_str());
}

int report_usage(const std::string& command, const std::string& message) {
    std::fprintf(stderr, "tarven-kit: %s: %s (see tarven-kit --help)\n", command.c_str(),
                 message.c_str());
    return 2;
}

} // namespace kit
