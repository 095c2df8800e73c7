// tarven-kit export FONT OUT [--format svg|ufo|otf|ttf|woff2]
//                  [--codepage latin1|cp437|none] [--family NAME] [--style NAME]
//                  [--spacing N] [--strokes outline|single|open] [--pen W]
//                  [--tolerance T] [--force] [--quiet]
#include "arguments.h"
#include "command_line.h"
#include "commands.h"
#include "export.h"
#include "files.h"
#include "progress.h"
#include "report.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace kit {

namespace {

// What the command line asks for. font and out are filled only when there are exactly two
// operands, so they are to be read only after runs() has been found true.
struct ExportArguments {
    std::string font;
    std::string out;
    bool force = false;
    int jobs = 0; // -j: threads, 0 for the processors
    ExportOptions options;
};

// "a.ttf" gives TRUETYPE; a trailing separator is no part of a folder's name.
std::optional<ExportFormat> format_of_name(std::string name) {
    // "build/Sans.ufo/" is read as "build/Sans.ufo". The size test leaves a name that is a single
    // separator as it is.
    while (name.size() > 1 && (name.back() == '/' || name.back() == '\\')) {
        name.pop_back();
    }
    // The folder part goes first, so that a dot in it is not taken for an extension: "v1.2/sans"
    // has none.
    const std::string base = base_name(name);
    const std::size_t dot = base.rfind('.');
    if (dot == std::string::npos) {
        return std::nullopt;
    }
    return parse_export_format(base.substr(dot + 1));
}

// The family name when --family is not given: "fonts/Sans.Bold.fnt" gives "Sans.Bold", as only the
// last extension goes. A leading dot starts no extension, so ".sans" stays whole, and an empty
// base becomes "Font".
std::string family_of(const std::string& font) {
    std::string base = base_name(font);
    const std::size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        base.resize(dot);
    }
    return base.empty() ? "Font" : base;
}

// Fills `out` and returns the reader with any problem recorded in it. The reader keeps a reference
// to `args`, which must outlive it. Checks that join several options wait until the loop is over,
// because options may come in any order.
ArgumentReader read_arguments(const Args& args, ExportArguments& out) {
    ArgumentReader in(args, "export");
    ExportOptions& options = out.options;
    std::optional<ExportFormat> format;
    std::optional<std::string> family;
    std::optional<StrokeForm> strokes;
    bool pen = false;
    bool tolerance = false;
    Args names;
    while (in.next()) {
        // Copied because value() may move the reader onto the next argument, after which current()
        // no longer gives the option's name for the messages and the test below.
        const std::string option = in.current();
        if (in.is("--force")) {
            out.force = true;
        } else if (in.is("-j", "--jobs")) {
            read_jobs_option(in, out.jobs, "threads");
        } else if (in.is("--format")) {
            if (const std::optional<std::string> name = in.value()) {
                format = parse_export_format(*name);
                if (!format) {
                    in.refuse("--format is svg, ufo, otf, ttf or woff2, not " + quoted(*name));
                }
            }
        } else if (in.is("--codepage")) {
            if (const std::optional<std::string> name = in.value()) {
                // Set on each --codepage, so the last one counts: "none" followed by "cp437" ends
                // with none false.
                options.codepage.none = *name == "none";
                if (!options.codepage.none && !parse_codepage(*name, options.codepage.codepage)) {
                    in.refuse("--codepage is latin1, cp437 or none, not " + quoted(*name));
                }
            }
        } else if (in.is("--family") || in.is("--style")) {
            if (const std::optional<std::string> name = in.value()) {
                // The limit counts bytes, not characters: 32 letters of two bytes each make 64 and
                // are refused.
                if (name->empty() || name->size() > 63 || !code_points_of(*name)) {
                    in.refuse(option + " is a name of 1 to 63 bytes of UTF-8, not " +
                              quoted(*name));
                } else if (option == "--family") {
                    family = *name;
                } else {
                    options.style = *name;
                }
            }
        } else if (in.is("--spacing")) {
            // The 0 stands in for a refused value and is never exported with, since the recorded
            // problem stops the command.
            options.spacing = static_cast<int>(
                read_whole_option(in, 0, tarven::MAX_GRID_SIZE, "a number of grid units 0..256")
                    .value_or(0));
        } else if (in.is("--strokes")) {
            if (const std::optional<std::string> name = in.value()) {
                if (*name == "single") {
                    strokes = StrokeForm::SINGLE;
                } else if (*name == "outline") {
                    strokes = StrokeForm::OUTLINE;
                } else if (*name == "open") {
                    strokes = StrokeForm::OPEN;
                } else {
                    in.refuse("--strokes is outline, single or open, not " + quoted(*name));
                }
            }
        } else if (in.is("--pen")) {
            pen = true;
            // As with --spacing, the 0 only fills the place of a refused width.
            options.pen =
                read_decimal_option(in, 0.01, 256, "a width of 0.01 to 256 grid units").value_or(0);
        } else if (in.is("--tolerance")) {
            tolerance = true;
            options.tolerance =
                read_decimal_option(in, MIN_TOLERANCE, 16, "0.0625 to 16 grid units")
                    .value_or(options.tolerance);
        } else {
            in.take_operand(names);
        }
    }
    in.expect_operands(names, 2, "needs FONT and OUT");
    // With any other count the problem is already recorded, and there is no OUT to take a format
    // from.
    if (names.size() == 2) {
        out.font = names[0];
        out.out = names[1];
        // --format wins over the extension: "a.bin --format ttf" is TrueType, while "a.ttf" alone
        // needs no option.
        if (!format) {
            format = format_of_name(out.out);
            if (!format) {
                in.refuse("the format follows OUT's extension (.svg, .ufo, .otf, .ttf, .woff2) "
                          "or --format: '" +
                          out.out + "' ends in none of them");
            }
        }
        // A --family given anywhere on the line wins over the name derived from the font's file.
        options.family = family.value_or(family_of(out.font));
    }
    if (format) {
        options.format = *format;
        const bool sfnt = *format == ExportFormat::OPENTYPE || *format == ExportFormat::TRUETYPE ||
                          *format == ExportFormat::WOFF2;
        // An absent --strokes compares unequal to SINGLE, so only an explicit one is refused here.
        if (strokes == StrokeForm::SINGLE && !sfnt) {
            in.refuse("--strokes single is for OpenType, TrueType and WOFF2, which have no open "
                      "contour: " +
                      std::string(export_format_name(*format)) + " keeps strokes open");
        }
        if (tolerance && *format != ExportFormat::TRUETYPE && *format != ExportFormat::WOFF2) {
            in.refuse("--tolerance sets TrueType's curves: " +
                      std::string(export_format_name(*format)) + " keeps cubic curves exactly");
        }
    }
    // SVG fonts and UFO keep strokes open unless asked: the programs that
    // read them trace paths.
    const bool keeps_open =
        format && (*format == ExportFormat::SVG || *format == ExportFormat::UFO);
    // From here on options.strokes is settled, while `strokes` still tells whether the user chose
    // it.
    options.strokes = strokes.value_or(keeps_open ? StrokeForm::OPEN : StrokeForm::OUTLINE);
    // Tested against the settled form, so the default counts too: "--pen 20" alone is refused for
    // a .ufo, whose strokes stay open, and accepted for a .ttf.
    if (pen && options.strokes != StrokeForm::OUTLINE) {
        in.refuse("--pen is the width of --strokes outline");
    }
    if (format) {
        std::string why_not;
        // The default widening is told of once the font is known to be
        // strokes.
        if (!export_available(*format, strokes.value_or(StrokeForm::OPEN), why_not)) {
            in.refuse(why_not);
        }
    }
    return in;
}

} // namespace

