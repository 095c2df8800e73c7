/*
 * Keeps one bit position over bytes it points to but does not own, so the buffer must outlive the
 * reader. Byte fields all go through take, which checks the bounds and aligns. The position moves
 * only after a check has passed.
 */
#include "reader.h"

namespace kit {

bool Reader::seek(std::size_t offset) {
    if (offset > size_) {
        return false;
    }
    bit_position_ = offset * 8;
    return true;
}

bool Reader::seek_bit(std::size_t bit_index) {
    if (bit_index > size_ * 8) {
        return false;
    }
    bit_position_ = bit_index;
    return true;
}

bool Reader::window(std::size_t offset, std::size_t length, Reader& out) const {
    // Subtracting after the first test avoids offset + length, which could wrap. With size 10 and
    // offset 8, length 3 fails against the 2 bytes left.
    if (offset > size_ || length > size_ - offset) {
        return false;
    }
    out = Reader(data_ + offset, length);
    return true;
}

bool Reader::take(std::size_t count, const std::uint8_t*& at) {
    // Rounds up to a whole byte: bit position 8 starts at byte 1, 9 at byte 2.
    const std::size_t start = (bit_position_ + 7) / 8;
    if (start > size_ || count > size_ - start) {
        return false;
    }
    at = data_ + start;
    bit_position_ = (start + count) * 8;
    return true;
}

bool Reader::read_u8(std::uint8_t& value) {
    const std::uint8_t* at = nullptr;
    if (!take(1, at)) {
        return false;
    }
    value = at[0];
    return true;
}

bool Reader::read_u16(std::uint16_t& value) {
    const std::uint8_t* at = nullptr;
    if (!take(2, at)) {
        return false;
    }
    value = static_cast<std::uint16_t>(at[0] | at[1] << 8);
    return true;
}

bool Reader::read_i16(std::int16_t& value) {
    std::uint16_t raw = 0;
    if (!read_u16(raw)) {
        return false;
    }
    value = static_cast<std::int16_t>(raw);
    return true;
}

bool Reader::read_u32(std::uint32_t& value) {
    const std::uint8_t* at = nullptr;
    if (!take(4, at)) {
        return false;
    }
    // Each byte is widened before its shift, since a promoted int shifted by 24 could reach the
    // sign bit.
    value = static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
            static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
    return true;
}

bool Reader::read_bit(unsigned& bit) {
    if (bit_position_ >= size_ * 8) {
        return false;
    }
    bit = bit_at(bit_position_);
    ++bit_position_;
    return true;
}

bool Reader::rest_is_zero() const {
    std::size_t index = bit_position_;
    // Single bits up to the byte boundary, then whole bytes; with nothing left the answer is true.
    while (index < size_ * 8 && index % 8 != 0) {
        if (bit_at(index) != 0) {
            return false;
        }
        ++index;
    }
    for (std::size_t byte = index / 8; byte < size_; ++byte) {
        if (data_[byte] != 0) {
            return false;
        }
    }
    return true;
}

} // namespace kit
