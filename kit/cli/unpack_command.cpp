// tarven-kit unpack [--force] PACKED OUT
#include "commands.h"
#include "files.h"
#include "report.h"
#include "unpack.h"

#include <cstdio>

namespace kit {

int command_unpack(const Args& args) {
    bool force = false;
    std::vector<std::string> names;
    for (const std::string& arg : args) {
        if (arg == "--force") {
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
    Error error;
    std::unique_ptr<Source> packed = open_source(packed_name, error);
    if (!packed) {
        return report_failure(packed_name, error.message);
    }
    OutputFile out;
    if (!out.create(out_name, force, error)) {
        if (error.kind == ErrorKind::EXISTS) {
            error.message += " (--force replaces it)";
        }
        return report_failure(out_name, error.message);
    }
    Result<UnpackReport> report = unpack_font(*packed, out);
    if (!report.ok()) {
        // A failed write is the output's; anything else lies in the packed font.
        const bool writing = report.error().kind == ErrorKind::CANNOT_WRITE;
        return report_failure(writing ? out_name : packed_name, report.error().message);
    }
    if (!out.commit(error)) {
        if (error.kind == ErrorKind::EXISTS) {
            error.message += " (--force replaces it)";
        }
        return report_failure(out_name, error.message);
    }
    const UnpackReport& done = report.value();
    for (const UnpackNote& note : done.notes) {
        report_warning(packed_name, note_line(note, done.header.first_code));
    }
    if (done.bytes_behind_last > 0) {
        report_warning(packed_name, std::to_string(done.bytes_behind_last) +
                                        " bytes behind the last glyph were ignored");
    }
    std::printf("%s: %zu glyphs unpacked into %s (%llu bytes)\n", packed_name.c_str(),
                done.glyph_count, out_name.c_str(),
                static_cast<unsigned long long>(done.outline_size));
    return 0;
}

} // namespace kit
