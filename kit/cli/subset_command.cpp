// tarven-kit subset FONT OUT --codes LIST [--force]
// tarven-kit merge A B... OUT [--prefer first|last] [--force]
#include "arguments.h"
#include "command_line.h"
#include "commands.h"
#include "files.h"
#include "font_edit.h"
#include "report.h"

#include <cstdio>

namespace kit {

namespace {

// "65-90,97-122,32": codes and ranges of codes, each code as parse_code
// takes it.
bool parse_code_list(const std::string& text, std::vector<CodeRange>& codes) {
    // The bound is inclusive, so that an empty list or a trailing comma yields an empty item that
    // goes to parse_code like the others. After the last item `at` is size + 1, which ends the
    // loop.
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t comma = text.find(',', at);
        comma = comma == std::string::npos ? text.size() : comma;
        const std::string item = text.substr(at, comma - at);
        // The search starts at 1, so that a leading minus belongs to the code and not to the
        // range: "-5--2" splits at index 2 into -5 and -2.
        const std::size_t dash = item.find('-', 1);
        CodeRange range{0, 0};
        if (!parse_code(item.substr(0, dash), range.first)) {
            return false;
        }
        // A single code is a range with equal ends: "65" becomes 65 to 65. A range that runs
        // backwards, such as 90-65, fails the whole list.
        range.last = range.first;
        if (dash != std::string::npos &&
            (!parse_code(item.substr(dash + 1), range.last) || range.last < range.first)) {
            return false;
        }
        codes.push_back(range);
        at = comma + 1;
    }
    return !codes.empty();
}

// Called after commit() has succeeded. The result is the command's exit status, 0 with or without
// the line.
int report_written(const ArgumentReader& in, const std::string& out_name, const EditSummary& done,
                   const char* what) {
    if (in.quiet()) {
        return 0;
    }
    std::printf("%s: %s %s (%s of them empty), %s\n", out_name.c_str(),
                count_of(done.glyph_count, "glyph", "glyphs").c_str(), what,
                std::to_string(done.empty_glyphs).c_str(),
                count_of(done.font_size, "byte", "bytes").c_str());
    return 0;
}

} // namespace

int command_subset(const Args& args) {
    ArgumentReader in(args, "subset");
    Args names;
    std::vector<CodeRange> codes;
    bool force = false;
    while (in.next()) {
        if (in.is("--codes")) {
            const std::optional<std::string> list = in.value();
            // The ranges are appended to `codes`, so several --codes options add up.
            if (list && !parse_code_list(*list, codes)) {
                in.refuse("--codes is a list of codes and ranges such as 65-90,97-122, not " +
                          quoted(*list));
            }
        } else if (in.is("--force")) {
            force = true;
        } else {
            in.take_operand(names);
        }
    }
    in.expect_operands(names, 2, "needs FONT and OUT");
    if (codes.empty()) {
        in.refuse("needs --codes");
    }
    // The refusals above do not leave the function, so this check must stand before names[0] and
    // names[1] are read.
    if (!in.runs()) {
        return answer_without_running("subset", in);
    }
    const std::string& font_name = names[0];
    const std::string& out_name = names[1];
    Error error;
    // The font is opened before the output is created, so a font that cannot be opened ends the
    // command with the output untouched.
    std::unique_ptr<Source> font = open_source(font_name, error);
    if (!font) {
        return report_failure(font_name, error);
    }
    OutputFile out;
    if (!out.create(out_name, force, error)) {
        return report_failure(out_name, error);
    }
    const Result<EditSummary> done = subset_font(*font, codes, out);
    if (!done.ok()) {
        // Reading and writing both happen inside subset_font, so the kind of the error decides
        // which file the message names.
        const bool writing = done.error().kind == ErrorKind::CANNOT_WRITE;
        return report_failure(writing ? out_name : font_name, done.error().message);
    }
    // Reached only when the whole subset was written; the earlier returns leave `out` without a
    // commit.
    if (!out.commit(error)) {
        return report_failure(out_name, error);
    }
    return report_written(in, out_name, done.value(), ("of " + font_name).c_str());
}

int command_merge(const Args& args) {
    ArgumentReader in(args, "merge");
    Args names;
    // Stays NONE unless --prefer is given; of several --prefer options the last valid one counts.
    Winner winner = Winner::NONE;
    bool force = false;
    while (in.next()) {
        if (in.is("--prefer")) {
            const std::optional<std::string> value = in.value();
            if (value && *value == "first") {
                winner = Winner::FIRST;
            } else if (value && *value == "last") {
                winner = Winner::LAST;
            } else if (value) {
                in.refuse("--prefer is first or last, not " + quoted(*value));
            }
        } else if (in.is("--force")) {
            force = true;
        } else {
            in.take_operand(names);
        }
    }
    if (names.size() < 3) {
        in.refuse("needs two fonts or more and OUT");
    }
    if (!in.runs()) {
        return answer_without_running("merge", in);
    }
    // A copy, not a reference, because pop_back() destroys the string in `names`. For "merge a b c
    // out" the names left are a, b and c.
    const std::string out_name = names.back();
    names.pop_back();
    Error error;
    // `files` owns the sources and `fonts` points at them, so `files` must live until merge_fonts
    // is done. Growth of the vector moves the owning pointers, not the sources, so the raw
    // pointers stay valid.
    std::vector<std::unique_ptr<Source>> files;
    std::vector<MergeInput> fonts;
    for (const std::string& name : names) {
        files.push_back(open_source(name, error));
        if (!files.back()) {
            return report_failure(name, error);
        }
        fonts.push_back(MergeInput{name, files.back().get()});
    }
    OutputFile out;
    if (!out.create(out_name, force, error)) {
        return report_failure(out_name, error);
    }
    // An index into `names`, which has the order of `fonts`. A value past its end makes the
    // message name the output; the start value 0 names the first font.
    std::size_t culprit = 0;
    const Result<EditSummary> done = merge_fonts(fonts, winner, out, culprit);
    if (!done.ok()) {
        return report_failure(culprit < names.size() ? names[culprit] : out_name,
                              done.error().message);
    }
    if (!out.commit(error)) {
        return report_failure(out_name, error);
    }
    return report_written(in, out_name, done.value(),
                          ("of " + count_of(names.size(), "font", "fonts")).c_str());
}

} // namespace kit
