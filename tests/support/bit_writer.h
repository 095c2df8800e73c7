// The bit writer that takes codes one at a time, as code records hold them,
// and writes every finished byte to tarven::output_file at once. The packer
// codes whole glyphs through the format core's coder (coder.h); the tests
// hold that coder against this writer, and this writer against the bit
// order of the packed font.
#pragma once

#include "tarven.h"

#include <cstdint>

namespace tarven {

// Modes of put_bits; any mode other than RESET and FLUSH writes.
enum PutBitsMode : std::int16_t {
    PUT_BITS_WRITE = 0,
    PUT_BITS_RESET = 1,
    PUT_BITS_FLUSH = 2,
};

// RESET drops pending bits, FLUSH writes a partly filled byte with zero
// filler, any other mode appends the first `count` bits of `bits` (most
// significant bit first) and writes each byte as soon as it is full.
void put_bits(const std::uint8_t* bits, std::uint16_t count, std::int16_t mode);

// Writes one byte to output_file; its only caller is put_bits.
void put_packed_byte(std::uint8_t byte);

} // namespace tarven
