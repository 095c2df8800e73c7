// tarven-kit check [--json] FONT
#include "command_line.h"
#include "commands.h"
#include "files.h"
#include "info.h"
#include "lint.h"
#include "report.h"

#include <cstdio>

namespace kit {

namespace {

const char* severity_name(Finding::Severity severity) {
    return severity == Finding::ERROR ? "error" : "warning";
}

void print_lines(const std::string& name, const LintReport& report) {
    std::string out;
    for (const Finding& finding : report.findings) {
        out += name + ": ";
        // Glyph numbers start at 0; a negative one marks a finding without a glyph, which gets no
        // label.
        if (finding.glyph >= 0) {
            out += glyph_label(finding.glyph, report.header.first_code) + ": ";
        }
        out += std::string(severity_name(finding.severity)) + ": " + finding.message + "\n";
        // Written out in pieces of about 64 KiB, so a font with very many findings neither builds
        // one huge string nor costs a call per line.
        if (out.size() >= 1u << 16) {
            std::fputs(out.c_str(), stdout);
            out.clear();
        }
    }
    std::fputs(out.c_str(), stdout);
    if (report.findings.empty()) {
        std::printf("%s: nothing to report\n", name.c_str());
    } else {
        std::printf("%s: %s, %s\n", name.c_str(),
                    count_of(report.errors, "error", "errors").c_str(),
                    count_of(report.warnings, "warning", "warnings").c_str());
    }
}

void print_json(const std::string& name, const LintReport& report) {
    std::string out = "{\n  \"file\": " + json_string(name) + ",\n";
    // The type and packed fields are left out when the header could not be read, while the counts
    // and the findings array are written either way.
    if (report.header_read) {
        out += "  \"type\": \"" + std::string(font_type_name(report.header.type)) +
               "\",\n  \"packed\": " + (report.header.packed ? "true" : "false") + ",\n";
    }
    out += "  \"errors\": " + std::to_string(report.errors) +
           ",\n  \"warnings\": " + std::to_string(report.warnings) + ",\n  \"findings\": [";
    // The separator goes before an entry, a bare newline first and a comma with a newline after
    // that, so no comma trails the last one. With no findings the array closes at once as [].
    const char* separator = "\n";
    for (const Finding& finding : report.findings) {
        out += separator;
        separator = ",\n";
        out += "    {\"severity\": \"" + std::string(severity_name(finding.severity)) + "\", ";
        if (finding.glyph >= 0) {
            // The code is the glyph's place counted from the first code: with first_code 32, glyph
            // 1 has code 33.
            out += "\"glyph\": " + std::to_string(finding.glyph) +
                   ", \"code\": " + std::to_string(report.header.first_code + finding.glyph) + ", ";
        } else {
            out += "\"glyph\": null, \"code\": null, ";
        }
        out += "\"message\": " + json_string(finding.message) + "}";
        if (out.size() >= 1u << 16) {
            std::fputs(out.c_str(), stdout);
            out.clear();
        }
    }
    out += report.findings.empty() ? "]\n}\n" : "\n  ]\n}\n";
    std::fputs(out.c_str(), stdout);
}

} // namespace

int command_check(const Args& args) {
    ArgumentReader in(args, "check");
    Args names;
    bool json = false;
    while (in.next()) {
        if (in.is("--json")) {
            json = true;
        } else {
            in.take_operand(names);
        }
    }
    // names[0] below relies on this: any count but one is recorded as a problem. A plain --help
    // records one too, but answer_without_running looks at help first.
    in.expect_operands(names, 1, "needs FONT");
    if (!in.runs()) {
        return answer_without_running("check", in);
    }
    const std::string& name = names[0];
    Error error;
    std::unique_ptr<Source> font = open_source(name, error);
    if (!font) {
        return report_failure(name, error);
    }
    const Result<LintReport> report = lint_font(*font);
    if (!report.ok()) {
        return report_failure(name, report.error());
    }
    if (json) {
        print_json(name, report.value());
    } else {
        print_lines(name, report.value());
    }
    // Exit status 1 means that errors were found; warnings alone still give 0, in either output
    // form.
    return report.value().errors > 0 ? 1 : 0;
}

} // namespace kit
