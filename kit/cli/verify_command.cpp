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
    Error error;
    std::unique_ptr<Source> outline = open_source(outline_name, error);
    if (!outline) {
        return report_failure(outline_name, error.message);
    }
    std::unique_ptr<Source> packed = open_source(packed_name, error);
    if (!packed) {
        return report_failure(packed_name, error.message);
    }
    const VerifyOutcome outcome = verify_pair(*outline, *packed);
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
    for (const std::string& warning : outcome.warnings) {
        report_warning(outline_name, warning);
    }
    const VerifySummary& s = outcome.summary;
    std::printf("%s is what tarven makes of %s: %zu glyphs, %zu bytes, N = %zu, "
                "checksum_low24 0x%06X\n",
                packed_name.c_str(), outline_name.c_str(), s.glyph_count, s.packed_size,
                s.coding_table_entries, static_cast<unsigned>(s.checksum_low24));
    return 0;
}

} // namespace kit
