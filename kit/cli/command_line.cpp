/*
 * Walks a command's arguments one option or operand at a time and turns option values into codes,
 * numbers and code pages. A command calls next() in a loop, which handles the help, quiet and
 * verbose options itself, and calls value() right after an option that takes one. Problems do not
 * stop the walk: the first is kept, to be tested for after the loop and before any work. The rest
 * picks the output, a new file or standard output, and answers a command line that asked for help
 * or was refused.
 */
#include "command_line.h"

#include "arguments.h"
#include "console.h"
#include "library.h"
#include "platform.h"

#include <algorithm>

namespace kit {

bool ArgumentReader::next() {
    while (step()) {
        if (is("-h") || is("--help")) {
            help_ = true;
        } else if (is("-q") || is("--quiet")) {
            quiet_ = true;
        } else if (is("--verbose")) {
            verbose_ = true;
        } else if (option_ && !declared(current_)) {
            // An undeclared option is recorded and skipped, so the walk goes on and a later --help
            // is still seen.
            refuse_option();
        } else {
            return true;
        }
    }
    return false;
}

bool ArgumentReader::declared(const std::string& name) const {
    if (command_ == nullptr) {
        return false;
    }
    for (const OptionEntry& option : command_->options) {
        for (const std::string& declared_name : option_names(option)) {
            if (declared_name == name) {
                return true;
            }
        }
    }
    return false;
}

bool ArgumentReader::step() {
    // A value attached to an option that took none.
    if (attached_) {
        // The value is still here at the next step, so the command did not ask for it: --json=1 is
        // refused as "--json takes no value".
        refuse(current_ + " takes no value");
        attached_.reset();
    }
    if (!bundle_.empty()) {
        // The letters of a short group come one by one: -qx gives -q, then -x, unless value() took
        // the rest.
        current_ = std::string("-") + bundle_[0];
        bundle_.erase(0, 1);
        return true;
    }
    while (at_ < args_.size()) {
        const std::string& argument = args_[at_++];
        // A lone - is an operand, as is anything after --.
        option_ = !options_ended_ && argument.size() > 1 && argument[0] == '-';
        if (!option_) {
            current_ = argument;
            return true;
        }
        if (argument == "--") {
            options_ended_ = true;
            continue;
        }
        if (argument[1] == '-') {
            const std::size_t equals = argument.find('=');
            current_ = argument.substr(0, equals);
            // --name= attaches an empty string, which still counts as a value. The split is at the
            // first =, so a value may contain more of them.
            if (equals != std::string::npos) {
                attached_ = argument.substr(equals + 1);
            }
        } else {
            current_ = argument.substr(0, 2);
            bundle_ = argument.substr(2);
        }
        return true;
    }
    option_ = false;
    return false;
}

std::optional<std::string> ArgumentReader::value() {
    if (attached_) {
        // Moving out of an optional leaves it engaged, so without the reset step() would refuse
        // the value just taken.
        std::optional<std::string> taken = std::move(attached_);
        attached_.reset();
        return taken;
    }
    if (!bundle_.empty()) {
        std::string taken = std::move(bundle_);
        bundle_.clear();
        return taken;
    }
    if (at_ >= args_.size()) {
        refuse(current_ + " needs a value");
        return std::nullopt;
    }
    // The next argument is taken as it stands, even when it starts with a dash.
    return args_[at_++];
}

std::string quoted(const std::string& given) {
    constexpr std::size_t SHOWN = 60;
    if (given.size() <= SHOWN) {
        return "'" + given + "'";
    }
    std::size_t end = SHOWN;
    // given[end] is the first byte cut off. If a two-byte character fills bytes 59 and 60, byte 60
    // is a continuation, so end drops to 59 and the character is left out whole.
    while (end > 0 && (static_cast<unsigned char>(given[end]) & 0xC0) == 0x80) {
        --end; // a continuation byte: the character starts before
    }
    return "'" + given.substr(0, end) + "...'";
}

void ArgumentReader::refuse(const std::string& problem) {
    // Later problems are dropped, so the message names the earliest.
    if (problem_.empty()) {
        problem_ = problem;
    }
}

void ArgumentReader::refuse_option() {
    refuse("unknown option " + quoted(current()));
}

void ArgumentReader::take_operand(Args& operands) {
    if (at_option()) {
        refuse_option();
    } else {
        operands.push_back(current());
    }
}

void ArgumentReader::expect_operands(const Args& operands, std::size_t count,
                                     const std::string& missing) {
    if (operands.size() < count) {
        refuse(missing);
    } else if (operands.size() > count) {
        refuse("too many file names");
    }
}

void read_code_option(ArgumentReader& in, std::optional<CodeText>& text) {
    const std::string option = in.current();
    if (const std::optional<std::string> value = in.value()) {
        // Kept as text, because a --codepage later on the line may still change what it means;
        // take_code parses it once the code page is known. A repeated option replaces the earlier
        // one.
        text = CodeText{option, *value};
    }
}

void take_code(ArgumentReader& in, const std::optional<CodeText>& text, Codepage codepage,
               std::optional<int>& code) {
    if (!text) {
        return;
    }
    int parsed = 0;
    if (!parse_code(text->text, parsed, codepage)) {
        in.refuse(text->option + " is a code 0..32767 (decimal, 0x hex, one character or U+ hex" +
                  (codepage == Codepage::CP437 ? " of a character cp437 has" : "") + "), not " +
                  quoted(text->text));
        return;
    }
    code = parsed;
}

void read_codepage_option(ArgumentReader& in, Codepage& codepage) {
    const std::optional<std::string> name = in.value();
    if (name && !parse_codepage(*name, codepage)) {
        in.refuse("--codepage is latin1 or cp437, not " + quoted(*name));
    }
}

namespace {

// The value of the current option read by `parse`, or refused.
template <typename Number, typename Parse>
std::optional<Number> read_number_option(ArgumentReader& in, const std::string& what, Parse parse) {
    const std::string option = in.current();
    const std::optional<std::string> text = in.value();
    if (!text) {
        return std::nullopt;
    }
    const std::optional<Number> value = parse(*text);
    if (!value) {
        in.refuse(option + " is " + what + ", not " + quoted(*text));
    }
    return value;
}

} // namespace

std::optional<long> read_whole_option(ArgumentReader& in, long low, long high,
                                      const std::string& what) {
    return read_number_option<long>(
        in, what, [&](const std::string& text) { return parse_whole(text, low, high); });
}

std::optional<double> read_decimal_option(ArgumentReader& in, double low, double high,
                                          const std::string& what) {
    return read_number_option<double>(
        in, what, [&](const std::string& text) { return parse_decimal(text, low, high); });
}

void read_jobs_option(ArgumentReader& in, int& jobs, const char* what) {
    if (const std::optional<long> value = read_whole_option(
            in, 1, MAX_JOBS,
            std::string("a number of ") + what + ", 1.." + std::to_string(MAX_JOBS))) {
        jobs = static_cast<int>(*value);
    }
}

unsigned jobs_or_processors(int jobs) {
    // Zero or less selects the processor count, capped at MAX_JOBS; read_jobs_option holds a given
    // number to the same limit.
    return jobs > 0 ? static_cast<unsigned>(jobs)
                    : std::min(tarven::platform::available_processors(),
                               static_cast<unsigned>(MAX_JOBS));
}

bool OutputTarget::open(const std::string& out, bool force, Error& error) {
    out_ = out;
    streamed_ = out == STANDARD_STREAM;
    // For standard output no file is created and force plays no part.
    return streamed_ || file_.create(out, force, error);
}

Error OutputTarget::failure() const {
    return Error{ErrorKind::CANNOT_WRITE, streamed_ ? standard_.failure() : file_.failure()};
}

bool to_standard_output(ArgumentReader& in, const std::string& out, bool binary) {
    if (out != STANDARD_STREAM) {
        return false;
    }
    if (binary && is_terminal(stdout)) {
        // The answer stays true after this refusal, so the caller still has to test for a problem
        // before writing.
        in.refuse("standard output is a terminal, and the output is binary: redirect it, or name "
                  "a file");
    }
    return true;
}

int answer_without_running(const std::string& command, const ArgumentReader& in) {
    // Help wins over a problem and exits with 0; a refused command line exits with 2.
    if (in.help()) {
        print_command_help(command);
        return 0;
    }
    std::fprintf(stderr, "tarven-kit: %s: %s (see tarven-kit %s --help)\n", command.c_str(),
                 in.problem().c_str(), command.c_str());
    return 2;
}

} // namespace kit
