// tarven-kit dump FONT [-o|--output TEXT] [--codepage latin1|cp437] [-j N] [--force]
#include "command_line.h"
#include "commands.h"
#include "console.h"
#include "files.h"
#include "library.h"
#include "progress.h"
#include "report.h"
#include "text_form.h"

#include <cstdio>

namespace kit {

namespace {

struct DumpCommandOptions {
    std::string font;
    std::string output = STANDARD_STREAM; // -o, else standard output
    Codepage codepage = Codepage::LATIN1;
    bool force = false;
    int jobs = 0; // -j: threads, 0 for the processors
};

// Empty both for a code that has no code point in the code page and for one whose character is not
// visible.
std::string shown_character(Codepage codepage, int code) {
    const std::optional<char32_t> point = code_point_of(codepage, code);
    return point && is_visible(*point) ? utf8_of(*point) : std::string();
}

} // namespace

// The options are read in full before any file is touched. FONT is opened before the output, so a
// font that cannot be opened leaves no output behind.
int command_dump(const Args& args) {
    DumpCommandOptions options;
    ArgumentReader in(args, "dump");
    Args names;
    while (in.next()) {
        if (in.is("-o", "--output")) {
            // "-o -": standard output, as without -o.
            if (const std::optional<std::string> output = in.value()) {
                options.output = *output;
            }
        } else if (in.is("--codepage")) {
            read_codepage_option(in, options.codepage);
        } else if (in.is("--force")) {
            options.force = true;
        } else if (in.is("-j", "--jobs")) {
            read_jobs_option(in, options.jobs, "threads");
        } else {
            in.take_operand(names);
        }
    }
    in.expect_operands(names, 1, "needs FONT");
    if (!in.runs()) {
        return answer_without_running("dump", in);
    }
    // names holds exactly one entry here, since expect_operands refused any other count.
    options.font = names[0];
    Error error;
    std::unique_ptr<Source> font = open_source(options.font, error);
    if (!font) {
        return report_failure(options.font, error);
    }
    DumpOptions dump;
    // Without -j, options.jobs is still 0, which becomes the number of processors; "-j 4" gives 4
    // threads.
    dump.threads = jobs_or_processors(options.jobs);
    const Codepage codepage = options.codepage;
    // The code page is captured by value, so the callback depends on no local variable of this
    // function.
    dump.character = [codepage](int code) { return shown_character(codepage, code); };
    OutputTarget out;
    if (!out.open(options.output, options.force, error)) {
        return report_failure(out.name(), error);
    }
    // Progress into a file only: text on standard output may well share the
    // terminal.
    const Result<DumpSummary> done = [&] {
        if (out.streamed()) {
            return dump_font(*font, out.sink(), dump);
        }
        // Progress ends with this lambda, which clears the way for the messages below.
        // dump.progress comes from it, so dump is not to be used for another run afterwards.
        Progress progress(in.quiet(), "dump " + options.font, 0, "glyphs");
        dump.progress = progress.call();
        return dump_font(*font, out.sink(), dump);
    }();
    if (!done.ok()) {
        // dump_font both reads and writes; the kind of its error tells whether the message names
        // the output or the font.
        const bool writing = done.error().kind == ErrorKind::CANNOT_WRITE;
        // A failed write to standard output is main's to report.
        if (writing && out.streamed()) {
            return 1;
        }
        return report_failure(writing ? out.name() : options.font, done.error().message);
    }
    if (!out.commit(error)) {
        return report_failure(out.name(), error);
    }
    // With "-" as output the text itself went to standard output, and a summary line printed there
    // would end up inside it.
    if (in.quiet() || out.streamed()) {
        return 0;
    }
    std::printf("%s: %s dumped into %s (%s of text)\n", options.font.c_str(),
                count_of(done.value().glyph_count, "glyph", "glyphs").c_str(), out.name().c_str(),
                count_of(done.value().text_size, "byte", "bytes").c_str());
    return 0;
}

} // namespace kit
