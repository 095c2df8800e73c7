// File access of tarven-kit: the format library's sources and sinks over
// the platform library's files (font_files.h), names and the start of the
// program. Every call to the system is the platform library's. Names are
// UTF-8 everywhere.
#pragma once

#include "font_files.h"
#include "library.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kit {

// "fonts/" of "fonts/a.tfn" ("" without a folder), and "a.tfn", by the
// system's separators.
std::string folder_of(const std::string& path);
std::string base_name(const std::string& path);

// True when `path` names a folder.
bool names_folder(const std::string& path);

// Reads the file `name` ('/' between parts) of the folder `folder` whole,
// where it is a regular file of at most `limit` bytes that stays inside the
// folder: a link inside it may lead to another of its files, never out of
// it, and a FIFO, device or socket is refused without waiting on it. False
// with a CANNOT_READ error otherwise.
bool read_file_in_folder(const std::string& folder, const std::string& name, std::uint64_t limit,
                         Bytes& bytes, Error& error);

// Runs `call` with standard error sent nowhere: for a library that writes
// lines of its own there.
void run_without_standard_error(const std::function<void()>& call);

// The program's arguments after its name, in UTF-8; standard output and
// standard error are made to carry bytes unchanged, the interrupt guard is
// set and a file size limit makes writes fail. Called once, first.
std::vector<std::string> start_program(int argc, char** argv);

} // namespace kit
