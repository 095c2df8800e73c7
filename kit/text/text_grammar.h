// The words of the text form (docs/text-form.md) and the writer that dump
// and the other text outputs put them through.
#pragma once

#include "library.h"
#include "source.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kit {
namespace text {

constexpr const char* VERSION_WORD = "tarven-text";
constexpr int VERSION = 1;

// A run of at least this many equal bytes is written as one HH*COUNT item.
constexpr std::uint64_t RUN_ITEM = 8;
// Items of a bytes line in a dump.
constexpr int BYTES_PER_LINE = 16;

// Text gathered in memory and handed to a sink in large pieces. A failed
// write is kept: everything after it is dropped, and ok() turns false.
class TextWriter {
  public:
    explicit TextWriter(Sink& out);
    void word(const char* text) { put(text, std::strlen(text)); }
    void word(const std::string& text) { put(text.data(), text.size()); }
    void put(const char* text, std::size_t count) {
        if (count > ROOM - at_) {
            put_after_flush(text, count);
            return;
        }
        std::memcpy(buffer_.data() + at_, text, count);
        at_ += count;
    }
    void character(char c) {
        if (at_ == ROOM) {
            flush();
        }
        buffer_[at_++] = c;
    }
    void number(long long value);
    void hex_byte(std::uint8_t value) {
        if (ROOM - at_ < 2) {
            flush();
        }
        std::memcpy(buffer_.data() + at_, hex_pair(value), 2);
        at_ += 2;
    }
    // A blank and the byte in hex.
    void blank_hex_byte(std::uint8_t value) {
        if (ROOM - at_ < 3) {
            flush();
        }
        buffer_[at_] = ' ';
        std::memcpy(buffer_.data() + at_ + 1, hex_pair(value), 2);
        at_ += 3;
    }
    // Ends the line; the text goes out once enough has gathered.
    void end_line() {
        character('\n');
        if (at_ >= FLUSH_AT) {
            flush();
        }
    }
    // Hands over what is left; false when some write failed.
    bool finish();
    bool ok() const { return ok_; }
    std::uint64_t written() const { return written_ + at_; }

  private:
    // The two hex digits of `value`.
    static const char* hex_pair(std::uint8_t value);
    static constexpr std::size_t FLUSH_AT = 1u << 20;
    static constexpr std::size_t ROOM = FLUSH_AT + (1u << 16);
    void flush();
    void put_after_flush(const char* text, std::size_t count);

    Sink& out_;
    std::vector<char> buffer_;
    std::size_t at_ = 0;
    std::uint64_t written_ = 0;
    bool ok_ = true;
};

// Bytes as lines of "bytes HH HH ... HH*COUNT", fed in pieces of any size:
// a run of RUN_ITEM or more equal bytes becomes one item, even across
// pieces. `indent` blanks (0 to 8) open each line.
class ByteLines {
  public:
    ByteLines(TextWriter& out, int indent) : out_(out), indent_(indent) {}
    void add(const std::uint8_t* bytes, std::size_t count);
    // Writes the last run and ends the last line.
    void finish();

  private:
    void item(std::uint8_t value, std::uint64_t count);
    void single(std::uint8_t value) {
        open_line();
        out_.blank_hex_byte(value);
        close_item();
    }
    void open_line() {
        if (items_on_line_ == 0) {
            static const char OPENING[] = "        bytes";
            out_.put(OPENING + 8 - indent_, static_cast<std::size_t>(indent_) + 5);
        }
    }
    void close_item() {
        if (++items_on_line_ == BYTES_PER_LINE) {
            out_.end_line();
            items_on_line_ = 0;
        }
    }

    TextWriter& out_;
    int indent_;
    int run_value_ = -1;
    std::uint64_t run_count_ = 0;
    int items_on_line_ = 0;
};

} // namespace text
} // namespace kit
