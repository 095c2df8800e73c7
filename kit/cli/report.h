// How tarven-kit's own commands report: errors and warnings on standard
// error, one line each, naming the file.
#pragma once

#include <string>

namespace kit {

// "tarven-kit: FILE: message"; returns exit status 1.
int report_failure(const std::string& file, const std::string& message);
// "tarven-kit: warning: FILE: message"
void report_warning(const std::string& file, const std::string& message);
// "tarven-kit: COMMAND: message" and a hint at --help; returns exit status 2.
int report_usage(const std::string& command, const std::string& message);

} // namespace kit
