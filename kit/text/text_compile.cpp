// compile: the text of docs/text-form.md back to the font, read a line at a
// time and written front to back; the pointer table goes over its place at
// the end.
#include "coding.h"
#include "text_form.h"
#include "text_grammar.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace kit {

namespace {

// The longest line read; a polyline of a whole glyph's points takes 66 KiB.
constexpr std::size_t MAX_LINE = 1u << 20;
// The longest font written: offsets in it are 32-bit.
constexpr std::uint64_t MAX_FONT = 0xFFFFFFFFu;

// Thrown at the first fault of the text or of reading or writing, caught
// by compile_text.
struct Stop {
    // Set for a fault of the text, empty for a failed read or write; compile_text hands both
    // members on to its outcome.
    std::optional<TextError> text;
    // Carries meaning where `text` is empty; throws for a text fault pass {} here.
    Error error{ErrorKind::CANNOT_READ, ""};
};

// The text a line at a time, lines ending in LF or CR LF.
class LineReader {
  public:
    // Takes the size once, before any line is read. The buffer holds two longest lines, so when an
    // unfinished line of up to MAX_LINE bytes has moved to the front, at least MAX_LINE bytes are
    // free behind it for the next read.
    explicit LineReader(Source& text) : text_(text) {
        if (!text_.length(size_)) {
            throw Stop{std::nullopt, read_error(text_)};
        }
        buffer_.resize(2 * MAX_LINE);
    }

    // The next line, valid until the next call; false past the last.
    bool next(std::string_view& line) {
        // Each pass either delivers a line from the buffer or refills it and searches again; a
        // line cut off by the buffer's end is searched again from its start.
        for (;;) {
            const char* begin = buffer_.data() + start_;
            const void* newline = std::memchr(begin, '\n', end_ - start_);
            // Once the source is used up, bytes left without a newline still make a last line. A
            // text that ends in LF leaves nothing behind it, so it gives no extra empty line.
            if (newline != nullptr || (offset_ == size_ && start_ < end_)) {
                const char* stop =
                    newline != nullptr ? static_cast<const char*>(newline) : buffer_.data() + end_;
                std::size_t length = static_cast<std::size_t>(stop - begin);
                start_ += length + (newline != nullptr ? 1 : 0);
                // Counted before the length test, since too_long names the line by this number.
                ++number_;
                if (length > MAX_LINE) {
                    too_long();
                }
                // Dropped after the length test, so the CR counts towards MAX_LINE.
                if (length > 0 && begin[length - 1] == '\r') {
                    --length;
                }
                line = std::string_view(begin, length);
                // A byte order mark that an editor put before the first line.
                if (number_ == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") {
                    // Columns of the first line therefore count from behind the mark.
                    line.remove_prefix(3);
                }
                return true;
            }
            if (offset_ == size_) {
                return false;
            }
            // More than MAX_LINE bytes and no newline among them: the line is too long however it
            // goes on. It has not been counted yet, hence the increment. Passing this test also
            // means that the read below has room for at least one byte, so the loop moves on.
            if (end_ - start_ > MAX_LINE) {
                ++number_;
                too_long();
            }
            // The kept bytes may overlap their new place, so memmove and not memcpy. This move is
            // what ends the life of a view from an earlier call.
            std::memmove(buffer_.data(), begin, end_ - start_);
            end_ -= start_;
            start_ = 0;
            const std::size_t count = static_cast<std::size_t>(
                std::min<std::uint64_t>(buffer_.size() - end_, size_ - offset_));
            if (!text_.read(offset_, reinterpret_cast<std::uint8_t*>(buffer_.data() + end_),
                            count)) {
                throw Stop{std::nullopt, read_error(text_)};
            }
            offset_ += count;
            end_ += count;
        }
    }
    std::size_t number() const { return number_; }

  private:
    // Names the first byte past the limit as the column. number_ must already stand at the line in
    // question.
    [[noreturn]] void too_long() const {
        throw Stop{TextError{number_, MAX_LINE + 1,
                             "the line is longer than " + std::to_string(MAX_LINE) + " bytes"},
                   {}};
    }

    Source& text_;
    std::uint64_t size_ = 0;
    // How much of the source has been read into the buffer; at size_ there is nothing more to
    // read.
    std::uint64_t offset_ = 0;
    std::vector<char> buffer_;
    // The bytes from start_ up to end_ are read but not yet delivered.
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    // The 1-based number of the line last delivered; it keeps its value at the end of the text, so
    // messages there name the last line.
    std::size_t number_ = 0;
};

// Takes both cases; -1 for any other character, so callers test for a negative value before they
// combine digits.
int hex_digit(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                  : -1;
}

struct Word {
    // A view into the line reader's buffer, so a word must not be used once the next line has been
    // read.
    std::string_view text;
    std::size_t column = 0; // 1-based; 0 for none
    // Goes by the column, not the text, so a default Word stands for a missing word.
    bool empty() const { return column == 0; }
    bool is(const char* name) const { return column != 0 && text == name; }
};

// The words of one line: runs of anything but blanks and tabs, up to a '#'.
class Words {
  public:
    Words() = default;
    explicit Words(std::string_view line) : line_(line) {}
    Word next() {
        while (at_ < line_.size() && (line_[at_] == ' ' || line_[at_] == '\t')) {
            ++at_;
        }
        // at_ stays on the '#', so each later call on this line gives the empty word too. That
        // lets a comment follow the last word of a statement.
        if (at_ >= line_.size() || line_[at_] == '#') {
            return Word{{}, 0};
        }
        const std::size_t start = at_;
        // A '#' ends a word even without a blank before it: "12#x" gives "12".
        while (at_ < line_.size() && line_[at_] != ' ' && line_[at_] != '\t' && line_[at_] != '#') {
            ++at_;
        }
        return Word{line_.substr(start, at_ - start), start + 1};
    }
    // The column just past the line's last byte, where a missing word is reported.
    std::size_t end_column() const { return line_.size() + 1; }

