/*
 * Reads fixed-size integers from a byte buffer, each through take, which alone checks the bounds
 * and advances the position. Values are assembled byte by byte, so neither the machine's byte
 * order nor alignment matters. On failure the caller's variable is left untouched.
 */
#include "reader.h"

namespace tarven {
namespace core {

bool Reader::take(std::size_t count, const std::uint8_t*& at) {
    // position_ never exceeds size_, so the subtraction cannot wrap, whereas position_ + count
    // could for a huge count.
    if (count > size_ - position_) {
        return false;
    }
    at = data_ + position_;
    position_ += count;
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
    // Reinterprets the bits as two's complement: 0xFFFE becomes -2.
    value = static_cast<std::int16_t>(raw);
    return true;
}

bool Reader::read_u32(std::uint32_t& value) {
    const std::uint8_t* at = nullptr;
    if (!take(4, at)) {
        return false;
    }
    // Widened before shifting, since a byte promoted to int could overflow it when shifted by 24.
    value = static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
            static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
    return true;
}

bool Reader::read_u16_be(std::uint16_t& value) {
    const std::uint8_t* at = nullptr;
    if (!take(2, at)) {
        return false;
    }
    value = static_cast<std::uint16_t>(at[0] << 8 | at[1]);
    return true;
}

bool Reader::read_i16_be(std::int16_t& value) {
    std::uint16_t raw = 0;
    if (!read_u16_be(raw)) {
        return false;
    }
    value = static_cast<std::int16_t>(raw);
    return true;
}

bool Reader::read_u32_be(std::uint32_t& value) {
    const std::uint8_t* at = nullptr;
    if (!take(4, at)) {
        return false;
    }
    value = static_cast<std::uint32_t>(at[0]) << 24 | static_cast<std::uint32_t>(at[1]) << 16 |
            static_cast<std::uint32_t>(at[2]) << 8 | static_cast<std::uint32_t>(at[3]);
    return true;
}

bool Reader::seek(std::size_t position) {
    // The end itself is allowed; reads there fail.
    if (position > size_) {
        return false;
    }
    position_ = position;
    return true;
}

} // namespace core
} // namespace tarven
