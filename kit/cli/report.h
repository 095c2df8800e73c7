// How tarven-kit's own commands report: errors and warnings on standard
// error, one line each, naming the file.
#pragma once

#include "font.h"
#include "library.h"

#include <cstdint>
#include <string>
#include <utility>

namespace kit {

// "tarven-kit: FILE: message"; returns exit status 1.
int report_failure(const std::string& file, const std::string& message);
// The same for an error; one of kind EXISTS says that --force replaces the
// file, in the same words for every command that writes.
int report_failure(const std::string& file, const Error& error);
// The line that report_failure prints, without its newline.
std::string failure_line(const std::string& file, const Error& error);
// "tarven-kit: warning: FILE: message"
void report_warning(const std::string& file, const std::string& message);

// Warning lines as report_warning writes them, gathered and written to
// standard error in large pieces, since a font can give one for every glyph.
// What is left is written when the batch ends.
class WarningBatch {
  public:
    explicit WarningBatch(std::string file) : file_(std::move(file)) {}
    WarningBatch(const WarningBatch&) = delete;
    WarningBatch& operator=(const WarningBatch&) = delete;
    ~WarningBatch();
    void add(const std::string& message);

  private:
    std::string file_;
    std::string pending_;
};

} // namespace kit