    // The next word when it is a point "X,Y" of two numbers 0 to `limit`
    // (at most 999), the most common word of a text, read in one pass;
    // false, with nothing taken, for any other word.
    bool small_point(int limit, int& x, int& y, std::size_t& column) {
        // Works on a copy of at_, which is stored back on success alone. A caller can thus try
        // this first and, when it fails, read the same word with next() and point(), which take
        // signs and longer numbers and word the errors.
        std::size_t at = at_;
        while (at < line_.size() && (line_[at] == ' ' || line_[at] == '\t')) {
            ++at;
        }
        const std::size_t start = at;
        int values[2] = {0, 0};
        for (int axis = 0; axis < 2; ++axis) {
            const std::size_t first = at;
            // Stops after three digits, so the values stay small. For "1234,5" x takes 123, the
            // '4' is not the comma wanted next, and the result is false.
            while (at < line_.size() && line_[at] >= '0' && line_[at] <= '9' && at - first < 3) {
                values[axis] = values[axis] * 10 + (line_[at++] - '0');
            }
            // An axis needs at least one digit, and the first must be followed by a comma, which
            // the at++ in the test steps over.
            if (at == first || (axis == 0 && (at >= line_.size() || line_[at++] != ','))) {
                return false;
            }
        }
        // The word must end here: "12,34x" and "1,2,3" are left to the slower path.
        if ((at < line_.size() && line_[at] != ' ' && line_[at] != '\t' && line_[at] != '#') ||
            values[0] > limit || values[1] > limit) {
            return false;
        }
        x = values[0];
        y = values[1];
        column = start + 1;
        at_ = at;
        return true;
    }

    // The next word when it is one byte in hex, "HH"; false, with nothing
    // taken, for any other word.
    bool hex_byte(std::uint8_t& value, std::size_t& column) {
        std::size_t at = at_;
        while (at < line_.size() && (line_[at] == ' ' || line_[at] == '\t')) {
            ++at;
        }
        // `at` cannot pass the end of the line, so the subtraction does not wrap.
        if (line_.size() - at < 2) {
            return false;
        }
        const int high = hex_digit(line_[at]);
        const int low = hex_digit(line_[at + 1]);
        // The end of the line counts as a blank. A '*' fails the test below, so that "FF*3" is
        // left untouched for bytes_item to read as a run.
        const char behind = line_.size() - at > 2 ? line_[at + 2] : ' ';
        if (high < 0 || low < 0 || (behind != ' ' && behind != '\t' && behind != '#')) {
            return false;
        }
        // "1F" gives 1 << 4 | 15, which is 31.
        value = static_cast<std::uint8_t>(high << 4 | low);
        // `at` still stands on the first digit here, and columns are 1-based.
        column = at + 1;
        at_ = at + 2;
        return true;
    }

  private:
    std::string_view line_;
    std::size_t at_ = 0;
};

std::string quoted(const Word& word) {
    return "'" + std::string(word.text) + "'";
}

// A decimal number with an optional '-' from text[at] on, up to the first
// other character, where `at` is left.
bool parse_number_at(std::string_view text, std::size_t& at, long long& value) {
    const bool negative = at < text.size() && text[at] == '-';
    at += negative ? 1 : 0;
    const std::size_t start = at;
    value = 0;
    // Twelve digits at most keep the value below 10^12, far from the range of long long. A
    // thirteenth digit is left unread and makes the result below false.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 12) {
        value = value * 10 + (text[at++] - '0');
    }
    value = negative ? -value : value;
    // Fails without a digit, as for "" or "-", and where the digit limit cut the number short.
    return at > start && (at == text.size() || text[at] < '0' || text[at] > '9');
}

// The whole of `text` must be the number, so "5x", "+5" and an empty text fail.
bool parse_integer(std::string_view text, long long& value) {
    std::size_t at = 0;
    return parse_number_at(text, at, value) && at == text.size();
}

// Exactly two digits: "F" and "0FF" fail, as does the empty text of a missing word.
bool parse_hex_byte(std::string_view text, std::uint8_t& value) {
    if (text.size() != 2 || hex_digit(text[0]) < 0 || hex_digit(text[1]) < 0) {
        return false;
    }
    value = static_cast<std::uint8_t>(hex_digit(text[0]) << 4 | hex_digit(text[1]));
    return true;
}

// What a line may begin with at each point of the text.
enum class Place { HEADER_DONE, GAP, CODING_TABLE, GLYPH, TRAILER };

class Compiler {
  public:
    // `out` and `progress` are kept as references and must outlive the compiler. Building the line
    // reader may already throw Stop.
    Compiler(Source& text, Sink& out, const ProgressCall& progress)
        : lines_(text), out_(out), progress_(progress) {}

    // The order matters: start_file sizes the pointer table from the code range that read_header
    // stores, and the statements write behind that table. finish knows all pointers and puts them
    // in place.
    CompileOutcome run() {
        read_version();
        read_header();
        start_file();
        while (next_line()) {
            statement();
        }
        return finish();
    }

