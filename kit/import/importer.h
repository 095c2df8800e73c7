// Conversion of a source font (Hershey JHF, or anything FreeType opens) into
// an outline font on a grid whose y grows downward.
#pragma once

#include "font.h"
#include "library.h"

#include <cstdint>
#include <functional>
#include <string>

#include <optional>

namespace kit {

// A file of a folder by its name relative to the folder ('/' between parts),
// refused when longer than `limit` bytes. A file that is not there is the
// error FOLDER_FILE_MISSING.
constexpr const char* FOLDER_FILE_MISSING = "no such file";
using FolderReader =
    std::function<std::optional<Error>(const std::string& name, std::uint64_t limit, Bytes& bytes)>;

enum class SourceKind { HERSHEY, FREETYPE, OWN_EXPORT };

constexpr int DEFAULT_FIRST_CODE = 32;    // printable ASCII ...
constexpr int DEFAULT_LAST_CODE = 126;    // ... up to '~'
constexpr int DEFAULT_OUTLINE_GRID = 64;  // FreeType sources: 64 x 64
constexpr double FLATTEN_TOLERANCE = 0.5; // grid units a chord may stray from its curve

struct ImportOptions {
    // Hershey: LINEAR_OUTLINE (the only one); FreeType: CUBIC_OUTLINE.
    std::optional<tarven::FontType> type;
    // Hershey: the font's own units, unscaled; FreeType: 64 x 64.
    std::optional<int> width;
    std::optional<int> height;
    int first_code = DEFAULT_FIRST_CODE;
    int last_code = DEFAULT_LAST_CODE;
    Codepage codepage = Codepage::LATIN1;
    bool codes_given = false; // --first or --last, which a font of tarven-kit's own refuses
};

struct Imported {
    OutlineFont font;
    SourceKind source = SourceKind::HERSHEY;
    int missing = 0; // codes the source lacks, written as empty glyphs
    // The file's bytes, where they are not write_outline_font's of `font`:
    // an export of a font with gaps or a trailer in its file.
    std::optional<Bytes> file;
};

// What is wrong with `options` whatever the source: a code range that no
// font can hold, a grid off the format's sizes, a type that cannot be made.
std::optional<Error> check_import_options(const ImportOptions& options);

// Every code first..last becomes one glyph. All glyphs share one uniform
// scale that puts the union of their extents (with the advance and, for
// FreeType, ascender and descender) on the grid, centred; every point is
// rounded to a grid position. A code the source lacks becomes an empty glyph
// (a lone terminator or END_GLYPH).
//
// An OpenType or TrueType font that tarven-kit export wrote gives back the
// font it came from (own_font.h), with its own type, grid and codes: any of
// them in `options` is refused.
Result<Imported> import_font(const Bytes& source, const ImportOptions& options);

// A UFO folder that tarven-kit export wrote, its files read by `read`, as
// import_font takes an export.
Result<Imported> import_folder(const FolderReader& read, const ImportOptions& options);

} // namespace kit
