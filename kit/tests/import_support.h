// Helpers of the import and render tests: running the programs, scratch
// folders, files, finding the system's Hershey and DejaVu fonts, and
// reading the glyphs of imported fonts.
#pragma once

#include "font.h"
#include "glyph_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace import_test {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1; // exit status, -1 when the program did not exit
    std::string out;
    std::string err;
};

inline std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline kit::Bytes read_bytes(const fs::path& path) {
    const std::string text = slurp(path);
    return kit::Bytes(text.begin(), text.end());
}

inline void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// A fresh folder, removed with everything in it at the end of the test.
class ScratchFolder {
  public:
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "tarven-kit-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Runs argv[0] (searched in PATH when it holds no slash) with standard input
// from /dev/null and collects both output streams.
inline Outcome run(const std::vector<std::string>& argv) {
    Outcome result;
    const std::string out_pattern = (fs::temp_directory_path() / "tarven-kit-out-XXXXXX").string();
    const std::string err_pattern = (fs::temp_directory_path() / "tarven-kit-err-XXXXXX").string();
    std::vector<char> out_path(out_pattern.begin(), out_pattern.end());
    std::vector<char> err_path(err_pattern.begin(), err_pattern.end());
    out_path.push_back('\0');
    err_path.push_back('\0');
    const int out_fd = mkstemp(out_path.data());
    const int err_fd = mkstemp(err_path.data());
    if (out_fd < 0 || err_fd < 0) {
        ADD_FAILURE() << "cannot make temporary files";
        return result;
    }
    const pid_t child = fork();
    if (child == 0) {
        const int in_fd = open("/dev/null", O_RDONLY);
        dup2(in_fd, 0);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    if (child > 0) {
        waitpid(child, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    close(out_fd);
    close(err_fd);
    result.out = slurp(out_path.data());
    result.err = slurp(err_path.data());
    unlink(out_path.data());
    unlink(err_path.data());
    return result;
}

inline Outcome kit_run(std::vector<std::string> args) {
    args.insert(args.begin(), TARVEN_KIT_BINARY);
    return run(args);
}

// Packs `outline` into `packed` with tarven; true when the packed font was
// made.
inline bool pack(const std::string& outline, const std::string& packed) {
    const Outcome result = run({TARVEN_BINARY, outline, packed});
    return fs::exists(packed) && result.out.find("successfully generated") != std::string::npos;
}

// Packs and proves the pair with tarven-kit verify.
inline void expect_packs_and_verifies(const std::string& outline, const std::string& packed) {
    ASSERT_TRUE(pack(outline, packed)) << outline;
    const Outcome verified = kit_run({"verify", outline, packed});
    EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
}

inline bool is_file(const std::string& path) {
    std::error_code ignored;
    return fs::is_regular_file(path, ignored);
}

// A JHF file of Debian's hershey-fonts-data, wherever the package put it.
inline std::optional<std::string> hershey_file(const std::string& name) {
    const Outcome listed = run({"dpkg", "-L", "hershey-fonts-data"});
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
    const Outcome matched = run({"fc-match", "-f", "%{file}", "DejaVu Sans:style=Book"});
    if (matched.status == 0 && fs::path(matched.out).filename() == name && is_file(matched.out)) {
        return matched.out;
    }
    const std::string debian = std::string("/usr/share/fonts/truetype/dejavu/") + name;
    if (is_file(debian)) {
        return debian;
    }
    return std::nullopt;
}

inline kit::OutlineFont read_font(const std::string& path) {
    const kit::Result<kit::OutlineFont> font = kit::read_outline_font(read_bytes(path));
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