  private:
    // ---- Lines and words --------------------------------------------------

    // Moves to the next line that holds a word; false at the end of the text.
    bool next_line() {
        std::string_view line;
        while (lines_.next(line)) {
            // words_ and first_ both view the line just read and stay valid until the next call.
            // Lines that are blank or hold just a comment are passed over here but still counted
            // by the reader.
            words_ = Words(line);
            first_ = words_.next();
            if (!first_.empty()) {
                return true;
            }
        }
        // words_ keeps the last line, so its end_column() still serves for a message about text
        // that ends too soon.
        first_ = Word{};
        return false;
    }

    [[noreturn]] void fail(std::size_t column, const std::string& message) const {
        throw Stop{TextError{std::max<std::size_t>(lines_.number(), 1), column, message}, {}};
    }
    // For faults that show up later than the line that causes them, such as an offset at odds with
    // the gap that follows it.
    [[noreturn]] void fail_at(std::size_t line, std::size_t column,
                              const std::string& message) const {
        throw Stop{TextError{line, column, message}, {}};
    }
    // `what` describes what was wanted. An empty word is reported behind the line's end, any other
    // at its own column and quoted.
    [[noreturn]] void expected(const Word& word, const std::string& what) const {
        if (word.empty()) {
            fail(words_.end_column(), "expected " + what + " before the end of the line");
        }
        fail(word.column, "expected " + what + ", not " + quoted(word));
    }

    void end_of_line() {
        const Word extra = words_.next();
        if (!extra.empty()) {
            fail(extra.column, "expected the end of the line, not " + quoted(extra));
        }
    }

    // Range-checks before returning, so that callers can narrow the result to the type of their
    // field without losing a bit. `what` serves both messages.
    long long integer(const Word& word, long long low, long long high, const std::string& what) {
        long long value = 0;
        if (!parse_integer(word.text, value) || word.empty()) {
            expected(word, what);
        }
        if (value < low || value > high) {
            fail(word.column, what + " " + std::string(word.text) + " is outside " +
                                  std::to_string(low) + " to " + std::to_string(high));
        }
        return value;
    }

    // "NAME VALUE" on a line of its own.
    long long field(const char* name, long long low, long long high, Word& value_word) {
        if (!next_line()) {
            fail(words_.end_column(),
                 "the text ends before its header does: expected '" + std::string(name) + "'");
        }
        if (!first_.is(name)) {
            expected(first_, "'" + std::string(name) + "'");
        }
        value_word = words_.next();
        const long long value = integer(value_word, low, high, name);
        end_of_line();
        return value;
    }

    // ---- Header -----------------------------------------------------------

    void read_version() {
        const std::string version =
            std::string(text::VERSION_WORD) + " " + std::to_string(text::VERSION);
        if (!next_line()) {
            fail(1, "the text is empty: expected '" + version + "'");
        }
        if (!first_.is(text::VERSION_WORD)) {
            expected(first_, "'" + version + "' first");
        }
        const Word number = words_.next();
        // Compared as text and not as a number, so "01" is refused.
        if (!number.is("1")) {
            expected(number, "version 1, the one this tarven-kit reads");
        }
        end_of_line();
    }

    void read_header() {
        if (!next_line()) {
            fail(words_.end_column(), "the text ends before its header does: expected 'magic'");
        }
        if (!first_.is("magic")) {
            expected(first_, "'magic'");
        }
        const Word kind = words_.next();
        if (!kind.is("outline") && !kind.is("packed")) {
            expected(kind, "'outline' or 'packed'");
        }
        // Settles more than the magic: `packed` also decides which statements the body takes and
        // whether a coding table is required.
        header_.packed = kind.is("packed");
        const Word type = words_.next();
        bool known = false;
        // Looks the word up among the names font_type_name gives, so the text form has no list of
        // its own beyond the message below.
        for (int t = 0; t < tarven::FONT_TYPE_COUNT; ++t) {
            if (type.text == font_type_name(static_cast<tarven::FontType>(t)) && !type.empty()) {
                header_.type = static_cast<tarven::FontType>(t);
                known = true;
            }
        }
        if (!known) {
            expected(type, "a font type (LINEAR_OUTLINE, CUBIC_OUTLINE or CUBIC_OUTLINE_NEW)");
        }
        end_of_line();
        // Picks the row of magics by packing, then the magic by type.
        header_.magic =
            (header_.packed ? tarven::PACKED_MAGIC : tarven::OUTLINE_MAGIC)[header_.type];
        Word word;
        header_.first_code = static_cast<std::int16_t>(field("first_code", -32768, 32767, word));
        header_.last_code = static_cast<std::int16_t>(field("last_code", -32768, 32767, word));
        // One entry for each code and one more that closes the last glyph: codes 32 to 126 give 96
        // entries for 95 glyphs. A last_code one below first_code gives a single entry, a font
        // without glyphs. The sum is taken in int, where the extreme codes give 65537 without
        // overflow.
        const int entry_count = header_.last_code - header_.first_code + 2;
        if (entry_count < tarven::MIN_ENTRY_COUNT || entry_count > tarven::MAX_ENTRY_COUNT) {
            // `word` still holds the value of last_code, so the message points there.
            fail(word.column, "code range " + std::to_string(header_.first_code) + " to " +
                                  std::to_string(header_.last_code) + " gives " +
                                  std::to_string(entry_count) +
                                  " pointer table entries, not 1 to 32767");
        }
        header_.entry_count = entry_count;
        header_.width = static_cast<std::int16_t>(field("width", 1, tarven::MAX_GRID_SIZE, word));
        header_.height = static_cast<std::int16_t>(field("height", 1, tarven::MAX_GRID_SIZE, word));
    }

