// The standard streams as the commands use them beyond printing lines:
// whether one is a terminal, and standard output as the output of a command
// whose result is a stream ("-" as OUT).
#pragma once

#include "library.h"
#include "source.h"

#include <cstdio>
#include <string>

namespace kit {

// The name that stands for standard input or output in place of a file.
constexpr const char* STANDARD_STREAM = "-";

// How an output is named in messages: "standard output" for "-".
inline std::string output_name(const std::string& name) {
    return name == STANDARD_STREAM ? "standard output" : name;
}

// True when `stream` (stdin, stdout or stderr) is a terminal.
bool is_terminal(std::FILE* stream);

// Standard output as a sink: appended to only, never positioned (write_at
// fails), each write handed on at once.
class StandardOutput : public Sink {
  public:
    bool write(const std::uint8_t* bytes, std::size_t count) override;
    bool write_at(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) override;
    std::string failure() const override { return failure_; }
    bool positioned() const override { return false; }

  private:
    std::string failure_;
};

} // namespace kit
