// tarven-kit unpack [--force] PACKED OUT
#include "commands.h"
#include "files.h"
#include "font.h"
#include "report.h"

#include <cstdio>

namespace kit {

int command_unpack(const Args& args) {
    bool force = false;
    std::vector<std::string> names;
    for (const std::string& arg : args) {
        if (arg == "--force" || arg == "-f") {
            force = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return report_usage("unpack", "unknown option '" + arg + "'");
        } else {
            names.push_back(arg);
        }
    }
    if (names.size() != 2) {
        return report_usage("unpack", "needs PACKED and OUT");
    }
    const std::string& packed_name = names[0];
    const std::string& out_name = names[1];
    Bytes packed;
    std::string error;
    if (!read_file(packed_name, packed, error)) {
        return report_failure(packed_name, error);
    }
    Result<Unpacked> unpacked = unpack_font(packed);
    if (!unpacked.ok()) {
        return report_failure(packed_name, unpacked.error().message);
    }
    for (const std::string& warning : unpacked.value().warnings) {
        report_warning(packed_name, warning);
    }
    const Bytes outline = write_outline_font(unpacked.value().font);
    if (!write_file_safely(out_name, outline, force, error)) {
        if (error == "already exists") {
            error += " (--force replaces it)";
        }
        return report_failure(out_name, error);
    }
    std::printf("%s: %zu glyphs unpacked into %s (%zu bytes)\n", packed_name.c_str(),
                unpacked.value().font.glyphs.size(), out_name.c_str(), outline.size());
    return 0;
}

} // namespace kit