    // The header and room for the pointer table.
    void start_file() {
        // The first offset behind the pointer table: the coding table of a packed font starts
        // there, or the gap or glyph data of an outline.
        tables_end_ = coding_table_offset(header_.entry_count);
        head_.clear();
        append_header(head_, header_.magic, header_.first_code, header_.last_code,
                      font_of(header_));
        // Zeros hold the place of the pointers, which are not known yet. Writing them now puts all
        // later bytes at their final offsets; finish writes the real table over them.
        head_.resize(tables_end_, 0);
        put(head_.data(), head_.size());
        // The last entry belongs to no glyph; finish sets it to the end of the glyph data.
        pointers_.assign(static_cast<std::size_t>(header_.entry_count), 0);
    }

    // ---- Statements -------------------------------------------------------

    void statement() {
        // Which words are taken depends on place_. The conditions are tried in order, and the one
        // that calls glyph_item does its work inside the test: it consumes the line when it
        // returns true and leaves it alone when it returns false.
        if (first_.is("bytes") &&
            (place_ == Place::GAP || place_ == Place::GLYPH || place_ == Place::TRAILER)) {
            bytes_item();
        } else if (first_.is("glyph") && place_ != Place::TRAILER) {
            glyph();
        } else if (first_.is("trailer") && place_ != Place::TRAILER) {
            // Must come before place_ is set, because start_glyph_data itself sets it to GLYPH
            // when it runs for the first time.
            start_glyph_data();
            end_glyph();
            place_ = Place::TRAILER;
            end_of_line();
        } else if (place_ == Place::GLYPH && !header_.packed &&
                   header_.type != tarven::CUBIC_OUTLINE_NEW && glyph_item()) {
        } else if (first_.is("node") && place_ == Place::CODING_TABLE) {
            node();
        } else if (first_.is("coding_table") && header_.packed && place_ == Place::HEADER_DONE &&
                   !coding_table_line_) {
            coding_table();
        } else if (first_.is("glyph_data_at") && !header_.packed && place_ == Place::HEADER_DONE &&
                   !glyph_data_at_) {
            const Word value = words_.next();
            // Kept until start_glyph_data, since the end of the gap, which it is compared with, is
            // not known yet.
            glyph_data_at_ =
                static_cast<std::uint64_t>(integer(value, 0, MAX_FONT, "glyph_data_at"));
            // Kept because faults of this offset can come out many lines later, even in finish.
            glyph_data_at_line_ = lines_.number();
            glyph_data_at_column_ = value.column;
            end_of_line();
        } else if (first_.is("gap") && !header_.packed && place_ == Place::HEADER_DONE) {
            place_ = Place::GAP;
            end_of_line();
        } else {
            expected(first_, what_may_follow());
        }
    }

    // Mirrors the conditions of statement for the error message; a change to one needs the same
    // change in the other.
    std::string what_may_follow() const {
        switch (place_) {
        case Place::HEADER_DONE:
            return header_.packed
                       ? (coding_table_line_ ? "'node' or 'glyph'" : "'coding_table'")
                       : (glyph_data_at_ ? "'gap', 'glyph' or 'trailer'"
                                         : "'glyph_data_at', 'gap', 'glyph' or 'trailer'");
        case Place::GAP:
            return "'bytes', 'glyph' or 'trailer'";
        case Place::CODING_TABLE:
            return "'node', 'glyph' or 'trailer'";
        case Place::GLYPH:
            if (header_.packed || header_.type == tarven::CUBIC_OUTLINE_NEW) {
                return "'bytes', 'glyph' or 'trailer'";
            }
            return header_.type == tarven::LINEAR_OUTLINE
                       ? "'polyline', 'end', 'bytes', 'glyph' or 'trailer'"
                       : "'move', 'line', 'curve', 'mark', 'end', 'bytes', 'glyph' or 'trailer'";
        case Place::TRAILER:
            break;
        }
        // What the trailer takes: bytes alone.
        return "'bytes'";
    }

    // ---- Coding table -----------------------------------------------------

    void coding_table() {
        coding_table_line_ = lines_.number();
        const Word name = words_.next();
        if (!name.is("checksum_low24")) {
            expected(name, "'checksum_low24'");
        }
        const Word value = words_.next();
        // Cuts off the two characters of the prefix. The condition keeps substr from throwing on a
        // word shorter than that.
        const std::string_view digits = value.text.substr(value.text.size() >= 2 ? 2 : 0);
        std::uint32_t checksum = 0;
        // Three to eight characters, that is the prefix and one to six digits.
        bool good = value.text.size() > 2 && value.text.size() <= 8 &&
                    (value.text.substr(0, 2) == "0x" || value.text.substr(0, 2) == "0X");
        for (char c : digits) {
            good = good && hex_digit(c) >= 0;
            // The mask turns the -1 of a bad digit into a harmless 15; `good` is false by then and
            // the sum is not used.
            checksum = checksum << 4 | static_cast<std::uint32_t>(hex_digit(c) & 15);
        }
        if (!good) {
            expected(value, "a checksum of 0x and 1 to 6 hex digits");
        }
        end_of_line();
        // Entry 0 is no node: it holds the node count, 0 until end_coding_table fills it in, and
        // then the checksum with its lowest byte first. 0x123456 is stored as 56 34 12.
        table_.assign(1, tarven::CodingTableEntry{0, static_cast<std::uint8_t>(checksum),
                                                  static_cast<std::uint8_t>(checksum >> 8),
                                                  static_cast<std::uint8_t>(checksum >> 16)});
        place_ = Place::CODING_TABLE;
    }

