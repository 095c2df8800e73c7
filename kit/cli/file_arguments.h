// The arguments of a command that reads one file and writes another:
// two file names, --force, and options of the command's own.
#pragma once

#include "commands.h"

#include <cstddef>
#include <functional>
#include <string>

namespace kit {

struct FileArguments {
    std::string in;  // the file read
    std::string out; // the file written
    bool force = false;
};

// Reads the option at args[i] when it is one of the command's own: moves i
// onto the last argument it takes and returns true, with `problem` set when
// its value is wrong. False, leaving i alone, for any other option.
using OptionReader = std::function<bool(const Args& args, std::size_t& i, std::string& problem)>;

// Walks `args` in order. Empty when all is well, else the problem for a usage
// message: a wrong option value, an unknown option, a third file name, or
// `missing` when there are fewer than two.
std::string read_file_arguments(const Args& args, const OptionReader& read_option,
                                const std::string& missing, FileArguments& out);

} // namespace kit
