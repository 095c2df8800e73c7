// tarven-kit import SOURCE OUT [--type linear|cubic] [--grid W[xH]]
//                  [--first C] [--last C] [--codepage latin1|cp437] [--force]
#include "arguments.h"
#include "command_line.h"
#include "commands.h"
#include "files.h"
#include "importer.h"
#include "library.h"
#include "report.h"

#include <cstdio>
#include <string>

namespace kit {

namespace {

// What the command line asks for. The two names stay empty unless exactly two operands were given,
// so they may be used only after the reader's runs() has said yes.
struct ImportArguments {
    std::string source;
    std::string out;
    bool force = false;
    ImportOptions import;
};

// Leaves the type untouched when the option has no value or an unknown one; an unknown one is also
// refused, so the command does not go on with a type nobody chose.
void read_type_option(ArgumentReader& in, std::optional<tarven::FontType>& type) {
    const std::optional<std::string> name = in.value();
    if (!name) {
        return;
    }
    if (*name == "linear") {
        type = tarven::LINEAR_OUTLINE;
    } else if (*name == "cubic") {
        type = tarven::CUBIC_OUTLINE;
    } else {
        in.refuse("--type is linear or cubic, not " + quoted(*name));
    }
}

// Parses into locals first, so a refused grid leaves the options as they were. For example, 8x16
// sets width 8 and height 16 together.
void read_grid_option(ArgumentReader& in, ImportOptions& options) {
    const std::optional<std::string> text = in.value();
    int width = 0;
    int height = 0;
    if (!text) {
        return;
    }
    if (!parse_grid(*text, width, height)) {
        in.refuse("--grid is W or WxH, each 1..256, not " + quoted(*text));
        return;
    }
    options.width = width;
    options.height = height;
}

// Reads in two stages: the loop collects the options in whatever order they come, then the code
// range is settled and checked as a whole. The reader is returned because the caller still asks it
// whether to run and whether to be quiet.
ArgumentReader read_arguments(const Args& args, ImportArguments& out) {
    ArgumentReader in(args, "import");
    ImportOptions& options = out.import;
    // The codes are kept as text until the loop ends, because --codepage may come after them and
    // changes what a character means: é is code 233 in latin1 but 130 in cp437.
    std::optional<CodeText> first_text;
    std::optional<CodeText> last_text;
    Args names;
    while (in.next()) {
        if (in.is("--force")) {
            out.force = true;
        } else if (in.is("--type")) {
            read_type_option(in, options.type);
        } else if (in.is("--grid")) {
            read_grid_option(in, options);
        } else if (in.is("--first")) {
            read_code_option(in, first_text);
        } else if (in.is("--last")) {
            read_code_option(in, last_text);
        } else if (in.is("--codepage")) {
            read_codepage_option(in, options.codepage);
        } else {
            in.take_operand(names);
        }
    }
    std::optional<int> first;
    std::optional<int> last;
    take_code(in, first_text, options.codepage, first);
    take_code(in, last_text, options.codepage, last);
    // Must be noted before the defaults are filled in, after which a given 32 looks the same as
    // the default one. The test is whether a value is present, so code 0 counts as given.
    options.codes_given = first || last;
    // Each end falls back on its own: with --first 65 alone, the range runs from 65 to the default
    // last code.
    options.first_code = first.value_or(DEFAULT_FIRST_CODE);
    options.last_code = last.value_or(DEFAULT_LAST_CODE);
    // Checked once everything is settled, defaults included, so the outcome does not depend on the
    // order of the options.
    if (const std::optional<Error> wrong = check_import_options(options)) {
        in.refuse(wrong->message);
    }
    in.expect_operands(names, 2, "needs SOURCE and OUT");
    // A wrong number of operands has been handed to expect_operands above; this test keeps the
    // indexing within the list.
    if (names.size() == 2) {
        out.source = names[0];
        out.out = names[1];
    }
    return in;
}

} // namespace

int command_import(const Args& args) {
    ImportArguments arguments;
    const ArgumentReader in = read_arguments(args, arguments);
    // Has to come before the arguments are used: after a refusal or a request for help they may be
    // empty or half filled.
    if (!in.runs()) {
        return answer_without_running("import", in);
    }
    const ImportOptions& options = arguments.import;
    const std::string& source_name = arguments.source;
    const std::string& out_name = arguments.out;

    Bytes source;
    Error error;
    const bool folder = names_folder(source_name);
    // For a folder the read is skipped and the source bytes stay empty; import_folder fetches the
    // files itself through the function passed below.
    if (!folder && !read_file(source_name, source, error)) {
        return report_failure(source_name, error);
    }
    // A folder is a UFO: its files are read as it names them.
    Result<Imported> imported =
        folder ? import_folder(
                     [&](const std::string& name, std::uint64_t limit,
                         Bytes& bytes) -> std::optional<Error> {
                         Error fault;
                         // Existence is tested first, so that a file that is absent answers with
                         // its own fixed message and can be told from one that is there but cannot
                         // be read.
                         if (!tarven::platform::name_exists(source_name + "/" + name)) {
                             return Error{ErrorKind::CANNOT_READ, FOLDER_FILE_MISSING};
                         }
                         if (!read_file_in_folder(source_name, name, limit, bytes, fault)) {
                             // The report at the end names just the source folder, so the file
                             // inside it is put in front of the message here.
                             fault.message = name + ": " + fault.message;
                             return fault;
                         }
                         // No error means that the bytes are filled in.
                         return std::nullopt;
                     },
                     options)
               : import_font(source, options);
    // Nothing has been written yet at this point, so a failed import leaves OUT as it was.
    if (!imported.ok()) {
        return report_failure(source_name, imported.error());
    }
    const OutlineFont& font = imported.value().font;
    // When the import brings the finished bytes of a font file, those are written as they are;
    // otherwise the file is built from the font.
    const Bytes file = imported.value().file ? *imported.value().file : write_outline_font(font);
    if (!write_file_safely(out_name, file, arguments.force, error)) {
        return report_failure(out_name, error);
    }
    // Quiet also drops the line about missing codes below, not just the success line.
    if (in.quiet()) {
        return 0;
    }
    std::printf("%s: %s, codes %d..%d, grid %dx%d, %zu bytes from %s\n", out_name.c_str(),
                font_type_name(font.type), font.first_code, font.last_code, font.width, font.height,
                file.size(),
                imported.value().source == SourceKind::HERSHEY      ? "a Hershey font"
                : imported.value().source == SourceKind::OWN_EXPORT ? "a tarven-kit export"
                                                                    : "a FreeType font");
    // Missing codes do not fail the import: they are counted in a line on standard output and the
    // status stays 0.
    if (imported.value().missing > 0) {
        std::printf("%s\n", count_of(static_cast<std::uint64_t>(imported.value().missing),
                                     "code the source lacks is an empty glyph",
                                     "codes the source lacks are empty glyphs")
                                .c_str());
    }
    return 0;
}

} // namespace kit
