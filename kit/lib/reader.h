// The one bounds-checked reader for untrusted bytes: little-endian fields and
// single bits, most significant bit first, over a window of a byte buffer.
// Every read either succeeds whole or fails and leaves the position as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kit {

class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    explicit Reader(const std::vector<std::uint8_t>& bytes)
        : data_(bytes.data()), size_(bytes.size()) {}

    std::size_t size() const { return size_; }

    // Byte position; a position inside a byte counts as that byte.
    std::size_t position() const { return bit_position_ / 8; }
    std::size_t bytes_left() const { return size_ - position(); }

    // False when `offset` lies beyond the end (the end itself is allowed).
    bool seek(std::size_t offset);
    bool seek_bit(std::size_t bit_index);

    // A reader over bytes [offset, offset + length) of this one; false when
    // they do not all lie inside it.
    bool window(std::size_t offset, std::size_t length, Reader& out) const;

    // Byte fields. They start at a byte boundary: a pending partial byte is
    // skipped first.
    bool read_u8(std::uint8_t& value);
    bool read_u16(std::uint16_t& value);
    bool read_i16(std::int16_t& value);
    bool read_u32(std::uint32_t& value);

    // Single bits, most significant bit of each byte first.
    bool read_bit(unsigned& bit);
    std::size_t bit_position() const { return bit_position_; }
    std::size_t bits_left() const { return size_ * 8 - bit_position_; }
    // True when every bit from the current one to the end is 0.
    bool rest_is_zero() const;
    // The bit at absolute bit position `index`, which must be below size() * 8.
    unsigned bit_at(std::size_t index) const { return (data_[index / 8] >> (7 - index % 8)) & 1u; }

  private:
    bool take(std::size_t count, const std::uint8_t*& at);

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t bit_position_ = 0;
};

} // namespace kit
