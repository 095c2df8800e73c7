/*
 * Gathers text in a buffer that goes to a sink in large pieces, and turns bytes into lines of hex
 * items with long runs folded. ByteLines holds the current run back until a different byte or its
 * finish() comes, so finish() must follow the last add(). Its items go through a TextWriter, whose
 * own finish() must come after that to hand over the rest. Once a write fails, nothing more
 * reaches the sink.
 */
#include "text_grammar.h"

#include <charconv>
#include <cstring>

namespace kit {
namespace text {

namespace {

struct HexTable {
    char pairs[256][2];
    HexTable() {
        static const char DIGITS[] = "0123456789ABCDEF";
        for (int v = 0; v < 256; ++v) {
            pairs[v][0] = DIGITS[v >> 4];
            pairs[v][1] = DIGITS[v & 15];
        }
    }
};

const HexTable HEX;

} // namespace

const char* TextWriter::hex_pair(std::uint8_t value) {
    return HEX.pairs[value];
}

TextWriter::TextWriter(Sink& out) : out_(out), buffer_(ROOM) {}

void TextWriter::number(long long value) {
    // The longest long long takes 20 characters with its sign, so 24 are enough and to_chars
    // cannot run out of room.
    if (ROOM - at_ < 24) {
        flush();
    }
    char* const at = buffer_.data() + at_;
    if (value >= 0 && value < 1000) {
        // Coordinates and bytes, most of what a dump holds.
        const int v = static_cast<int>(value);
        const int digits = v >= 100 ? 3 : v >= 10 ? 2 : 1;
        // Digits are set from the last to the first: 207 puts 7, then 0, then 2.
        at[digits - 1] = static_cast<char>('0' + v % 10);
        if (digits > 1) {
            at[digits - 2] = static_cast<char>('0' + v / 10 % 10);
        }
        if (digits > 2) {
            at[0] = static_cast<char>('0' + v / 100);
        }
        at_ += static_cast<std::size_t>(digits);
        return;
    }
    const std::to_chars_result end = std::to_chars(at, at + 24, value);
    at_ = static_cast<std::size_t>(end.ptr - buffer_.data());
}

void TextWriter::flush() {
    if (ok_ && at_ > 0) {
        ok_ = out_.write(reinterpret_cast<const std::uint8_t*>(buffer_.data()), at_);
    }
    written_ += at_;
    at_ = 0;
}

void TextWriter::put_after_flush(const char* text, std::size_t count) {
    flush();
    // The buffer is empty now, so only text longer than all of ROOM has to go to the sink
    // directly.
    if (count <= ROOM) {
        std::memcpy(buffer_.data(), text, count);
        at_ = count;
        return;
    }
    if (ok_) {
        ok_ = out_.write(reinterpret_cast<const std::uint8_t*>(text), count);
    }
    written_ += count;
}

bool TextWriter::finish() {
    flush();
    return ok_;
}

void ByteLines::add(const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        // The starting run_value_ of -1 equals no byte, so the first byte always opens a new run.
        if (bytes[i] == run_value_) {
            ++run_count_;
            continue;
        }
        if (run_count_ == 1) {
            single(static_cast<std::uint8_t>(run_value_));
        } else if (run_count_ > 0) {
            item(static_cast<std::uint8_t>(run_value_), run_count_);
        }
        run_value_ = bytes[i];
        run_count_ = 1;
    }
}

void ByteLines::finish() {
    if (run_count_ > 0) {
        item(static_cast<std::uint8_t>(run_value_), run_count_);
    }
    run_value_ = -1;
    run_count_ = 0;
    if (items_on_line_ > 0) {
        out_.end_line();
        items_on_line_ = 0;
    }
}

void ByteLines::item(std::uint8_t value, std::uint64_t count) {
    // Seven equal bytes become seven items, eight become one HH*8, which counts once towards the
    // line's 16.
    if (count < RUN_ITEM) {
        for (std::uint64_t i = 0; i < count; ++i) {
            single(value);
        }
        return;
    }
    open_line();
    out_.blank_hex_byte(value);
    out_.character('*');
    out_.number(static_cast<long long>(count));
    close_item();
}

} // namespace text
} // namespace kit
