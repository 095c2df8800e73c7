#include "text_grammar.h"

#include <charconv>
#include <cstring>

namespace kit {
namespace text {

namespace {

constexpr std::size_t FLUSH_AT = 1u << 20;

} // namespace

TextWriter::TextWriter(Sink& out) : out_(out) {
    buffer_.reserve(FLUSH_AT + (1u << 16));
}

void TextWriter::word(const char* text) {
    buffer_.append(text);
}

void TextWriter::word(const std::string& text) {
    buffer_.append(text);
}

void TextWriter::number(long long value) {
    char digits[24];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    buffer_.append(digits, end.ptr);
}

void TextWriter::hex_byte(std::uint8_t value) {
    static const char DIGITS[] = "0123456789ABCDEF";
    buffer_.push_back(DIGITS[value >> 4]);
    buffer_.push_back(DIGITS[value & 15]);
}

void TextWriter::end_line() {
    buffer_.push_back('\n');
    if (buffer_.size() >= FLUSH_AT) {
        flush();
    }
}

void TextWriter::flush() {
    if (ok_ && !buffer_.empty()) {
        ok_ = out_.write(reinterpret_cast<const std::uint8_t*>(buffer_.data()), buffer_.size());
    }
    written_ += buffer_.size();
    buffer_.clear();
}

bool TextWriter::finish() {
    flush();
    return ok_;
}

void ByteLines::add(const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (bytes[i] == run_value_) {
            ++run_count_;
            continue;
        }
        if (run_count_ > 0) {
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

void ByteLines::open_item() {
    if (items_on_line_ == 0) {
        for (int i = 0; i < indent_; ++i) {
            out_.character(' ');
        }
        out_.word("bytes");
    }
    out_.character(' ');
}

void ByteLines::single(std::uint8_t value) {
    open_item();
    out_.hex_byte(value);
    if (++items_on_line_ == BYTES_PER_LINE) {
        out_.end_line();
        items_on_line_ = 0;
    }
}

void ByteLines::item(std::uint8_t value, std::uint64_t count) {
    if (count < RUN_ITEM) {
        for (std::uint64_t i = 0; i < count; ++i) {
            single(value);
        }
        return;
    }
    open_item();
    out_.hex_byte(value);
    out_.character('*');
    out_.number(static_cast<long long>(count));
    if (++items_on_line_ == BYTES_PER_LINE) {
        out_.end_line();
        items_on_line_ = 0;
    }
}

} // namespace text
} // namespace kit
