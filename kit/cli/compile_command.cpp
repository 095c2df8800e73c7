// tarven-kit compile TEXT OUT [--force]
#include "command_line.h"
#include "commands.h"
#include "files.h"
#include "progress.h"
#include "report.h"
#include "text_form.h"

#include <cstdio>

namespace kit {

// Every usage problem is gathered before any file is opened, so a wrong command line leaves OUT
// untouched.
int command_compile(const Args& args) {
    ArgumentReader in(args, "compile");
    Args names;
    bool force = false;
    while (in.next()) {
        if (in.is("--force")) {
            force = true;
        } else {
            in.take_operand(names);
        }
    }
    in.expect_operands(names, 2, "needs TEXT and OUT");
    if (!in.runs()) {
        return answer_without_running("compile", in);
    }
    // Exactly two names are here: any other count was refused above and runs() turned false.
    const std::string& text_name = names[0];
    const std::string& out_name = names[1];
    Error error;
    std::unique_ptr<Source> text = open_source(text_name, error);
    if (!text) {
        return report_failure(text_name, error);
    }
    // TEXT is opened before OUT is created, so an unreadable TEXT ends the command with nothing
    // made.
    OutputFile out;
    if (!out.create(out_name, force, error)) {
        return report_failure(out_name, error);
    }
    // The lambda bounds the life of Progress, which is gone before any message below is printed.
    const CompileOutcome done = [&] {
        Progress progress(in.quiet(), "compile " + text_name, 0, "glyphs");
        return compile_text(*text, out, progress.call());
    }();
    if (done.text_error) {
        const TextError& fault = *done.text_error;
        return report_failure(text_name + ":" + std::to_string(fault.line) + ":" +
                                  std::to_string(fault.column),
                              fault.message);
    }
    // One error covers both reading and writing, so its kind decides which file the message names.
    if (!done.ok) {
        const bool writing = done.error.kind == ErrorKind::CANNOT_WRITE;
        return report_failure(writing ? out_name : text_name, done.error.message);
    }
    if (!out.commit(error)) {
        return report_failure(out_name, error);
    }
    if (in.quiet()) {
        return 0;
    }
    std::printf("%s: %s compiled into %s (%s)\n", text_name.c_str(),
                count_of(done.glyph_count, "glyph", "glyphs").c_str(), out_name.c_str(),
                count_of(done.font_size, "byte", "bytes").c_str());
    return 0;
}

} // namespace kit
