// How tarven-kit's own commands report: errors and warnings on standard
// error, one line each, naming the file.
#pragma once

#include "font.h"
#include "library.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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

// Warning lines as report_warning writes them, gathered, since a font can
// give one for every glyph. By default one line per kind of warning: a kind
// that comes once is its line as it is, one that comes again is its first
// line and how many more glyphs have it, with their first few codes. With
// `verbose`, or where standard error is a file, every line, written in
// large pieces. Two warnings are of one kind when their messages past the
// glyph they name ("code 65: ", "glyph 3 (code 68): ") differ only in
// numbers and the number of the words. What is left is written when the
// batch ends.
class WarningBatch {
  public:
    WarningBatch(std::string file, bool verbose);
    WarningBatch(const WarningBatch&) = delete;
    WarningBatch& operator=(const WarningBatch&) = delete;
    ~WarningBatch();
    void add(const std::string& message);
    // The lines as they go to standard error, each ending in a newline;
    // finish() writes them.
    std::string summary() const;
    void finish();

  private:
    struct Kind {
        std::string key;
        std::string first; // the first warning's message
        std::size_t count = 0;
        std::vector<std::string> codes; // of the glyphs after the first, the first few
    };
    void flush();

    std::string file_;
    bool all_;
    std::string pending_;
    std::vector<Kind> kinds_;
    bool finished_ = false;
};

// The code a warning's message names ("65" of "code 65: ..." and of
// "glyph 3 (code 65): ...") and the length of that prefix; none for a
// message about no glyph.
bool warning_subject(const std::string& message, std::string& code, std::size_t& length);

} // namespace kit
