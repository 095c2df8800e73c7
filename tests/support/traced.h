// Runs a program under strace, for tests that look at its system calls from
// outside.
#pragma once

#include "child.h"

#include <string>
#include <vector>

struct Trace {
    bool available;                 // false where strace is missing or cannot trace
    std::string why;                // why not, when not available
    ChildResult result;             // of the traced program
    std::vector<std::string> lines; // strace's lines, descriptors shown with their files
};

// The calls that give a file a name or make it durable: links, renames,
// fsync.
Trace trace_naming(const std::vector<std::string>& argv, const std::string& input,
                   const std::string& directory);

// True when a successful link or rename to `name` is followed by a
// successful fsync of `folder` (its real path).
bool folder_synced_after_naming(const Trace& trace, const std::string& folder,
                                const std::string& name);