int command_export(const Args& args) {
    ExportArguments arguments;
    const ArgumentReader in = read_arguments(args, arguments);
    if (!in.runs()) {
        return answer_without_running("export", in);
    }
    ExportOptions& options = arguments.options;
    options.quietly = run_without_standard_error;
    options.threads = jobs_or_processors(arguments.jobs);
    const std::string& font_name = arguments.font;
    const std::string& out_name = arguments.out;

    Error error;
    std::unique_ptr<Source> font = open_source(font_name, error);
    if (!font) {
        return report_failure(font_name, error);
    }
    // Only one of the two is created, as `ufo` decides; the sinks handed to export_font and the
    // commit below must follow the same choice.
    OutputFile file;
    OutputFolder folder;
    // Lets export_font write into an OutputFolder through the FolderSink interface. It holds only
    // a reference, so `folder` is declared first and outlives it.
    class Folder : public FolderSink {
      public:
        explicit Folder(OutputFolder& out) : out_(out) {}
        bool add_folder(const std::string& name) override { return out_.add_folder(name); }
        bool add_file(const std::string& name, const Bytes& bytes) override {
            return out_.add_file(name, bytes);
        }
        std::string failure() const override { return out_.failure(); }

      private:
        OutputFolder& out_;
    } folder_sink(folder);
    const bool ufo = options.format == ExportFormat::UFO;
    if (ufo ? !folder.create(out_name, arguments.force, "metainfo.plist", error)
            : !file.create(out_name, arguments.force, error)) {
        return report_failure(out_name, error);
    }
    // The warnings reach standard error before any failure line.
    const Result<ExportReport> report = [&]() {
        // Declared before Progress and so destroyed after it: the progress display has ended by
        // the time the batch does.
        WarningBatch warnings(font_name, in.verbose());
        Progress progress(in.quiet(), "export " + font_name, 0, "glyphs");
        return export_font(
            *font, options, ufo ? nullptr : &file, ufo ? &folder_sink : nullptr,
            [&](const std::string& line) {
                // The display is cleared first, so that a warning does not land in the middle of a
                // progress line.
                progress.clear();
                warnings.add(line);
            },
            progress.call());
    }();
    if (!report.ok()) {
        const Error& fault = report.error();
        // A failed write is charged to OUT, every other error to the font.
        return report_failure(fault.kind == ErrorKind::CANNOT_WRITE ? out_name : font_name, fault);
    }
    // Reached only after a complete export; the earlier returns leave without committing.
    if (ufo ? !folder.commit(error) : !file.commit(error)) {
        return report_failure(out_name, error);
    }
    if (in.quiet()) {
        return 0;
    }
    std::printf("%s: %s, %s, %s\n", out_name.c_str(), export_format_name(options.format),
                count_of(report.value().glyphs, "glyph", "glyphs").c_str(),
                count_of(report.value().bytes, "byte", "bytes").c_str());
    return 0;
}

} // namespace kit
