// The format library's byte sources and sinks over the platform library's
// files: a font file read piece by piece, and an output written as a whole
// or not at all. Shared by tarven-kit and libtarven; every call to the system
// is the platform library's. Names are UTF-8.
#pragma once

#include "font.h"
#include "platform.h"
#include "source.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tarven {
namespace core {

// The most that is held of a file in memory at once: a source font to
// import, or a file that cannot be read piece by piece (a pipe, a device).
constexpr std::uint64_t MAX_WHOLE_FILE = 24u << 20;

// A font file, read piece by piece where it is a regular file and from the
// start on, as far as asked, up to MAX_WHOLE_FILE bytes, where it is not.
// "-" is standard input. Nothing, with a CANNOT_READ error, when it cannot
// be opened or is a folder.
std::unique_ptr<Source> open_source(const std::string& path, Error& error);

// Reads a whole file of at most MAX_WHOLE_FILE bytes; false with a CANNOT_READ error
// when it cannot.
bool read_file(const std::string& path, Bytes& bytes, Error& error);

// A new file written as a whole or not at all (platform::Output): it takes
// the destination's name in commit(), once complete, and nothing of it
// outlives the object unless committed.
class OutputFile : public Sink {
  public:
    OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() override;

    // Creates the new file for `path`. Refuses a folder (CANNOT_WRITE, "is a
    // folder") and anything else that stands there (EXISTS, "already
    // exists") unless `force`; with `force` a regular file is replaced, links
    // are followed and a device is written in place, as the packer does, and
    // what cannot take a file is refused (CANNOT_WRITE).
    bool create(const std::string& path, bool force, Error& error);
    bool write(const std::uint8_t* bytes, std::size_t count) override;
    bool write_at(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) override;
    std::string failure() const override;
    // Makes the file durable and gives it its name, atomically refusing an
    // existing one unless `force`.
    bool commit(Error& error);

  private:
    bool flush();

    platform::Output out_;
    bool open_ = false;
    Bytes pending_;
    std::string failure_;
};

// A new folder written as a whole or not at all (platform::OutputFolder):
// filled beside its destination, it takes the destination's name in
// commit(), swapped in whole for an old one, and nothing of it outlives the
// object unless committed.
class OutputFolder {
  public:
    OutputFolder();
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;
    ~OutputFolder();

    // Refuses anything that stands at `path` (EXISTS, "already exists")
    // unless `force`, and a folder without a `marker` file in it always
    // (CANNOT_WRITE).
    bool create(const std::string& path, bool force, const std::string& marker, Error& error);
    bool add_folder(const std::string& name);
    bool add_file(const std::string& name, const Bytes& bytes);
    std::string failure() const { return failure_; }
    bool commit(Error& error);

  private:
    platform::OutputFolder out_;
    bool open_ = false;
    std::string failure_;
};

// Writes `bytes` to `path` through an OutputFile. Leaves nothing behind on
// failure.
bool write_file_safely(const std::string& path, const Bytes& bytes, bool force, Error& error);

} // namespace core
} // namespace tarven
