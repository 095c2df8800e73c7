#include "report.h"

#include <cstdio>

namespace kit {

int report_failure(const std::string& file, const std::string& message) {
    std::fprintf(stderr, "tarven-kit: %s: %s\n", file.c_str(), message.c_str());
    return 1;
}

std::string failure_line(const std::string& file, const Error& error) {
    return "tarven-kit: " + file + ": " + error.message +
           (error.kind == ErrorKind::EXISTS ? " (--force replaces it)" : "");
}

int report_failure(const std::string& file, const Error& error) {
    std::fprintf(stderr, "%s\n", failure_line(file, error).c_str());
    return 1;
}

void report_warning(const std::string& file, const std::string& message) {
    std::fprintf(stderr, "tarven-kit: warning: %s: %s\n", file.c_str(), message.c_str());
}

WarningBatch::~WarningBatch() {
    std::fwrite(pending_.data(), 1, pending_.size(), stderr);
}

void WarningBatch::add(const std::string& message) {
    pending_ += "tarven-kit: warning: " + file_ + ": " + message + "\n";
    if (pending_.size() >= 1u << 16) {
        std::fwrite(pending_.data(), 1, pending_.size(), stderr);
        pending_.clear();
    }
}

} // namespace kit
