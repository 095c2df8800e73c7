// The one bounds-checked reader for untrusted bytes: little-endian fields
// (and the big-endian ones of OpenType tables) over a byte buffer. Every read
// either succeeds whole or fails and leaves the position as it was. Bits are
// the decoder's (decoder.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarven {
namespace core {

class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    explicit Reader(const std::vector<std::uint8_t>& bytes)
        : data_(bytes.data()), size_(bytes.size()) {}

    std::size_t size() const { return size_; }

    std::size_t position() const { return position_; }
    std::size_t bytes_left() const { return size_ - position_; }

    bool read_u8(std::uint8_t& value);
    bool read_u16(std::uint16_t& value);
    bool read_i16(std::int16_t& value);
    bool read_u32(std::uint32_t& value);
    bool read_u16_be(std::uint16_t& value);
    bool read_i16_be(std::int16_t& value);
    bool read_u32_be(std::uint32_t& value);
    // Moves to `position`; false, staying, past the end.
    bool seek(std::size_t position);

  private:
    bool take(std::size_t count, const std::uint8_t*& at);

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

} // namespace core
} // namespace tarven
