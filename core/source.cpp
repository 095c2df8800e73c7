/*
 * Byte access in memory: reads copy out of a borrowed buffer, appends grow an owned vector, and
 * overwrites stay within what was already appended.
 */
#include "source.h"

#include <cstring>

namespace tarven {
namespace core {

bool MemorySource::length(std::uint64_t& bytes) {
    bytes = size_;
    return true;
}

bool MemorySource::read(std::uint64_t offset, std::uint8_t* out, std::size_t count) {
    // The first test keeps the subtraction from wrapping, as offset + count could: size 10, offset
    // 8, count 3 gives 3 > 2, refused.
    if (offset > size_ || count > size_ - offset) {
        return false;
    }
    // An empty range may come with null pointers, which memcpy does not allow even for zero bytes.
    if (count > 0) {
        std::memcpy(out, data_ + offset, count);
    }
    return true;
}

std::string MemorySource::failure() const {
    return "the bytes end at " + std::to_string(size_);
}

bool MemorySink::write(const std::uint8_t* bytes, std::size_t count) {
    bytes_.insert(bytes_.end(), bytes, bytes + count);
    return true;
}

bool MemorySink::write_at(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) {
    // Checked against the current size, so an overwrite never extends the vector.
    if (offset > bytes_.size() || count > bytes_.size() - offset) {
        return false;
    }
    if (count > 0) {
        std::memcpy(bytes_.data() + offset, bytes, count);
    }
    return true;
}

std::string MemorySink::failure() const {
    return "cannot write behind the end";
}

} // namespace core
} // namespace tarven
