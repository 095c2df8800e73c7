/*
 * Sorts arguments into --force, the command's own options and two file names, stopping at the
 * first problem; read_option advances the shared index past the values it takes.
 */
#include "file_arguments.h"

namespace kit {

std::string read_file_arguments(const Args& args, const OptionReader& read_option,
                                const std::string& missing, FileArguments& out) {
    int names = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--force") {
            out.force = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" does not come here: it counts as a file name.
            std::string problem;
            if (!read_option(args, i, problem)) {
                return "unknown option '" + arg + "'";
            }
            if (!problem.empty()) {
                return problem;
            }
        } else if (names == 0) {
            out.in = arg;
            ++names;
        } else if (names == 1) {
            out.out = arg;
            ++names;
        } else {
            return "too many file names";
        }
    }
    return names < 2 ? missing : "";
}

} // namespace kit
