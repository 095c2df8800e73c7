// tarven-kit verify OUTLINE PACKED
#include "commands.h"
#include "files.h"
#include "report.h"
#include "verify.h"

#include <cstdio>

namespace kit {

int command_verify(const Args& args) {
    for (const std::string& arg : args) {
        if (arg.size() > 1 && arg[0] == '-') {
            return report_usage("verify", "unknown option '" + arg + "'");
        }
    }
    if (args.size() != 2) {
        return report_usage("verify", "needs OUTLINE and PACKED");
    }
    const std::string& outline_name = args[0];
    const std::string& packed_name = args[1];
    Bytes outline;
    Bytes packed;
    std::string error;
    if (!read_file(outline_name, outline, error)) {
        return report_failure(outline_name, error);
    }
    if (!read_file(packed_name, packed, error)) {
        return report_failure(packed_name, error);
    }
    const VerifyOutcome outcome = verify_pair(outline, packed);
    if (!outcome.ok) {
        switch (outcome.culprit) {
        case Culprit::OUTLINE:
            return report_failure(outline_name, outcome.error.message);
        case Culprit::PACKED:
            return report_failure(packed_name, outcome.error.message);
        case Culprit::PAIR:
            break;
        }
        return report_failure(packed_name,
                              "does not match " + outline_name + ": " + outcome.error.message);
    }
    const VerifySummary& s = outcome.summary;
    std::printf("%s is what tarven makes of %s: %zu glyphs, %zu bytes, N = %zu, "
                "checksum_low24 0x%06X\n",
                packed_name.c_str(), outline_name.c_str(), s.glyph_count, s.packed_size,
                s.coding_table_entries, static_cast<unsigned>(s.checksum_low24));
    return 0;
}

} // namespace kit
