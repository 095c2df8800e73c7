/*
 * Runs a program through strace with its output going to a temporary log, then reads that log back
 * as plain text lines. The second function scans those lines in order, so its answer rests on
 * strace's text format and on the options chosen for the run. A failure to set up or record a
 * trace comes back in the result, with a reason, instead of being thrown.
 */
#include "traced.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace {

std::string find_strace() {
    for (const char* path : {"/usr/bin/strace", "/bin/strace", "/usr/local/bin/strace"}) {
        if (access(path, X_OK) == 0) {
            return path;
        }
    }
    return "";
}

} // namespace

Trace trace_naming(const std::vector<std::string>& argv, const std::string& input,
                   const std::string& directory) {
    Trace trace{false, "", {"", -1, 0}, {}};
    const std::string strace = find_strace();
    if (strace.empty()) {
        trace.why = "strace is not installed";
        return trace;
    }
    const char* folder = std::getenv("TMPDIR");
    std::string log = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                      "/tarven-trace-XXXXXX";
    // mkstemp writes the chosen name over the X's, so from here on `log` holds the real path.
    const int fd = mkstemp(&log[0]);
    if (fd < 0) {
        trace.why = "no file for the trace";
        return trace;
    }
    close(fd);
    // A sanitized build's leak check cannot run under a tracer.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    // Appended last because a later option overrides an earlier one; -E sets it for the traced
    // program.
    const std::string no_leak_check =
        std::string("ASAN_OPTIONS=") + (sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0";
    const std::string calls = "trace=link,linkat,rename,renameat,renameat2,fsync";
    // Children followed, descriptors shown with their files, into the log.
    std::vector<std::string> traced = {strace, "-f", "-qq",         "-y", "-o",
                                       log,    "-E", no_leak_check, "-e", calls};
    traced.insert(traced.end(), argv.begin(), argv.end());
    trace.result = run_program(traced, input, directory);
    std::ifstream file(log);
    for (std::string line; std::getline(file, line);) {
        trace.lines.push_back(line);
    }
    std::remove(log.c_str());
    // With -qq, a run that logs no listed call and no signal also counts as unavailable.
    trace.available = !trace.lines.empty();
    if (!trace.available) {
        trace.why = "strace cannot trace here: " + trace.result.out;
    }
    return trace;
}

bool folder_synced_after_naming(const Trace& trace, const std::string& folder,
                                const std::string& name) {
    // Order matters: for "b" in /d, fsync(3</d>) = 0 before rename("a", "b") = 0 is passed over,
    // and one after it returns true.
    bool named = false;
    for (const std::string& line : trace.lines) {
        const bool success = line.find(") = 0") != std::string::npos;
        if ((line.find("rename") != std::string::npos || line.find("link") != std::string::npos) &&
            line.find("\"" + name + "\"") != std::string::npos && success) {
            named = true;
        } else if (named && success && line.find("fsync(") != std::string::npos &&
                   line.find("<" + folder + ">)") != std::string::npos) {
            return true;
        }
    }
    return false;
}
