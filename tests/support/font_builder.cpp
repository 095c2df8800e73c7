#include "font_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>

void append_u16(Bytes& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

void append_u32(Bytes& bytes, std::uint32_t value) {
    append_u16(bytes, static_cast<std::uint16_t>(value));
    append_u16(bytes, static_cast<std::uint16_t>(value >> 16));
}

std::uint32_t read_u32_at(const Bytes& bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes.at(offset)) |
           static_cast<std::uint32_t>(bytes.at(offset + 1)) << 8 |
           static_cast<std::uint32_t>(bytes.at(offset + 2)) << 16 |
           static_cast<std::uint32_t>(bytes.at(offset + 3)) << 24;
}

void append_point(Bytes& glyph, int x, int y) {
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
    std::uint32_t offset = static_cast<std::uint32_t>(12 + 4 * entry_count);
    for (const Bytes& glyph : layout.glyphs) {
        pointer_table.push_back(offset);
        data.insert(data.end(), glyph.begin(), glyph.end());
        offset += static_cast<std::uint32_t>(glyph.size());
    }
    pointer_table.push_back(offset);
    auto last_code =
        static_cast<std::int16_t>(layout.first_code + static_cast<int>(layout.glyphs.size()) - 1);
    return build_font_raw(layout.magic, layout.first_code, last_code, layout.width, layout.height,
                          pointer_table, data);
}

void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool file_exists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tarven-test-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::string command = "rm -rf '" + path_ + "'";
    int ignored = std::system(command.c_str());
    (void)ignored;
}

std::vector<std::string> TempDir::entries() const {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path_.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}
