// libFuzzer target of UFO import: the fuzzed input made into a folder in a
// scratch place and imported through the program's own reading of a
// folder's files. The input is the folder's files, each after a line
// "@@ NAME" (lib.plist, glyphs/contents.plist, glyphs/A.glif, ...); bytes
// before the first such line are lib.plist. What imports is a font the
// readers accept.
#include "files.h"
#include "fuzz_support.h"
#include "importer.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// One scratch folder for the run, removed at its end.
const fs::path& scratch() {
    static const fs::path folder = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kit-fuzz-ufo-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            kit_fuzz::fail("a scratch folder", "cannot be made");
        }
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(scratch(), ignored);
        });
        return fs::path(pattern);
    }();
    return folder;
}

// A name the folder may hold: letters, digits, '.', '_', '-', '+', under
// glyphs/ or not.
bool usable_name(const std::string& name) {
    const std::string base = name.rfind("glyphs/", 0) == 0 ? name.substr(7) : name;
    if (base.empty() || base.size() > 64 || base[0] == '.') {
        return false;
    }
    for (const char c : base) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-' || c == '+';
        if (!plain) {
            return false;
        }
    }
    return true;
}

void write(const fs::path& path, const char* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data, static_cast<std::streamsize>(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path ufo = scratch() / "font.ufo";
    std::error_code ignored;
    fs::remove_all(ufo, ignored);
    fs::create_directories(ufo / "glyphs");
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string name = "lib.plist";
    std::string content;
    auto flush = [&] {
        if (usable_name(name)) {
            write(ufo / name, content.data(), content.size());
        }
    };
    for (std::size_t at = 0; at < input.size();) {
        const std::size_t newline = input.find('\n', at);
        const std::size_t end = newline == std::string::npos ? input.size() : newline;
        if (input.compare(at, 3, "@@ ") == 0) {
            flush();
            name = input.substr(at + 3, end - at - 3);
            content.clear();
        } else {
            content.append(input, at, end + 1 - at);
        }
        at = end + 1;
    }
    flush();
    const std::string folder = ufo.string();
    const kit::Result<kit::Imported> imported = kit::import_folder(
        [&](const std::string& file, std::uint64_t limit,
            kit::Bytes& bytes) -> std::optional<kit::Error> {
            if (!fs::exists(fs::symlink_status(ufo / file))) {
                return kit::Error{kit::ErrorKind::CANNOT_READ, kit::FOLDER_FILE_MISSING};
            }
            kit::Error fault{kit::ErrorKind::CANNOT_READ, ""};
            if (!kit::read_file_in_folder(folder, file, limit, bytes, fault)) {
                return fault;
            }
            return std::nullopt;
        },
        kit::ImportOptions{});
    if (imported.ok()) {
        kit_fuzz::check_made_font("a UFO import", imported.value().font);
    } else if (imported.error().message.empty()) {
        kit_fuzz::fail("a failed UFO import without its reason", "");
    }
    return 0;
}
