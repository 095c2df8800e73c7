// tarven-kit info [--json] FILE
#include "command_line.h"
#include "commands.h"
#include "files.h"
#include "info.h"
#include "library.h"
#include "report.h"

#include <cstdio>
#include <string>

namespace kit {
namespace {

struct InfoOptions {
    bool json = false;
    int jobs = 0; // -j: threads, 0 for the processors
    std::string file;
};

// Prints the lines common to both kinds of font first, then those on the checksum and the packing,
// which differ by kind, and last the figures on the coding. An outline font that the packer
// refuses ends before those figures.
void print_text(const std::string& name, const FontInfo& info) {
    const HeaderFields& h = info.header;
    std::printf("file:            %s (%s)\n", name.c_str(),
                count_of(info.file_size, "byte", "bytes").c_str());
    std::printf("kind:            %s font\n", info.packed ? "packed" : "outline");
    std::printf("font type:       %s, %s\n", font_type_name(h.type), font_type_text(h.type));
    std::printf("code range:      %d to %d\n", h.first_code, h.last_code);
    std::printf("grid:            %d x %d\n", h.width, h.height);
    std::printf("glyphs:          %zu, %zu of them empty\n", info.glyph_count, info.empty_glyphs);
    std::printf("glyph size:      smallest %zu, largest %zu, total %s%s\n", info.smallest_glyph,
                info.largest_glyph, count_of(info.total_glyph_bytes, "byte", "bytes").c_str(),
                info.packed ? " packed" : "");
    // The description is put together before anything is printed, because the verdict, consistent
    // or not, stands in front of it on the line.
    std::string layout = count_of(h.entry_count, "entry", "entries") + ", glyph data from " +
                         std::to_string(info.first_glyph) + " to " +
                         std::to_string(info.closing_entry);
    // The gap is signed: 4 reports four unused bytes between the tables and the glyph data, -4
    // reports data that starts four bytes inside the tables, and 0 adds nothing.
    if (tables_gap(info) > 0) {
        layout +=
            ", " +
            count_of(static_cast<std::uint64_t>(tables_gap(info)), "unused byte", "unused bytes") +
            " before it";
    } else if (tables_gap(info) < 0) {
        // The sign is turned before the cast to unsigned; casting -4 directly would give a huge
        // number.
        layout += ", starting " +
                  count_of(static_cast<std::uint64_t>(-tables_gap(info)), "byte", "bytes") +
                  " inside the tables";
    }
    if (bytes_behind(info) > 0) {
        layout += ", " + count_of(bytes_behind(info), "byte", "bytes") + " behind it";
    }
    if (info.points_past_the_end) {
        layout += ", past the end of the file, where only empty glyphs lie";
    }
    std::printf("pointer table:   %s: %s\n", is_consistent(info) ? "consistent" : "inconsistent",
                layout.c_str());
    // The two kinds carry different checksums: six hex digits for the low 24 bits in a packed
    // font, eight for the raw one of an outline font.
    if (info.packed) {
        std::printf("coding table:    N = %zu, %zu bytes\n", info.coding_table_entries,
                    sizeof(tarven::CodingTableEntry) * info.coding_table_entries);
        std::printf("checksum_low24:  0x%06X\n", static_cast<unsigned>(info.checksum));
    } else {
        std::printf("raw checksum:    0x%08X\n", static_cast<unsigned>(info.checksum));
        // Without packed forms there are no code lengths, bit counts or entropy to show, so the
        // packer's reason is the last line.
        if (!info.forms_known) {
            std::printf("packed by tarven: refused: %s\n", info.packer_refusal.c_str());
            return;
        }
        std::printf("packed by tarven: %zu bytes, N = %zu\n", info.packed_size,
                    info.coding_table_entries);
    }
    std::printf("code lengths:    %s (bits:leaves)\n", code_length_list(info, false).c_str());
    // A font with no form bytes gives 0 rather than a division by zero. As an example, 1200 bits
    // over 400 bytes print as 3.000 bits per byte.
    const double per_byte =
        info.form_bytes == 0 ? 0.0 : info.entropy_bits / static_cast<double>(info.form_bytes);
    std::printf("glyph bits:      %s of codes for %s of packed-stream forms",
                count_of(info.code_bits, "bit", "bits").c_str(),
                count_of(info.form_bytes, "byte", "bytes").c_str());
    // The stored size counts whole bytes, so it includes the bits that fill them up: 100 bits of
    // codes held in 13 bytes print as 104. The line was left open above for this addition.
    if (info.packed) {
        std::printf(", %zu bits with filler", 8 * info.total_glyph_bytes);
    }
    // The leading line break ends the line on glyph bits, with or without the filler part.
    std::printf("\norder-0 entropy: %.0f bits (%.3f bits per byte)\n", info.entropy_bits, per_byte);
    if (info.packed && info.uncertain_ends > 0) {
        std::printf(
            "uncertain ends:  %s the shortest reading decided\n",
            count_of(info.uncertain_ends, "glyph, whose end", "glyphs, whose ends").c_str());
    }
}

} // namespace

// Reads the options, opens the file, gathers everything into a FontInfo and only then prints it,
// so a file that cannot be described gives an error and no partial output.
int command_info(const Args& args) {
    InfoOptions options;
    ArgumentReader in(args, "info");
    Args names;
    while (in.next()) {
        if (in.is("--json")) {
            options.json = true;
        } else if (in.is("-j", "--jobs")) {
            read_jobs_option(in, options.jobs, "threads");
        } else {
            in.take_operand(names);
        }
    }
    in.expect_operands(names, 1, "needs one FILE");
    // Asked after expect_operands, so that a wrong number of files is answered here and names[0]
    // below exists.
    if (!in.runs()) {
        return answer_without_running("info", in);
    }
    options.file = names[0];
    Error error;
    std::unique_ptr<Source> file = open_source(options.file, error);
    if (!file) {
        return report_failure(options.file, error);
    }
    Result<FontInfo> info = describe_font(*file, jobs_or_processors(options.jobs));
    if (!info.ok()) {
        return report_failure(options.file, info.error());
    }
    // Both forms are made from the same FontInfo. The JSON goes out through fputs, so a percent
    // sign in a file name is not taken for a format.
    if (options.json) {
        std::fputs(info_json(options.file, info.value()).c_str(), stdout);
    } else {
        print_text(options.file, info.value());
    }
    return 0;
}

} // namespace kit
