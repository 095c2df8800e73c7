// Reading a command's arguments into the command's own options struct, and
// what every command shares: -h and --help, the usage problems, the texts
// of --help.
#pragma once

#include "commands.h"
#include "console.h"
#include "files.h"
#include "library.h"
#include "options.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace kit {

// `given`, a word of the command line, in quotes for a message: its first
// 60 bytes and "..." when longer, never a UTF-8 character cut in two.
std::string quoted(const std::string& given);

// Walks one command's arguments in order, by the conventions of GNU tools:
// "--name=value" and "--name value", short options bundled ("-qj4" is -q
// and -j 4), "--" ends the options (every argument after it is an
// operand), and "-" alone is an operand. -h, --help, -q, --quiet and
// --verbose are taken on the way. A problem with the command line is recorded, the first
// one counting, and the walk goes on so that a later --help still shows the
// help.
//
// Only the options that the table gives `command` are taken: any other is
// refused as unknown where it stands.
class ArgumentReader {
  public:
    ArgumentReader(const Args& args, const char* command)
        : args_(args), command_(find_command(command)) {}

    // Moves onto the next option or operand other than -h, --help, -q,
    // --quiet and --verbose; false past the last.
    bool next();
    // The option ("-j", "--jobs", without what "=" or a bundle attaches) or
    // the operand.
    const std::string& current() const { return current_; }
    bool is(const char* option) const { return option_ && current_ == option; }
    // Either form of an option that has a short and a long one.
    bool is(const char* short_form, const char* long_form) const {
        return is(short_form) || is(long_form);
    }
    // An option, not an operand.
    bool at_option() const { return option_; }
    // The value of the option at the current argument: what "=" or the rest
    // of a bundle attaches, else the next argument, onto which it moves.
    // None, with a problem recorded, when there is none.
    std::optional<std::string> value();

    // Records a problem; the first one is the one reported.
    void refuse(const std::string& problem);
    // "unknown option 'X'" for the current argument.
    void refuse_option();
    // For the current argument when it is none of the command's options: an
    // operand is added to `operands`, an option refused as unknown.
    void take_operand(Args& operands);
    // Refuses `operands` unless there are exactly `count` of them: `missing`
    // ("needs OUTLINE and PACKED") when fewer, "too many file names" when more.
    void expect_operands(const Args& operands, std::size_t count, const std::string& missing);

    bool help() const { return help_; }
    // -q or --quiet: no progress display and no line on success.
    bool quiet() const { return quiet_; }
    // --verbose: every warning, not one line per kind.
    bool verbose() const { return verbose_; }
    const std::string& problem() const { return problem_; }
    bool runs() const { return !help_ && problem_.empty(); }

  private:
    // Takes the next option or operand, -h and -q included.
    bool step();

    // Whether the command's table has the option `name`.
    bool declared(const std::string& name) const;

    const Args& args_;
    const CommandEntry* command_;
    std::size_t at_ = 0; // the argument after the one last taken
    std::string current_;
    bool option_ = false;
    std::optional<std::string> attached_; // after "=", not yet taken as a value
    std::string bundle_;                  // short options still to come in this argument
    bool options_ended_ = false;
    bool help_ = false;
    bool quiet_ = false;
    bool verbose_ = false;
    std::string problem_;
};

// The value of --first or --last as given, read as a code once the code
// page is known, since --codepage may follow it.
struct CodeText {
    std::string option;
    std::string text;
};
void read_code_option(ArgumentReader& in, std::optional<CodeText>& text);
// The code of `text` (decimal, 0x hexadecimal, one character or U+ and its
// code point in hexadecimal) in `codepage`; a wrong one is refused.
void take_code(ArgumentReader& in, const std::optional<CodeText>& text, Codepage codepage,
               std::optional<int>& code);
// The value of --codepage; a wrong one is refused.
void read_codepage_option(ArgumentReader& in, Codepage& codepage);

// The value of the current option as a whole or a decimal number from `low`
// to `high` (as parse_whole and parse_decimal read them). A wrong one is
// refused as "OPTION is WHAT, not 'VALUE'", where WHAT names the number and
// its range ("a number of threads, 1..256").
std::optional<long> read_whole_option(ArgumentReader& in, long low, long high,
                                      const std::string& what);
std::optional<double> read_decimal_option(ArgumentReader& in, double low, double high,
                                          const std::string& what);

// The value of -j/--jobs, 1..MAX_JOBS `what` ("fonts at a time", "threads");
// a wrong one is refused.
constexpr int MAX_JOBS = 256;
void read_jobs_option(ArgumentReader& in, int& jobs, const char* what);
// `jobs`, or where it is 0 (no -j), the processors this process may run on.
unsigned jobs_or_processors(int jobs);

// Where a command's output goes, chosen here for every command: OUT is a
// new file that takes its name once complete, or standard output where OUT
// is "-".
class OutputTarget {
  public:
    OutputTarget() = default;
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;

    // Opens OUT, replacing an existing file only with `force`; false with
    // `error` when the file cannot be made.
    bool open(const std::string& out, bool force, Error& error);
    // Standard output.
    bool streamed() const { return streamed_; }
    Sink& sink() { return streamed_ ? static_cast<Sink&>(standard_) : file_; }
    bool write(const std::string& text) {
        return sink().write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    }
    // Gives the file its name; nothing to do for standard output.
    bool commit(Error& error) { return streamed_ || file_.commit(error); }
    // The failed write, as an error.
    Error failure() const;
    // OUT as messages name it: "standard output" for "-".
    std::string name() const { return output_name(out_); }
    // Where the line on success goes: standard error beside an output on
    // standard output, else standard output.
    std::FILE* report_stream() const { return streamed_ ? stderr : stdout; }

  private:
    std::string out_;
    bool streamed_ = false;
    OutputFile file_;
    StandardOutput standard_;
};

// Whether OUT is "-", standard output, for a command whose output is a
// stream; a binary one (`binary`) is refused where standard output is a
// terminal.
bool to_standard_output(ArgumentReader& in, const std::string& out, bool binary);

// What a command does once its arguments are read, when it does not run:
// prints its help on standard output (status 0), or the problem and a hint
// at --help on standard error (status 2).
int answer_without_running(const std::string& command, const ArgumentReader& in);

// The help of tarven-kit and of each command.
void print_main_help(std::FILE* out);
// False for a name that is no command.
bool print_command_help(const std::string& command);

} // namespace kit
