// Builds outline font files for tests, and small helpers for the glyph
// streams inside them.
#pragma once

#include "tarven.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

struct FontLayout {
    std::uint32_t magic = tarven::OUTLINE_MAGIC[tarven::LINEAR_OUTLINE];
    std::int16_t first_code = 65;
    std::int16_t width = 64;
    std::int16_t height = 48;
    std::vector<Bytes> glyphs; // last_code = first_code + glyphs.size() - 1
};

// Header, pointer table, then the glyphs back to back.
Bytes build_font(const FontLayout& layout);

// The same with a pointer table given entry by entry (it may decrease or
// point anywhere) and the glyph data given as one block after the table.
Bytes build_font_raw(std::uint32_t magic, std::int16_t first_code, std::int16_t last_code,
                     std::int16_t width, std::int16_t height,
                     const std::vector<std::uint32_t>& pointer_table, const Bytes& data);

// Little-endian pieces of glyph streams.
void append_u16(Bytes& bytes, std::uint16_t value);
void append_u32(Bytes& bytes, std::uint32_t value);
std::uint32_t read_u32_at(const Bytes& bytes, std::size_t offset);

// A CUBIC_OUTLINE point: x then y, each signed 16-bit little-endian.
void append_point(Bytes& glyph, int x, int y);

// A UTF-8 name as a path, on every system.
std::filesystem::path path_of(const std::string& name);

// Whole files; reading or writing one that cannot be throws.
void write_file(const std::string& path, const Bytes& bytes);
Bytes read_file(const std::string& path);
// The same for text.
void write_text(const std::string& path, const std::string& text);
std::string read_text(const std::string& path);
bool file_exists(const std::string& path);

// A new empty folder for one test; removed with its contents by the
// destructor.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Names of the entries in the folder, sorted.
    std::vector<std::string> entries() const;

  private:
    std::string path_;
};
