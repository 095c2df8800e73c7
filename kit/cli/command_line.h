// Reading a command's arguments into the command's own options struct, and
// what every command shares: -h and --help, the usage problems, the texts
// of --help.
#pragma once

#include "codepage.h"
#include "commands.h"
#include "library.h"

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

namespace kit {

// Walks one command's arguments in order. -h and --help are taken on the
// way; a problem with the command line is recorded, the first one counting,
// and the walk goes on so that a later --help still shows the help.
class ArgumentReader {
  public:
    explicit ArgumentReader(const Args& args) : args_(args) {}

    // Moves onto the next argument other than -h and --help; false past the
    // last.
    bool next();
    const std::string& current() const { return args_[at_]; }
    bool is(const char* option) const { return current() == option; }
    // "-x" or "--name": anything but "-" that begins with '-'.
    bool at_option() const;
    // The value of the option at the current argument: the argument after
    // it, onto which it moves. None, with a problem recorded, when the
    // option is the last argument.
    std::optional<std::string> value();

    // Records a problem; the first one is the one reported.
    void refuse(const std::string& problem);
    // "unknown option 'X'" for the current argument.
    void refuse_option();
    // Refuses `operands` unless there are exactly `count` of them: `missing`
    // ("needs OUTLINE and PACKED") when fewer, "too many file names" when more.
    void expect_operands(const Args& operands, std::size_t count, const std::string& missing);

    bool help() const { return help_; }
    const std::string& problem() const { return problem_; }
    bool runs() const { return !help_ && problem_.empty(); }

  private:
    const Args& args_;
    std::size_t at_ = 0;
    bool started_ = false;
    bool help_ = false;
    std::string problem_;
};

// The value of --first or --last (a code: decimal, 0x hexadecimal or one
// character), and of --codepage; a wrong one is refused.
void read_code_option(ArgumentReader& in, std::optional<int>& code);
void read_codepage_option(ArgumentReader& in, Codepage& codepage);

// What a command does once its arguments are read, when it does not run:
// prints its help on standard output (status 0), or the problem and a hint
// at --help on standard error (status 2).
int answer_without_running(const std::string& command, const ArgumentReader& in);

// The help of tarven-kit and of each command.
void print_main_help(std::FILE* out);
// False for a name that is no command.
bool print_command_help(const std::string& command);

} // namespace kit