    void child(const char* side, std::uint8_t& symbol, std::uint8_t& node) {
        const Word name = words_.next();
        if (!name.is(side)) {
            expected(name, "'" + std::string(side) + "'");
        }
        const Word kind = words_.next();
        const Word value = words_.next();
        if (kind.is("leaf")) {
            if (!parse_hex_byte(value.text, symbol)) {
                expected(value, "the leaf's byte value in hex, 00 to FF");
            }
            // Node 0 marks a leaf, which works because ids start at 1.
            node = 0;
        } else if (kind.is("node")) {
            // Forward references are allowed, so whether that node exists is not tested here; the
            // finished table goes through check_coding_table.
            node = static_cast<std::uint8_t>(integer(value, 1, 255, "node"));
            symbol = 0;
        } else {
            expected(kind, "'leaf' or 'node'");
        }
    }

    void node() {
        const Word id = words_.next();
        // Entry 0 is taken by the count and checksum, so the table's size is also the id of the
        // next node.
        const long long expected_id = static_cast<long long>(table_.size());
        // Ids are stored in one byte.
        if (expected_id > 255) {
            fail(first_.column, "a coding table has at most 255 nodes");
        }
        if (integer(id, 1, 255, "node") != expected_id) {
            fail(id.column, "expected node " + std::to_string(expected_id) +
                                ": nodes go in order from 1, not " + quoted(id));
        }
        tarven::CodingTableEntry entry{};
        child("left", entry.left_symbol, entry.left_node);
        child("right", entry.right_symbol, entry.right_node);
        end_of_line();
        table_.push_back(entry);
    }

    // The coding table once its last node is read.
    void end_coding_table() {
        // The size is at most 256, by the limit in node(), so the count fits the byte. It has to
        // be set before the check and before the table is written.
        table_[0].left_symbol = static_cast<std::uint8_t>(table_.size() - 1);
        // A fault here concerns the table as a whole, so it is reported at the line that opened
        // it.
        if (std::optional<Error> fault = check_coding_table(table_)) {
            fail_at(coding_table_line_, 1, fault->message);
        }
        Bytes bytes;
        for (const tarven::CodingTableEntry& entry : table_) {
            bytes.insert(bytes.end(), {entry.left_symbol, entry.right_symbol, entry.left_node,
                                       entry.right_node});
        }
        put(bytes.data(), bytes.size());
    }

    // ---- Glyph data -------------------------------------------------------

    // Once, before the first glyph or the trailer: where the glyph data begin.
    void start_glyph_data() {
        // glyph(), the trailer and finish all call this, and the first call does the work. A
        // second run would write the coding table again and reset data_at_.
        if (data_started_) {
            return;
        }
        data_started_ = true;
        if (header_.packed) {
            if (!coding_table_line_) {
                fail(first_.column, "expected 'coding_table' before " + quoted(first_));
            }
            end_coding_table();
            // Read after end_coding_table has put the table, so the glyph data begin right behind
            // it.
            data_at_ = written_;
            place_ = Place::GLYPH;
            return;
        }
        // Without a glyph_data_at line the data follow what is written so far, the tables and the
        // gap.
        data_at_ = glyph_data_at_.value_or(written_);
        // Say the tables end at 100 and a gap of 20 bytes brings written_ to 120. An offset of 40
        // is refused here, since data that begin in the tables run on straight behind them, where
        // the gap lies.
        if (data_at_ < tables_end_ && written_ > tables_end_) {
            fail_at(glyph_data_at_line_, glyph_data_at_column_,
                    "glyph_data_at " + std::to_string(data_at_) +
                        " lies inside the header and pointer table, where no gap can be");
        }
        // In the same example 110 is refused and 120 fits. 130 passes, but then glyph_bytes and
        // file_bytes refuse whatever would have to follow.
        if (data_at_ >= tables_end_ && data_at_ < written_) {
            fail_at(glyph_data_at_line_, glyph_data_at_column_,
                    "glyph_data_at " + std::to_string(data_at_) +
                        " lies inside the gap, which ends at " + std::to_string(written_));
        }
        place_ = Place::GLYPH;
    }

    void glyph() {
        start_glyph_data();
        const Word code_word = words_.next();
        const long long code = integer(code_word, -32768, 32767, "code");
        if (code < header_.first_code || code > header_.last_code) {
            fail(code_word.column, "code " + std::to_string(code) + " lies outside first_code " +
                                       std::to_string(header_.first_code) + " to last_code " +
                                       std::to_string(header_.last_code));
        }
        // The range check above keeps the index short of the table's closing entry.
        const std::size_t index = static_cast<std::size_t>(code - header_.first_code);
        // glyphs_started_ is one past the current glyph's index, so this catches a repeated code
        // as well as a smaller one.
        if (glyphs_started_ > index) {
            fail(code_word.column, "glyph " + std::to_string(code) + " comes after glyph " +
                                       std::to_string(header_.first_code + glyphs_started_ - 1) +
                                       ": glyphs go in increasing order of code");
        }
        end_of_line();
        end_glyph();
        // Codes passed over are empty glyphs.
        while (glyphs_started_ <= index) {
            // With first_code 32 and a first glyph 34, entries 0, 1 and 2 all get the same offset:
            // glyphs 32 and 33 start where the next one does and so have no bytes. The limits on
            // glyph_data_at, the gap and the glyph data keep the offset within 32 bits.
            pointers_[glyphs_started_++] = static_cast<std::uint32_t>(data_at_);
        }
        if (progress_) {
            progress_(index, pointers_.size() - 1);
        }
        glyph_length_ = 0;
        place_ = Place::GLYPH;
    }

