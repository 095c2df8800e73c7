// File access of tarven-kit: the only place that touches the file system or
// the process's standard streams. One implementation for each system:
// files_posix.cpp and files_windows.cpp. Names are UTF-8 everywhere.
#pragma once

#include "font.h"

#include <string>
#include <vector>

namespace kit {

// Reads a whole file; false with a one-line reason in `error` when it cannot.
bool read_file(const std::string& path, Bytes& bytes, std::string& error);

// Writes `bytes` to `path` through a new temporary file in the same folder,
// renamed over `path` once complete. Refuses an existing `path` unless
// `force`. Leaves nothing behind on failure.
bool write_file_safely(const std::string& path, const Bytes& bytes, bool force, std::string& error);

// The program's arguments after its name, in UTF-8; standard output and
// standard error are made to carry bytes unchanged. Called once, first.
std::vector<std::string> start_program(int argc, char** argv);

} // namespace kit
