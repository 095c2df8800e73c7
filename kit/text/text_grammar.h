// The words of the text form (docs/text-form.md) and the writer that dump
// and the other text outputs put them through.
#pragma once

#include "source.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace kit {
namespace text {

constexpr const char* VERSION_WORD = "tarven-text";
constexpr int VERSION = 1;

// A run of at least this many equal bytes is written as one HH*COUNT item.
constexpr std::uint64_t RUN_ITEM = 8;
// Items of a bytes line in a dump.
constexpr int BYTES_PER_LINE = 16;

// Text gathered in memory and handed to a sink in large pieces at line ends.
// A failed write is kept: everything after it is dropped, and ok() turns
// false.
class TextWriter {
  public:
    explicit TextWriter(Sink& out);
    void word(const char* text);
    void word(const std::string& text);
    void character(char c) { buffer_.push_back(c); }
    void number(long long value);
    void hex_byte(std::uint8_t value);
    // Ends the line; the text goes out once enough has gathered.
    void end_line();
    // Hands over what is left; false when some write failed.
    bool finish();
    bool ok() const { return ok_; }
    std::uint64_t written() const { return written_ + buffer_.size(); }

  private:
    void flush();

    Sink& out_;
    std::string buffer_;
    std::uint64_t written_ = 0;
    bool ok_ = true;
};

// Bytes as lines of "bytes HH HH ... HH*COUNT", fed in pieces of any size:
// a run of RUN_ITEM or more equal bytes becomes one item, even across
// pieces. `indent` blanks open each line.
class ByteLines {
  public:
    ByteLines(TextWriter& out, int indent) : out_(out), indent_(indent) {}
    void add(const std::uint8_t* bytes, std::size_t count);
    // Writes the last run and ends the last line.
    void finish();

  private:
    void item(std::uint8_t value, std::uint64_t count);
    void single(std::uint8_t value);
    void open_item();

    TextWriter& out_;
    int indent_;
    int run_value_ = -1;
    std::uint64_t run_count_ = 0;
    int items_on_line_ = 0;
};

} // namespace text
} // namespace kit
