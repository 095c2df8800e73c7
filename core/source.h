// Where the library's bytes come from and go to: a font file read piece by
// piece at any offset, and an output written front to back with room to fill
// in an earlier part at the end. The program gives files (files.h); tests and
// the in-memory entry points give byte buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarven {
namespace core {

class Source {
  public:
    virtual ~Source() = default;
    // The number of bytes; false when it cannot be told, with the reason in
    // failure().
    virtual bool length(std::uint64_t& bytes) = 0;
    // Copies `count` bytes from `offset` on into `out`; false, with the
    // reason in failure(), when they cannot all be read. Callers read only
    // what lies within length().
    virtual bool read(std::uint64_t offset, std::uint8_t* out, std::size_t count) = 0;
    // One line: why the last call that returned false failed.
    virtual std::string failure() const = 0;
    // Another reader of the same bytes, for another thread: readers of one
    // source may read at once, each on one thread at a time. nullptr where
    // there is none (bytes that come once, as from a pipe).
    virtual std::unique_ptr<Source> reader() { return nullptr; }
};

// A source over bytes that outlive it.
class MemorySource : public Source {
  public:
    MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    explicit MemorySource(const std::vector<std::uint8_t>& bytes)
        : data_(bytes.data()), size_(bytes.size()) {}
    bool length(std::uint64_t& bytes) override;
    bool read(std::uint64_t offset, std::uint8_t* out, std::size_t count) override;
    std::string failure() const override;
    std::unique_ptr<Source> reader() override {
        return std::make_unique<MemorySource>(data_, size_);
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
};

class Sink {
  public:
    virtual ~Sink() = default;
    // Appends `count` bytes; false, with the reason in failure(), when they
    // cannot be written.
    virtual bool write(const std::uint8_t* bytes, std::size_t count) = 0;
    // Writes over bytes [offset, offset + count), all already appended.
    virtual bool write_at(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) = 0;
    virtual std::string failure() const = 0;
    // False for a stream, whose write_at always fails: what is filled in at
    // the end elsewhere must be known before it is appended.
    virtual bool positioned() const { return true; }
};

// Told how far long work has come: `done` steps of `total`.
using ProgressCall = std::function<void(std::uint64_t done, std::uint64_t total)>;

class MemorySink : public Sink {
  public:
    bool write(const std::uint8_t* bytes, std::size_t count) override;
    bool write_at(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) override;
    std::string failure() const override;
    std::vector<std::uint8_t>& bytes() { return bytes_; }

  private:
    std::vector<std::uint8_t> bytes_;
};

} // namespace core
} // namespace tarven