    // The glyph so far is complete.
    void end_glyph() { glyph_length_ = 0; }

    // A drawing item of an outline glyph; false for a word that is none.
    bool glyph_item() {
        // The longest item is a curve: one code byte and three points of four bytes, 13 in all.
        std::uint8_t bytes[16];
        std::size_t count = 0;
        if (header_.type == tarven::LINEAR_OUTLINE) {
            if (first_.is("end")) {
                end_of_line();
                // A point count of zero ends the glyph, which is why polyline() refuses a line
                // without points.
                bytes[0] = bytes[1] = 0;
                glyph_bytes(bytes, 2, first_.column);
                return true;
            }
            if (!first_.is("polyline")) {
                return false;
            }
            polyline();
            return true;
        }
        int points = 0;
        std::uint8_t code = 0;
        if (first_.is("move")) {
            code = tarven::MOVE_TO;
            points = 1;
        } else if (first_.is("line")) {
            code = tarven::LINE_TO;
            points = 1;
        } else if (first_.is("curve")) {
            code = tarven::CURVE_TO;
            points = 3;
        } else if (first_.is("mark")) {
            code = tarven::MARK;
        } else if (first_.is("end")) {
            code = tarven::END_GLYPH;
        } else {
            return false;
        }
        bytes[count++] = code;
        for (int p = 0; p < points; ++p) {
            int x = 0;
            int y = 0;
            std::size_t column = 0;
            // The fast path covers plain numbers up to 999; negative or larger ones, and errors,
            // go to point().
            if (!words_.small_point(999, x, y, column)) {
                point(words_.next(), -32768, 32767, x, y, points);
            }
            for (int value : {x, y}) {
                bytes[count++] = static_cast<std::uint8_t>(value);
                bytes[count++] = static_cast<std::uint8_t>(static_cast<unsigned>(value) >> 8);
            }
        }
        // Checked before anything is added, so a line with words too many leaves no bytes in the
        // glyph.
        end_of_line();
        glyph_bytes(bytes, count, first_.column);
        return true;
    }

    // `points` serves the message alone: it tells a curve's three points from a single one.
    void point(const Word& word, int low, int high, int& x, int& y, int points) {
        if (word.empty()) {
            expected(word, points == 3 ? "three points X,Y for 'curve'"
                                       : "a point X,Y for " + quoted(first_));
        }
        long long values[2] = {0, 0};
        std::size_t at = 0;
        // Read from left to right: a number, a comma, a second number, the end of the word. The
        // size test comes before the comma test, which indexes the word and steps past it.
        if (!parse_number_at(word.text, at, values[0]) || at == word.text.size() ||
            word.text[at++] != ',' || !parse_number_at(word.text, at, values[1]) ||
            at != word.text.size()) {
            expected(word, "a point X,Y");
        }
        for (int axis = 0; axis < 2; ++axis) {
            if (values[axis] < low || values[axis] > high) {
                fail(word.column, std::string(axis == 0 ? "x" : "y") + " coordinate " +
                                      std::to_string(values[axis]) + " is outside " +
                                      std::to_string(low) + " to " + std::to_string(high));
            }
        }
        x = static_cast<int>(values[0]);
        y = static_cast<int>(values[1]);
    }

    void polyline() {
        std::vector<std::uint8_t>& bytes = scratch_;
        // Room for the point count, which is known after the last point.
        bytes.assign(2, 0);
        for (;;) {
            int x = 0;
            int y = 0;
            std::size_t column = 0;
            // Each coordinate of this font type is stored in one byte, hence the limit of 255.
            if (!words_.small_point(255, x, y, column)) {
                const Word word = words_.next();
                // small_point fails at the end of the line as well as on a word it does not take;
                // this tells the two apart.
                if (word.empty()) {
                    break;
                }
                point(word, 0, 255, x, y, 1);
                column = word.column;
            }
            bytes.push_back(static_cast<std::uint8_t>(x));
            bytes.push_back(static_cast<std::uint8_t>(y));
            // Tested after the point is added: the size passes the limit with point 32768. The
            // glyph's own size limit, tested in glyph_bytes, can stop a shorter line.
            if (bytes.size() > 2 + 2 * 32767u) {
                fail(column, "a polyline has at most 32767 points");
            }
        }
        // Two bytes a point and two for the count: three points make 8 bytes, and 8 / 2 - 1 is 3.
        const std::size_t count = bytes.size() / 2 - 1;
        if (count == 0) {
            expected(Word{}, "a point X,Y for 'polyline'");
        }
        bytes[0] = static_cast<std::uint8_t>(count);
        bytes[1] = static_cast<std::uint8_t>(count >> 8);
        glyph_bytes(bytes.data(), bytes.size(), first_.column);
    }

