// What each system gives Input (input.cpp): a file opened for reading, read
// at an offset or in order. posix.cpp and windows.cpp implement it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tarven::platform {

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

// Opens `name`. `regular` tells a regular file, whose `size` is known, from
// anything else. nullptr with one line in `failure` for a folder or a
// failure.
std::unique_ptr<RawInput> open_raw_input(const std::string& name, bool& regular,
                                         std::uint64_t& size, std::string& failure);
// The same for the process's standard input.
std::unique_ptr<RawInput> open_raw_standard_input(bool& regular, std::uint64_t& size,
                                                  std::string& failure);

} // namespace tarven::platform
