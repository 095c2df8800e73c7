/*
 * Assembles font images in memory and moves them to and from disk, with a temporary folder that
 * lives as long as its object. build_font derives the pointer table and last code from the glyph
 * list and hands them to build_font_raw, which writes what it is given without checking, so a test
 * can also make inconsistent fonts. Header fields and pointers go through the little-endian append
 * helpers, and file names become paths through path_of.
 */
#include "font_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

void append_u16(Bytes& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

void append_u32(Bytes& bytes, std::uint32_t value) {
    append_u16(bytes, static_cast<std::uint16_t>(value));
    append_u16(bytes, static_cast<std::uint16_t>(value >> 16));
}

std::uint32_t read_u32_at(const Bytes& bytes, std::size_t offset) {
    // Each byte is widened before its shift, so a top byte of 0x80 or more never reaches a sign
    // bit; at() throws when fewer than four bytes remain.
    return static_cast<std::uint32_t>(bytes.at(offset)) |
           static_cast<std::uint32_t>(bytes.at(offset + 1)) << 8 |
           static_cast<std::uint32_t>(bytes.at(offset + 2)) << 16 |
           static_cast<std::uint32_t>(bytes.at(offset + 3)) << 24;
}

void append_point(Bytes& glyph, int x, int y) {
    // Negative coordinates wrap to two's complement: -2 becomes 0xFFFE, stored as FE FF.
    append_u16(glyph, static_cast<std::uint16_t>(x));
    append_u16(glyph, static_cast<std::uint16_t>(y));
}

Bytes build_font_raw(std::uint32_t magic, std::int16_t first_code, std::int16_t last_code,
                     std::int16_t width, std::int16_t height,
                     const std::vector<std::uint32_t>& pointer_table, const Bytes& data) {
    Bytes file;
    append_u32(file, magic);
    append_u16(file, static_cast<std::uint16_t>(first_code));
    append_u16(file, static_cast<std::uint16_t>(last_code));
    append_u16(file, static_cast<std::uint16_t>(width));
    append_u16(file, static_cast<std::uint16_t>(height));
    for (std::uint32_t entry : pointer_table) {
        append_u32(file, entry);
    }
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

Bytes build_font(const FontLayout& layout) {
    const std::size_t entry_count = layout.glyphs.size() + 1;
    std::vector<std::uint32_t> pointer_table;
    Bytes data;
    // Offsets count from the start of the file, past the 12-byte header and the table. Two glyphs
    // of 2 bytes need three entries, so the table reads 24, 26, 28.
    std::uint32_t offset = static_cast<std::uint32_t>(12 + 4 * entry_count);
    for (const Bytes& glyph : layout.glyphs) {
        pointer_table.push_back(offset);
        data.insert(data.end(), glyph.begin(), glyph.end());
        offset += static_cast<std::uint32_t>(glyph.size());
    }
    // The extra entry marks the end of the last glyph, so neighbouring entries always differ by a
    // glyph's length.
    pointer_table.push_back(offset);
    auto last_code =
        static_cast<std::int16_t>(layout.first_code + static_cast<int>(layout.glyphs.size()) - 1);
    return build_font_raw(layout.magic, layout.first_code, last_code, layout.width, layout.height,
                          pointer_table, data);
}

std::filesystem::path path_of(const std::string& name) {
    return std::filesystem::u8path(name);
}

void write_file(const std::string& path, const Bytes& bytes) {
    // Binary mode keeps Windows from turning each 0x0A byte into two. A failed open leaves the
    // stream in a failed state, which the check after the write reports too.
    std::ofstream out(path_of(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

Bytes read_file(const std::string& path) {
    std::ifstream in(path_of(path), std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_text(const std::string& path, const std::string& text) {
    write_file(path, Bytes(text.begin(), text.end()));
}

std::string read_text(const std::string& path) {
    const Bytes bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

bool file_exists(const std::string& path) {
    std::error_code error;
    // symlink_status doesn't follow links, so a dangling link counts as existing; an error gives
    // false instead of a throw.
    return std::filesystem::exists(std::filesystem::symlink_status(path_of(path), error));
}

// Under the system's folder for temporary files, or TMPDIR where it is set.
TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::error_code error;
    const std::filesystem::path folder = base != nullptr && *base != '\0'
                                             ? path_of(base)
                                             : std::filesystem::temp_directory_path(error);
    std::random_device entropy;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate =
            folder / ("tarven-test-" + std::to_string(entropy()));
        // False also when the name is already taken, so the folder is always newly made and a
        // clash just draws another number.
        if (std::filesystem::create_directory(candidate, error)) {
            path_ = candidate.u8string();
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

// Folders a test made unreadable are made readable again on the way.
TempDir::~TempDir() {
    std::error_code error;
    for (auto item = std::filesystem::recursive_directory_iterator(
             path_of(path_), std::filesystem::directory_options::skip_permission_denied, error);
         item != std::filesystem::recursive_directory_iterator(); item.increment(error)) {
        // Runs before increment descends into the folder, so the added rights come in time to list
        // it. Links are left out because is_directory follows them, and the change would reach a
        // target outside this tree.
        if (item->is_directory(error) && !item->is_symlink(error)) {
            std::filesystem::permissions(item->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, error);
        }
    }
    // The iterator yields only what lies inside, so the top folder needs its own call before
    // removal.
    std::filesystem::permissions(path_of(path_), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, error);
    std::filesystem::remove_all(path_of(path_), error);
}

std::vector<std::string> TempDir::entries() const {
    std::vector<std::string> names;
    std::error_code error;
    // Listing order is unspecified, hence the sort below; a folder that cannot be opened gives an
    // empty list.
    for (const auto& entry : std::filesystem::directory_iterator(path_of(path_), error)) {
        names.push_back(entry.path().filename().u8string());
    }
    std::sort(names.begin(), names.end());
    return names;
}