    void bytes_item() {
        // Bytes go out in pieces of at most this size, so a long run in a gap, a trailer or a
        // packed glyph does not have to fit in memory.
        constexpr std::size_t PIECE = 1u << 16;
        std::size_t items = 0;
        std::size_t column = 0; // of the first item in scratch_
        scratch_.clear();
        for (;; ++items) {
            std::uint8_t value = 0;
            std::size_t at = 0;
            if (words_.hex_byte(value, at)) {
                if (place_ == Place::GLYPH) {
                    // Tested before the byte is added, bytes still waiting in scratch_ included,
                    // so the message names the very item that goes over the limit.
                    check_glyph_room(glyph_length_ + scratch_.size() + 1, at);
                }
                column = scratch_.empty() ? at : column;
                scratch_.push_back(value);
                if (scratch_.size() == PIECE) {
                    emit(column);
                }
                continue;
            }
            const Word word = words_.next();
            if (word.empty()) {
                break;
            }
            // Without a star `star` is npos and the substr below is the whole word, which must
            // then be a plain byte.
            const std::size_t star = word.text.find('*');
            if (!parse_hex_byte(word.text.substr(0, star), value)) {
                expected(word, "a byte in hex (00 to FF) or a run HH*COUNT");
            }
            std::uint64_t count = 1;
            if (star != std::string_view::npos) {
                long long parsed = 0;
                if (!parse_integer(word.text.substr(star + 1), parsed) || parsed < 1) {
                    // The column of the first character behind the star: for "FF*x" at column 7
                    // the star is at 9 and the message points to 10.
                    fail(word.column + star + 1, "expected a count of 1 or more after '*', not '" +
                                                     std::string(word.text.substr(star + 1)) + "'");
                }
                count = static_cast<std::uint64_t>(parsed);
            }
            // Comes before the run is spread out, so a huge count in an outline glyph is refused
            // without filling memory.
            if (place_ == Place::GLYPH) {
                check_glyph_room(glyph_length_ + scratch_.size() + count, word.column);
            }
            column = scratch_.empty() ? word.column : column;
            // Splits the run where scratch_ fills up: 00*100000 on an empty scratch_ sends 65536
            // bytes and keeps 34464. scratch_ is below PIECE at the start of each pass, so a step
            // is at least one byte.
            while (count > 0) {
                const std::size_t step = static_cast<std::size_t>(
                    std::min<std::uint64_t>(count, PIECE - scratch_.size()));
                scratch_.insert(scratch_.end(), step, value);
                count -= step;
                if (scratch_.size() == PIECE) {
                    emit(column);
                    // What is left of the run starts the next piece, so that piece is reported at
                    // this word.
                    column = word.column;
                }
            }
        }
        if (items == 0) {
            expected(Word{}, "a byte in hex (00 to FF) or a run HH*COUNT");
        }
        // Sends the rest, which is empty when the last item just filled a piece.
        emit(column);
    }

    // The bytes gathered in scratch_, to the glyph or the file.
    void emit(std::size_t column) {
        if (place_ == Place::GLYPH) {
            glyph_bytes(scratch_.data(), scratch_.size(), column);
        } else {
            file_bytes(scratch_.data(), scratch_.size(), column);
        }
        scratch_.clear();
    }

    void check_glyph_room(std::uint64_t length, std::size_t column) const {
        // The limit holds for outline glyphs; packed ones are not measured here.
        if (!header_.packed && length > static_cast<std::uint64_t>(tarven::GLYPH_BUFFER_SIZE)) {
            // glyph() leaves glyphs_started_ one past the current glyph, hence the -1.
            const long long code = header_.first_code + static_cast<long long>(glyphs_started_) - 1;
            fail(column, "glyph " + std::to_string(code) + " grows to " + std::to_string(length) +
                             " bytes here, more than 16384");
        }
    }

    // Bytes of the current glyph.
    void glyph_bytes(const std::uint8_t* bytes, std::size_t count, std::size_t column) {
        if (glyphs_started_ == 0) {
            fail(first_.column, "expected 'glyph' before " + quoted(first_));
        }
        glyph_length_ += count;
        check_glyph_room(glyph_length_, column);
        // Pointers are 32-bit, and the end of the data becomes one too.
        if (data_at_ + count > MAX_FONT) {
            fail(column, "the glyph data reach past offset " + std::to_string(MAX_FONT));
        }
        // The file is written without holes, so no byte can be placed at an offset beyond what is
        // written. Offsets inside the tables are handled below.
        if (data_at_ > written_ && data_at_ >= tables_end_) {
            fail(column, "glyph_data_at " + std::to_string(*glyph_data_at_) +
                             " lies past the end of the file, so every glyph must be empty");
        }
        // Glyph data inside the header and pointer table must repeat them.
        while (count > 0 && data_at_ < tables_end_) {
            // Kept and not written: the tables already take up these offsets, and their final
            // bytes are not known before finish compares them. With tables ending at 100 and data
            // at 98, an item of 5 bytes puts 2 here and 3 in the file, and both offsets end at
            // 103.
            overlap_.push_back(*bytes++);
            ++data_at_;
            --count;
        }
        data_at_ += count;
        put(bytes, count);
    }

    // Bytes of the gap or the trailer.
    void file_bytes(const std::uint8_t* bytes, std::size_t count, std::size_t column) {
        // An offset still inside the tables passes, and the trailer then starts right behind them.
        if (place_ == Place::TRAILER && data_at_ > written_ && data_at_ >= tables_end_) {
            fail(column, "glyph_data_at " + std::to_string(*glyph_data_at_) +
                             " lies past the end of the file, which leaves no room for a trailer");
        }
        if (written_ + count > MAX_FONT) {
            fail(column, "the font grows past " + std::to_string(MAX_FONT) + " bytes");
        }
        put(bytes, count);
    }

