// tarven-kit unpack [--force] [--quiet] PACKED OUT|-
#include "command_line.h"
#include "commands.h"
#include "console.h"
#include "files.h"
#include "library.h"
#include "progress.h"
#include "report.h"
#include "unpack.h"

#include <cstdio>

namespace kit {

namespace {

struct UnpackOptions {
    std::string packed;
    std::string out;
    bool force = false;
    int jobs = 0; // -j: threads, 0 for the processors
};

} // namespace

int command_unpack(const Args& args) {
    UnpackOptions options;
    ArgumentReader in(args, "unpack");
    Args names;
    while (in.next()) {
        if (in.is("--force")) {
            options.force = true;
        } else if (in.is("-j", "--jobs")) {
            read_jobs_option(in, options.jobs, "threads");
        } else {
            in.take_operand(names);
        }
    }
    in.expect_operands(names, 2, "needs PACKED and OUT");
    // A wrong number of operands has not ended the command at this point, so names[1] is looked at
    // only where it exists.
    if (names.size() == 2) {
        to_standard_output(in, names[1], true);
    }
    if (!in.runs()) {
        return answer_without_running("unpack", in);
    }
    options.packed = names[0];
    options.out = names[1];
    const std::string& packed_name = options.packed;
    const std::string& out_name = options.out;
    Error error;
    std::unique_ptr<Source> packed = open_source(packed_name, error);
    if (!packed) {
        return report_failure(packed_name, error);
    }
    OutputTarget out;
    if (!out.open(out_name, options.force, error)) {
        return report_failure(out_name, error);
    }
    // The lambda bounds the life of the progress display: it is destroyed as soon as unpack_font
    // returns, before an error, a warning or the closing line is printed.
    Result<UnpackReport> report = [&] {
        Progress progress(in.quiet(),
                          "unpack " + packed_name + (out.streamed() ? " (two passes)" : ""), 0,
                          "glyphs");
        return unpack_font(*packed, out.sink(), progress.call(), jobs_or_processors(options.jobs));
    }();
    if (!report.ok()) {
        // A failed write is the output's; anything else lies in the packed font.
        const bool writing = report.error().kind == ErrorKind::CANNOT_WRITE;
        return report_failure(writing ? out.name() : packed_name, report.error().message);
    }
    // Past this point the unpacked font is complete. Warnings are printed after it, so a failed
    // unpacking reports its error alone.
    if (!out.commit(error)) {
        return report_failure(out_name, error);
    }
    const UnpackReport& done = report.value();
    {
        // The inner block ends the batch here, and its destructor writes the gathered warnings
        // ahead of the closing line. --quiet does not hold them back: it is not asked until after
        // the block.
        WarningBatch warnings(packed_name, in.verbose());
        for_each_warning_line(done, [&](const std::string& line) { warnings.add(line); });
    }
    if (!in.quiet()) {
        // The target chooses the stream, because with OUT given as "-" the font itself goes to
        // standard output and this line must not mix with it.
        std::fprintf(out.report_stream(), "%s: %s unpacked into %s (%s)\n", packed_name.c_str(),
                     count_of(done.glyph_count, "glyph", "glyphs").c_str(), out.name().c_str(),
                     count_of(done.outline_size, "byte", "bytes").c_str());
    }
    return 0;
}

} // namespace kit
