/*
 * Writes an sfnt font to a Sink front to back, keeping one record per table in memory rather than
 * the tables themselves. The calls run begin(), then start_table(), append() or fill(), and
 * end_table() for each table, and last finish(), which goes back to the file's start with the
 * offsets, lengths and checksums gathered on the way. One table is open at a time: its length and
 * running checksum stay in the object until end_table() stores them.
 */
#include "sfnt.h"

#include <algorithm>

namespace kit {

// Ten items of 16 bytes give a power of 8: range 128, selector 3 and shift 160 - 128 = 32.
SearchFields search_fields(unsigned count, unsigned size) {
    unsigned power = 1;
    SearchFields fields;
    while (power * 2 <= count) {
        power *= 2;
        ++fields.selector;
    }
    fields.range = power * size;
    fields.shift = count * size - fields.range;
    return fields;
}

namespace {

constexpr std::uint32_t HEAD = tag_of("head");
constexpr std::uint32_t CHECKSUM_MAGIC = 0xB1B0AFBA;

std::uint32_t checksum_of(const Bytes& bytes) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        sum += static_cast<std::uint32_t>(bytes[i]) << (8 * (3 - i % 4));
    }
    return sum;
}

} // namespace

SfntFile::SfntFile(Sink& out, std::uint32_t version, std::vector<std::uint32_t> tags)
    : out_(out), version_(version) {
    std::sort(tags.begin(), tags.end());
    for (std::uint32_t tag : tags) {
        Entry entry;
        entry.tag = tag;
        entries_.push_back(entry);
    }
}

bool SfntFile::begin() {
    // 12 bytes of header and 16 for each table, a multiple of four, so the first table starts
    // aligned; finish() writes exactly as many over them.
    const Bytes zeros(12 + 16 * entries_.size(), 0);
    if (!out_.write(zeros.data(), zeros.size())) {
        failure_ = out_.failure();
        return false;
    }
    size_ = zeros.size();
    return true;
}

bool SfntFile::start_table(std::uint32_t tag) {
    for (current_ = 0; current_ < entries_.size() && entries_[current_].tag != tag; ++current_) {
    }
    entries_[current_].offset = size_;
    table_length_ = 0;
    checksum_ = 0;
    return true;
}

// A byte's place in its word follows from its offset in the table, not in `bytes`, so pieces may
// have any length: five bytes at offset 6 take shifts 8, 0, 24, 16 and 8.
void SfntFile::add_to_checksum(std::uint64_t at, const Bytes& bytes) {
    const std::uint8_t* p = bytes.data();
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    // Up to the next word of the table a byte at a time, then whole words.
    for (; i < n && (at + i) % 4 != 0; ++i) {
        checksum_ += static_cast<std::uint32_t>(p[i]) << (8 * (3 - (at + i) % 4));
    }
    for (; i + 4 <= n; i += 4) {
        checksum_ += static_cast<std::uint32_t>(p[i]) << 24 |
                     static_cast<std::uint32_t>(p[i + 1]) << 16 |
                     static_cast<std::uint32_t>(p[i + 2]) << 8 | p[i + 3];
    }
    for (; i < n; ++i) {
        checksum_ += static_cast<std::uint32_t>(p[i]) << (8 * (3 - (at + i) % 4));
    }
}

bool SfntFile::append(const Bytes& bytes) {
    if (!out_.write(bytes.data(), bytes.size())) {
        failure_ = out_.failure();
        return false;
    }
    add_to_checksum(table_length_, bytes);
    table_length_ += bytes.size();
    size_ += bytes.size();
    return true;
}

bool SfntFile::fill(std::uint64_t at, const Bytes& bytes) {
    if (!out_.write_at(entries_[current_].offset + at, bytes.data(), bytes.size())) {
        failure_ = out_.failure();
        return false;
    }
    // The zeros there added nothing to the sum, so adding the new bytes is enough; a byte filled
    // twice would count twice.
    add_to_checksum(at, bytes);
    return true;
}

bool SfntFile::end_table() {
    Entry& entry = entries_[current_];
    entry.length = table_length_;
    entry.checksum = checksum_;
    entry.written = true;
    // A table of 10 bytes gets 2 of padding, one of 12 none. The recorded length leaves them out,
    // and being zero they do not change the checksum.
    const Bytes padding((4 - table_length_ % 4) % 4, 0);
    if (!padding.empty() && !out_.write(padding.data(), padding.size())) {
        failure_ = out_.failure();
        return false;
    }
    size_ += padding.size();
    return true;
}

bool SfntFile::finish() {
    Bytes directory;
    const auto count = static_cast<unsigned>(entries_.size());
    const SearchFields search = search_fields(count, 16);
    put_u32(directory, version_);
    put_u16(directory, count);
    put_u16(directory, search.range);
    put_u16(directory, search.selector);
    put_u16(directory, search.shift);
    std::uint32_t total = 0;
    std::uint64_t head = 0;
    for (const Entry& entry : entries_) {
        if (!entry.written || entry.offset > 0xFFFFFFFFu || entry.length > 0xFFFFFFFFu) {
            failure_ = entry.written ? "the font passes 4 GiB, the most an sfnt file holds"
                                     : "a table was not written";
            return false;
        }
        put_u32(directory, entry.tag);
        put_u32(directory, entry.checksum);
        put_u32(directory, static_cast<std::uint32_t>(entry.offset));
        put_u32(directory, static_cast<std::uint32_t>(entry.length));
        total += entry.checksum;
        head = entry.tag == HEAD ? entry.offset : head;
    }
    total += checksum_of(directory);
    if (!out_.write_at(0, directory.data(), directory.size())) {
        failure_ = out_.failure();
        return false;
    }
    Bytes adjustment;
    // `total` was summed with the adjustment field still zero, so this value brings the whole
    // file's sum to the constant. The head table must therefore be appended with zeros in its
    // bytes 8 to 11.
    put_u32(adjustment, CHECKSUM_MAGIC - total);
    if (head > 0 && !out_.write_at(head + 8, adjustment.data(), adjustment.size())) {
        failure_ = out_.failure();
        return false;
    }
    return true;
}

} // namespace kit
