// Helpers of the import and render tests: running the programs, finding the
// system's Hershey and DejaVu fonts, and reading the glyphs of imported
// fonts. Files, temporary folders and programs are the tests' shared support
// (font_builder.h, child.h).
#pragma once

#include "child.h"
#include "font.h"
#include "font_builder.h"
#include "outline.h"
#include "library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace import_test {

namespace fs = std::filesystem;

inline ChildResult kit_run(std::vector<std::string> args) {
    args.insert(args.begin(), TARVEN_KIT_BINARY);
    return run_program(args);
}

// Packs `outline` into `packed` with tarven; true when the packed font was
// made.
inline bool pack(const std::string& outline, const std::string& packed) {
    const ChildResult result = run_program({TARVEN_BINARY, outline, packed});
    return file_exists(packed) && result.out.find("successfully generated") != std::string::npos;
}

// Packs and proves the pair with tarven-kit verify.
inline void expect_packs_and_verifies(const std::string& outline, const std::string& packed) {
    ASSERT_TRUE(pack(outline, packed)) << outline;
    const ChildResult verified = kit_run({"verify", outline, packed});
    EXPECT_EQ(verified.exit_status, 0) << verified.out << verified.err;
}

inline bool is_file(const std::string& path) {
    std::error_code ignored;
    return fs::is_regular_file(path, ignored);
}

// A JHF file of Debian's hershey-fonts-data, wherever the package put it.
inline std::optional<std::string> hershey_file(const std::string& name) {
    const ChildResult listed = run_program({"dpkg", "-L", "hershey-fonts-data"});
    std::size_t at = 0;
    while (at < listed.out.size()) {
        std::size_t end = listed.out.find('\n', at);
        if (end == std::string::npos) {
            end = listed.out.size();
        }
        const std::string line = listed.out.substr(at, end - at);
        if (fs::path(line).filename() == name && is_file(line)) {
            return line;
        }
        at = end + 1;
    }
    const std::string debian = std::string("/usr/share/hershey-fonts/") + name;
    if (is_file(debian)) {
        return debian;
    }
    return std::nullopt;
}

// DejaVu Sans (Book) from Debian's fonts-dejavu-core, found by fontconfig
// or in Debian's folder for it.
inline std::optional<std::string> dejavu_sans() {
    const std::string name = "DejaVuSans.ttf";
    const ChildResult matched =
        run_program({"fc-match", "-f", "%{file}", "DejaVu Sans:style=Book"});
    if (matched.exit_status == 0 && fs::path(matched.out).filename() == name &&
        is_file(matched.out)) {
        return matched.out;
    }
    const std::string debian = std::string("/usr/share/fonts/truetype/dejavu/") + name;
    if (is_file(debian)) {
        return debian;
    }
    return std::nullopt;
}

inline kit::OutlineFont read_font(const std::string& path) {
    const kit::Result<kit::OutlineFont> font = kit::read_outline_font(read_file(path));
    if (!font.ok()) {
        ADD_FAILURE() << path << ": " << font.error().message;
        return kit::OutlineFont{};
    }
    return font.value();
}

inline const kit::Bytes& glyph_of(const kit::OutlineFont& font, int code) {
    static const kit::Bytes none;
    const int index = code - font.first_code;
    if (index < 0 || index >= static_cast<int>(font.glyphs.size())) {
        ADD_FAILURE() << "no code " << code << " in the font";
        return none;
    }
    return font.glyphs[static_cast<std::size_t>(index)];
}

// The LINEAR_OUTLINE glyph of `code`, which must read without fault.
inline kit::LinearGlyph linear(const kit::OutlineFont& font, int code) {
    const kit::LinearGlyph glyph = kit::read_linear_glyph(glyph_of(font, code));
    EXPECT_EQ(glyph.fault, "") << "code " << code;
    return glyph;
}

// The smallest box around the points added; max_x is -1 while it is empty.
struct Extent {
    int min_x = 1 << 30, min_y = 1 << 30, max_x = -1, max_y = -1;
    void add(const kit::GridPoint& p) {
        min_x = std::min(min_x, p.x);
        min_y = std::min(min_y, p.y);
        max_x = std::max(max_x, p.x);
        max_y = std::max(max_y, p.y);
    }
};

} // namespace import_test
