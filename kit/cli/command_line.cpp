#include "command_line.h"

#include "arguments.h"
#include "library.h"

namespace kit {

bool ArgumentReader::next() {
    while (true) {
        at_ = started_ ? at_ + 1 : 0;
        started_ = true;
        if (at_ >= args_.size()) {
            return false;
        }
        if (!is("-h") && !is("--help")) {
            return true;
        }
        help_ = true;
    }
}

bool ArgumentReader::at_option() const {
    return current().size() > 1 && current()[0] == '-';
}

std::optional<std::string> ArgumentReader::value() {
    if (at_ + 1 >= args_.size()) {
        refuse(current() + " needs a value");
        return std::nullopt;
    }
    return args_[++at_];
}

void ArgumentReader::refuse(const std::string& problem) {
    if (problem_.empty()) {
        problem_ = problem;
    }
}

void ArgumentReader::refuse_option() {
    refuse("unknown option '" + current() + "'");
}

void ArgumentReader::expect_operands(const Args& operands, std::size_t count,
                                     const std::string& missing) {
    if (operands.size() < count) {
        refuse(missing);
    } else if (operands.size() > count) {
        refuse("too many file names");
    }
}

void read_code_option(ArgumentReader& in, std::optional<int>& code) {
    const std::string option = in.current();
    const std::optional<std::string> text = in.value();
    int parsed = 0;
    if (!text) {
        return;
    }
    if (!parse_code(*text, parsed)) {
        in.refuse(option + " is a code 0..32767 (decimal, 0x hex or one character), not '" + *text +
                  "'");
        return;
    }
    code = parsed;
}

void read_codepage_option(ArgumentReader& in, Codepage& codepage) {
    const std::optional<std::string> name = in.value();
    if (name && !parse_codepage(*name, codepage)) {
        in.refuse("--codepage is latin1 or cp437, not '" + *name + "'");
    }
}

int answer_without_running(const std::string& command, const ArgumentReader& in) {
    if (in.help()) {
        print_command_help(command);
        return 0;
    }
    std::fprintf(stderr, "tarven-kit: %s: %s (see tarven-kit %s --help)\n", command.c_str(),
                 in.problem().c_str(), command.c_str());
    return 2;
}

} // namespace kit