    void put(const std::uint8_t* bytes, std::size_t count) {
        constexpr std::size_t PIECE = 1u << 16;
        // Counts bytes when they are handed over, not when they reach the sink, so written_ is the
        // file offset of the next byte whatever waits in pending_.
        written_ += count;
        // Waiting bytes go out first, which keeps the file in order.
        if (pending_.size() + count > PIECE) {
            flush();
        }
        // pending_ is empty at this point, either flushed above or empty before, so a large block
        // can go straight to the sink.
        if (count >= PIECE) {
            write(bytes, count);
            return;
        }
        pending_.insert(pending_.end(), bytes, bytes + count);
    }

    void write(const std::uint8_t* bytes, std::size_t count) {
        // An empty block is skipped, so flushing with nothing pending does not call the sink.
        if (count > 0 && !out_.write(bytes, count)) {
            throw Stop{std::nullopt, Error{ErrorKind::CANNOT_WRITE, out_.failure()}};
        }
    }

    void flush() {
        write(pending_.data(), pending_.size());
        pending_.clear();
    }

    // ---- The end ----------------------------------------------------------

    CompileOutcome finish() {
        // A text may end without a glyph or trailer; a packed font's coding table, for one, is
        // still unwritten then.
        start_glyph_data();
        end_glyph();
        while (glyphs_started_ < pointers_.size()) {
            // Glyphs not named are empty, and the closing entry gets the end of the data. For
            // codes 32 to 34, with just glyph 33 holding 10 bytes from offset 200, the table is
            // 200, 200, 210, 210.
            pointers_[glyphs_started_++] = static_cast<std::uint32_t>(data_at_);
        }
        Bytes table;
        for (std::uint32_t pointer : pointers_) {
            append_u32(table, pointer);
        }
        // head_ needs the real pointers before the comparison below, since glyph data may lie over
        // the pointer table itself.
        std::copy(table.begin(), table.end(), head_.begin() + tarven::POINTER_TABLE_OFFSET);
        // Entry 0 is set before the first glyph byte is taken, so it is the offset where the data
        // began and where overlap_ starts.
        const std::uint64_t first = pointers_.front();
        for (std::size_t i = 0; i < overlap_.size(); ++i) {
            if (overlap_[i] != head_[first + i]) {
                fail_at(glyph_data_at_line_, glyph_data_at_column_,
                        "the glyph data at " + std::to_string(first) +
                            " lie over the header and pointer table, but at offset " +
                            std::to_string(first + i) + " they hold " + hex_byte(overlap_[i]) +
                            " and the tables " + hex_byte(head_[first + i]));
            }
        }
        // Must precede write_at: in a small font the header and the zeros may still wait in
        // pending_, and they have to reach the sink before the table goes over them.
        flush();
        if (!out_.write_at(tarven::POINTER_TABLE_OFFSET, table.data(), table.size())) {
            throw Stop{std::nullopt, Error{ErrorKind::CANNOT_WRITE, out_.failure()}};
        }
        CompileOutcome outcome;
        outcome.ok = true;
        outcome.header = header_;
        outcome.glyph_count = pointers_.size() - 1;
        outcome.font_size = written_;
        return outcome;
    }

    LineReader lines_;
    Sink& out_;
    // Refers to the caller's object; it may hold no function, so glyph() tests it before calling.
    const ProgressCall& progress_;
    Words words_;
    // The word that opens the current line; statement and glyph_item choose by it.
    Word first_;

    HeaderFields header_;
    Bytes head_; // the header and the pointer table, filled in at the end
    std::uint64_t tables_end_ = 0;
    Place place_ = Place::HEADER_DONE;
    // Empty when the text has no such line. The messages that read it come up just where an offset
    // was given, as without one the data begin at the end of what is written.
    std::optional<std::uint64_t> glyph_data_at_;
    std::size_t glyph_data_at_line_ = 0;
    std::size_t glyph_data_at_column_ = 0;
    // Doubles as the mark that a table was seen, since lines count from 1.
    std::size_t coding_table_line_ = 0; // 0: none yet
    CodingTable table_;

    bool data_started_ = false;
    // Runs apart from written_ while the data lie inside the tables; once glyph bytes reach the
    // file, the two move together.
    std::uint64_t data_at_ = 0; // offset in the file of the next glyph byte
    std::vector<std::uint32_t> pointers_;
    std::size_t glyphs_started_ = 0; // glyphs whose pointer is set
    // Counts bytes over the tables too, for the limit in check_glyph_room.
    std::uint64_t glyph_length_ = 0;
    Bytes overlap_; // glyph bytes that lie over the tables
    // Shared by polyline and bytes_item, which each clear it first; reuse keeps its memory from
    // line to line.
    Bytes scratch_;

    std::uint64_t written_ = 0; // bytes handed to put()
    // Gathers small writes up to 64 KiB; finish must flush it, or the end of the font would be
    // lost.
    Bytes pending_;
};

} // namespace

// Turns a Stop into an outcome that carries the text fault or the error; other exceptions pass
// through. On failure `out` may already have taken part of the font, since writing goes on while
// the text is read.
CompileOutcome compile_text(Source& text, Sink& out, const ProgressCall& progress) {
    try {
        Compiler compiler(text, out, progress);
        return compiler.run();
    } catch (const Stop& stop) {
        CompileOutcome outcome;
        outcome.text_error = stop.text;
        outcome.error = stop.error;
        return outcome;
    }
}

} // namespace kit
