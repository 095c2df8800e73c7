// File access of tarven-kit: the only place that touches the file system.
#pragma once

#include "font.h"

#include <string>

namespace kit {

// Reads a whole file; false with a one-line reason in `error` when it cannot.
bool read_file(const std::string& path, Bytes& bytes, std::string& error);

// Writes `bytes` to `path` through a new temporary file in the same folder,
// renamed over `path` once complete. Refuses an existing `path` unless
// `force`. Leaves nothing behind on failure.
bool write_file_safely(const std::string& path, const Bytes& bytes, bool force, std::string& error);

} // namespace kit
