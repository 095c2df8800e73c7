// What each system does for the file layer, and no more: opening, reading
// and writing raw files, and giving a finished file its name. One
// implementation for each system, files_posix.cpp and files_windows.cpp; what
// lies above it (reading ahead, buffering, limits) is files.cpp's, the same
// for both.
#pragma once

#include "font.h"
#include "library.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kit {

// A file opened for reading.
class RawInput {
  public:
    virtual ~RawInput() = default;
    // Reads `count` bytes at `offset` of a regular file; false with one line
    // in `failure` when they cannot all be read.
    virtual bool read_at(std::uint64_t offset, std::uint8_t* out, std::size_t count,
                         std::string& failure) = 0;
    // Reads the next bytes of anything else, up to `count`: 0 at the end, -1
    // with one line in `failure` on an error.
    virtual long long read_next(std::uint8_t* out, std::size_t count, std::string& failure) = 0;
};

// Opens `path`. `regular` tells a regular file, whose `size` is known and
// which is read at any offset, from anything else (a pipe, a device), read in
// order. Nothing, with a CANNOT_READ error, for a folder or a failure.
std::unique_ptr<RawInput> open_input(const std::string& path, bool& regular, std::uint64_t& size,
                                     Error& error);

// The temporary file of a new file beside its destination.
class RawOutput {
  public:
    // Removes the temporary file unless it was settled.
    virtual ~RawOutput() = default;
    virtual bool append(const std::uint8_t* bytes, std::size_t count, std::string& failure) = 0;
    virtual bool write_at(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count,
                          std::string& failure) = 0;
    // Makes the file durable and gives it the destination's name, atomically
    // refusing an existing one unless forced (EXISTS).
    virtual bool settle(Error& error) = 0;
};

// Creates the temporary file for `path`, with the permissions that any new
// file gets. Refuses a folder (CANNOT_WRITE, "is a folder") and an existing
// `path` unless `force` (EXISTS, "already exists").
std::unique_ptr<RawOutput> create_output(const std::string& path, bool force, Error& error);

} // namespace kit
