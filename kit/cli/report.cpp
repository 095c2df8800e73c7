/*
 * Formats error and warning lines for standard error and folds repeated warnings into one line per
 * kind. The error functions write at once and return the exit status, so a command can return
 * their result directly. WarningBatch::add() either appends a finished line to a buffer or counts
 * the message under a key that kind_key() makes from the text behind the prefix found by
 * warning_subject(). finish(), which the destructor also calls, turns those counts into text
 * through summary() and writes it.
 */
#include "report.h"

#include <cstdio>

#include <sys/stat.h>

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
    // The line is passed as an argument, not as the format, since a file name may hold a percent
    // sign.
    std::fprintf(stderr, "%s\n", failure_line(file, error).c_str());
    return 1;
}

void report_warning(const std::string& file, const std::string& message) {
    std::fprintf(stderr, "tarven-kit: warning: %s: %s\n", file.c_str(), message.c_str());
}

namespace {

// The codes listed after a kind's first line.
constexpr std::size_t LISTED_CODES = 5;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Standard error is a file of its own: a log keeps every line.
bool errors_into_a_file() {
    struct stat status {};
    // A failed fstat counts as no file, so the batch then summarises. A pipe or a terminal is not
    // a regular file either.
    return fstat(fileno(stderr), &status) == 0 && S_ISREG(status.st_mode);
}

// A number's digits at `at` (a sign first); their end, or `at` for none.
std::size_t number_end(const std::string& text, std::size_t at) {
    // A lone '-' is no number: the end then equals the start of the digits and the caller gets
    // `at` back, its sign of failure. "-12)" read from 0 gives 3.
    std::size_t end = at < text.size() && text[at] == '-' ? at + 1 : at;
    const std::size_t digits = end;
    while (end < text.size() && is_digit(text[end])) {
        ++end;
    }
    return end == digits ? at : end;
}

// The kind of a message past its glyph: each word with a digit stands as
// '#', each other word without a plural s, are and them as is and it.
std::string kind_key(const std::string& text) {
    // Separators are copied into the key, so punctuation still tells kinds apart. "3 MARK codes
    // left out: UFO has no form for them" and "1 MARK code left out: UFO has no form for it" both
    // become "# MARK code left out: UFO ha no form for it".
    std::string key;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find_first_of(" ;:,()", at);
        end = end == std::string::npos ? text.size() : end;
        std::string word = text.substr(at, end - at);
        if (word.find_first_of("0123456789") != std::string::npos) {
            word = "#";
        } else if (word == "are") {
            word = "is";
        } else if (word == "them") {
            word = "it";
        } else if (word.size() > 1 && word.back() == 's') {
            word.pop_back();
        }
        key += word;
        if (end < text.size()) {
            key += text[end];
        }
        at = end + 1;
    }
    return key;
}

} // namespace

// Both outputs stay untouched when the result is false. "glyph 3 (code 68): x" gives code "68" and
// length 19, "code 65: x" gives "65" and 9. The glyph number is checked but not returned.
bool warning_subject(const std::string& message, std::string& code, std::size_t& length) {
    const std::string glyph = "glyph ";
    const std::string code_word = "code ";
    std::size_t at = 0;
    if (message.compare(0, glyph.size(), glyph) == 0) {
        const std::size_t end = number_end(message, glyph.size());
        if (end == glyph.size() ||
            message.compare(end, 2 + code_word.size(), " (" + code_word) != 0) {
            return false;
        }
        at = end + 2 + code_word.size();
        const std::size_t code_end = number_end(message, at);
        if (code_end == at || message.compare(code_end, 3, "): ") != 0) {
            return false;
        }
        code = message.substr(at, code_end - at);
        length = code_end + 3;
        return true;
    }
    if (message.compare(0, code_word.size(), code_word) == 0) {
        at = code_word.size();
        const std::size_t end = number_end(message, at);
        if (end == at || message.compare(end, 2, ": ") != 0) {
            return false;
        }
        code = message.substr(at, end - at);
        length = end + 2;
        return true;
    }
    return false;
}

WarningBatch::WarningBatch(std::string file, bool verbose)
    : file_(std::move(file)), all_(verbose || errors_into_a_file()) {}

WarningBatch::~WarningBatch() {
    finish();
}

void WarningBatch::flush() {
    std::fwrite(pending_.data(), 1, pending_.size(), stderr);
    pending_.clear();
}

void WarningBatch::add(const std::string& message) {
    if (all_) {
        pending_ += "tarven-kit: warning: " + file_ + ": " + message + "\n";
        if (pending_.size() >= 1u << 16) {
            flush();
        }
        return;
    }
    std::string code;
    std::size_t length = 0;
    const bool about_a_glyph = warning_subject(message, code, length);
    const std::string key = kind_key(message.substr(about_a_glyph ? length : 0));
    Kind* kind = nullptr;
    // New kinds go to the end, so kinds_ keeps the order of first appearance, in which summary()
    // prints them.
    for (Kind& known : kinds_) {
        if (known.key == key) {
            kind = &known;
            break;
        }
    }
    if (kind == nullptr) {
        // The count starts at 0 because the increment below also counts this first message. Its
        // code is not listed, as its own line names it.
        kinds_.push_back(Kind{key, message, 0, {}});
        kind = &kinds_.back();
    } else if (about_a_glyph && kind->codes.size() < LISTED_CODES) {
        kind->codes.push_back(code);
    }
    ++kind->count;
}

std::string WarningBatch::summary() const {
    std::string out = pending_;
    for (const Kind& kind : kinds_) {
        out += "tarven-kit: warning: " + file_ + ": " + kind.first;
        if (kind.count > 1) {
            std::string code;
            std::size_t length = 0;
            if (warning_subject(kind.first, code, length)) {
                // Codes 65, 66 and 67 with one warning give the line of code 65, then "; likewise
                // 2 more glyphs, codes 66, 67". With eight such glyphs five of the seven others
                // are listed and ", ..." follows.
                out += "; likewise " + count_of(kind.count - 1, "more glyph", "more glyphs") +
                       (kind.codes.size() == 1 ? ", code " : ", codes ");
                for (std::size_t i = 0; i < kind.codes.size(); ++i) {
                    out += (i == 0 ? "" : ", ") + kind.codes[i];
                }
                out += kind.count - 1 > kind.codes.size() ? ", ..." : "";
            } else {
                out += "; likewise " + count_of(kind.count - 1, "more time", "more times");
            }
            out += " (--verbose lists each)";
        }
        out += "\n";
    }
    return out;
}

void WarningBatch::finish() {
    if (finished_) {
        return;
    }
    // Set before writing, so that the destructor writes nothing more after an explicit finish().
    finished_ = true;
    pending_ = summary();
    kinds_.clear();
    flush();
}

} // namespace kit
