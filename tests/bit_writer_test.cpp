// The bit writer against a reference that places one bit at a time, exactly
// as the packed format describes it, over long random sequences of resets,
// writes of every length and flushes: the bytes handed to the output file
// must be the same.
#include "bit_writer.h"
#include "tarven.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Bit by bit: each code bit goes under the output mask, from 0x80 down; a
// byte is handed on when its eighth bit is placed.
class ReferenceWriter {
  public:
    void call(const Bytes& bits, std::uint16_t count, std::int16_t mode) {
        if (mode == tarven::PUT_BITS_RESET) {
            accumulator_ = 0;
            mask_ = 0x80;
        } else if (mode == tarven::PUT_BITS_FLUSH) {
            if (mask_ != 0x80) {
                out_.push_back(accumulator_);
                accumulator_ = 0;
                mask_ = 0x80;
            }
        } else {
            for (unsigned k = 0; k < count; ++k) {
                const bool bit = (bits[k / 8] & (0x80u >> (k % 8))) != 0;
                if (bit) {
                    accumulator_ = static_cast<std::uint8_t>(accumulator_ | mask_);
                }
                mask_ = static_cast<std::uint8_t>(mask_ >> 1);
                if (mask_ == 0) {
                    out_.push_back(accumulator_);
                    accumulator_ = 0;
                    mask_ = 0x80;
                }
            }
        }
    }
    const Bytes& out() const { return out_; }

  private:
    std::uint8_t accumulator_ = 0;
    std::uint8_t mask_ = 0x80;
    Bytes out_;
};

// The packer's output file as a memory stream for the length of one test.
class CapturedOutput {
  public:
    CapturedOutput() { tarven::output_file = open_memstream(&data_, &size_); }
    ~CapturedOutput() {
        if (tarven::output_file != nullptr) {
            std::fclose(tarven::output_file);
            tarven::output_file = nullptr;
        }
        std::free(data_);
    }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;
    bool ok() const { return tarven::output_file != nullptr; }
    Bytes bytes() {
        std::fflush(tarven::output_file);
        return Bytes(data_, data_ + size_);
    }

  private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
};

struct Call {
    Bytes bits; // exactly the bytes that hold `count` bits, leftovers random
    std::uint16_t count;
    std::int16_t mode;
};

void run_both(const std::vector<Call>& calls, Bytes& expected, Bytes& actual) {
    ReferenceWriter reference;
    CapturedOutput output;
    ASSERT_TRUE(output.ok());
    for (const Call& call : calls) {
        reference.call(call.bits, call.count, call.mode);
        // The code bytes are a heap block of their own, so that a read past
        // them is a read past the block.
        tarven::put_bits(call.bits.empty() ? nullptr : call.bits.data(), call.count, call.mode);
    }
    expected = reference.out();
    actual = output.bytes();
}

Call write_call(std::mt19937& rng, unsigned count, std::int16_t mode = tarven::PUT_BITS_WRITE) {
    Call call{Bytes((count + 7) / 8), static_cast<std::uint16_t>(count), mode};
    for (std::uint8_t& b : call.bits) {
        b = static_cast<std::uint8_t>(rng());
    }
    return call;
}

TEST(BitWriter, RandomSequencesGiveTheBytesOfTheBitByBitReference) {
    const std::int16_t write_modes[] = {tarven::PUT_BITS_WRITE, tarven::PUT_BITS_WRITE, 3, -1,
                                        32767};
    for (unsigned seed = 1; seed <= 100; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        std::vector<Call> calls{{{}, 0, tarven::PUT_BITS_RESET}};
        for (int i = 0; i < 3000; ++i) {
            const unsigned pick = rng() % 100;
            if (pick < 3) {
                calls.push_back({{}, 0, tarven::PUT_BITS_RESET}); // may drop pending bits
            } else if (pick < 12) {
                calls.push_back({{}, 0, tarven::PUT_BITS_FLUSH});
            } else {
                // Mostly short codes, some long ones up to the longest, 255.
                const unsigned count = pick < 90 ? rng() % 17 : rng() % 256;
                calls.push_back(write_call(rng, count, write_modes[rng() % 5]));
            }
        }
        calls.push_back({{}, 0, tarven::PUT_BITS_FLUSH});
        Bytes expected;
        Bytes actual;
        run_both(calls, expected, actual);
        ASSERT_EQ(expected, actual);
    }
}

// Every number of pending bits before a write, every code length up to 40,
// and the flush after it.
TEST(BitWriter, EveryPendingCountAndCodeLengthGiveTheReferenceBytes) {
    std::mt19937 rng(99);
    for (unsigned pending = 0; pending < 8; ++pending) {
        for (unsigned count = 0; count <= 40; ++count) {
            for (int trial = 0; trial < 8; ++trial) {
                SCOPED_TRACE(std::to_string(pending) + " pending, " + std::to_string(count) +
                             " bits");
                std::vector<Call> calls{{{}, 0, tarven::PUT_BITS_RESET}};
                calls.push_back(write_call(rng, pending));
                calls.push_back(write_call(rng, count));
                calls.push_back(write_call(rng, rng() % 12));
                calls.push_back({{}, 0, tarven::PUT_BITS_FLUSH});
                Bytes expected;
                Bytes actual;
                run_both(calls, expected, actual);
                ASSERT_EQ(expected, actual);
            }
        }
    }
}

} // namespace
