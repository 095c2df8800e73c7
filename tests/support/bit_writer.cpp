#include "bit_writer.h"

#include "coder.h"

#include <cstdio>

namespace tarven {
namespace {

// The bits that are not yet a whole byte.
core::BitState bit_writer;

} // namespace

void put_bits(const std::uint8_t* bits, std::uint16_t count, std::int16_t mode) {
    if (mode == PUT_BITS_RESET) {
        bit_writer = core::BitState{};
        return;
    }
    // Codes go in pieces of 256 bits, so that the bytes one piece finishes
    // fit; each finished byte is handed on at once.
    constexpr unsigned PIECE_BITS = 256;
    std::uint8_t finished[PIECE_BITS / 8 + 1];
    unsigned done = 0;
    do {
        std::uint8_t* end = finished;
        if (mode == PUT_BITS_FLUSH) {
            end = core::flush_bits(bit_writer, finished);
        } else if (count > done) {
            const unsigned piece = count - done < PIECE_BITS ? count - done : PIECE_BITS;
            end = core::put_code_bits(bits + done / 8, piece, bit_writer, finished);
            done += piece;
        }
        for (const std::uint8_t* byte = finished; byte != end; ++byte) {
            put_packed_byte(*byte);
        }
    } while (mode != PUT_BITS_FLUSH && done < count);
}

void put_packed_byte(std::uint8_t byte) {
    std::putc(byte, output_file);
}

} // namespace tarven
