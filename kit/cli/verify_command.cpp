// tarven-kit verify OUTLINE PACKED
#include "command_line.h"
#include "commands.h"
#include "files.h"
#include "layout.h"
#include "library.h"
#include "progress.h"
#include "report.h"
#include "verify.h"

#include <cstdio>

namespace kit {

namespace {

struct VerifyOptions {
    std::string outline;
    std::string packed;
    int jobs = 0; // -j: threads, 0 for the processors
};

// True when `outline` reads as a packed font and `packed` as an outline font.
bool look_swapped(Source& outline, Source& packed) {
    // Both headers must read and both must be of the wrong form. Two packed fonts do not look
    // swapped, and a header that fails to read gives false, which leaves the fault to verify_pair
    // to report.
    const Result<HeaderFields> first = read_header(outline);
    const Result<HeaderFields> second = read_header(packed);
    return first.ok() && second.ok() && first.value().packed && !second.value().packed;
}

} // namespace

int command_verify(const Args& args) {
    VerifyOptions options;
    ArgumentReader in(args, "verify");
    Args names;
    while (in.next()) {
        if (in.is("-j", "--jobs")) {
            read_jobs_option(in, options.jobs, "threads");
        } else {
            in.take_operand(names);
        }
    }
    in.expect_operands(names, 2, "needs OUTLINE and PACKED");
    if (!in.runs()) {
        return answer_without_running("verify", in);
    }
    options.outline = names[0];
    options.packed = names[1];
    const std::string& outline_name = options.outline;
    const std::string& packed_name = options.packed;
    Error error;
    std::unique_ptr<Source> outline = open_source(outline_name, error);
    if (!outline) {
        return report_failure(outline_name, error);
    }
    std::unique_ptr<Source> packed = open_source(packed_name, error);
    if (!packed) {
        return report_failure(packed_name, error);
    }
    // Asked before the two passes, which could only end in a less helpful message. It is answered
    // like a wrong command line, through refuse(), since the order of the operands is what has to
    // change.
    if (look_swapped(*outline, *packed)) {
        in.refuse("the two files look swapped: " + outline_name + " is a packed font and " +
                  packed_name + " an outline font, which comes first");
        return answer_without_running("verify", in);
    }
    // The progress display ends with the lambda, before anything below prints.
    const VerifyOutcome outcome = [&] {
        Progress progress(in.quiet(), "verify " + packed_name + " (two passes)", 0, "glyphs");
        return verify_pair(*outline, *packed, progress.call(), jobs_or_processors(options.jobs));
    }();
    if (!outcome.ok) {
        switch (outcome.culprit) {
        case Culprit::OUTLINE:
            return report_failure(outline_name, outcome.error.message);
        case Culprit::PACKED:
            return report_failure(packed_name, outcome.error.message);
        // Neither file alone is to blame, so control falls to the message below, which names both:
        // "PACKED: does not match OUTLINE: reason".
        case Culprit::PAIR:
            break;
        }
        return report_failure(packed_name,
                              "does not match " + outline_name + ": " + outcome.error.message);
    }
    {
        // The batch is destroyed at the end of this block, so its lines come before the summary.
        // They name the outline font and are written under --quiet too, as that is checked later.
        WarningBatch warnings(outline_name, in.verbose());
        for (const std::string& warning : outcome.warnings) {
            warnings.add(warning);
        }
    }
    const VerifySummary& s = outcome.summary;
    if (in.quiet()) {
        return 0;
    }
    // %X takes an unsigned int, hence the cast. %06X pads to six digits, so a value of 0x1A2B
    // prints as 0x001A2B.
    std::printf("%s is what tarven makes of %s: %s, %zu bytes, N = %zu, checksum_low24 0x%06X\n",
                packed_name.c_str(), outline_name.c_str(),
                count_of(s.glyph_count, "glyph", "glyphs").c_str(), s.packed_size,
                s.coding_table_entries, static_cast<unsigned>(s.checksum_low24));
    return 0;
}

} // namespace kit
