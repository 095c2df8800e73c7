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
    std::string file;
};

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Bytes behind the closing entry, and the distance from the end of the
// tables to entry 0 (negative: glyph data inside the tables).
std::uint64_t bytes_behind(const FontInfo& info) {
    return info.points_past_the_end ? 0 : info.file_size - info.closing_entry;
}
long long gap(const FontInfo& info) {
    return static_cast<long long>(info.first_glyph) - static_cast<long long>(info.table_end);
}
bool consistent(const FontInfo& info) {
    return gap(info) >= 0 && !info.points_past_the_end && (!info.packed || bytes_behind(info) == 0);
}

std::string code_length_list(const FontInfo& info, bool json) {
    std::string out;
    for (std::size_t length = 1; length < info.code_lengths.size(); ++length) {
        const std::size_t count = info.code_lengths[length];
        if (count == 0) {
            continue;
        }
        if (!out.empty()) {
            out += ", ";
        }
        out += json ? "\"" + std::to_string(length) + "\": " + std::to_string(count)
                    : std::to_string(length) + ":" + std::to_string(count);
    }
    return out;
}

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
    std::string layout = count_of(h.entry_count, "entry", "entries") + ", glyph data from " +
                         std::to_string(info.first_glyph) + " to " +
                         std::to_string(info.closing_entry);
    if (gap(info) > 0) {
        layout += ", " +
                  count_of(static_cast<std::uint64_t>(gap(info)), "unused byte", "unused bytes") +
                  " before it";
    } else if (gap(info) < 0) {
        layout += ", starting " +
                  count_of(static_cast<std::uint64_t>(-gap(info)), "byte", "bytes") +
                  " inside the tables";
    }
    if (bytes_behind(info) > 0) {
        layout += ", " + count_of(bytes_behind(info), "byte", "bytes") + " behind it";
    }
    if (info.points_past_the_end) {
        layout += ", past the end of the file, where only empty glyphs lie";
    }
    std::printf("pointer table:   %s: %s\n", consistent(info) ? "consistent" : "inconsistent",
                layout.c_str());
    if (info.packed) {
        std::printf("coding table:    N = %zu, %zu bytes\n", info.coding_table_entries,
                    sizeof(tarven::CodingTableEntry) * info.coding_table_entries);
        std::printf("checksum_low24:  0x%06X\n", static_cast<unsigned>(info.checksum));
    } else {
        std::printf("raw checksum:    0x%08X\n", static_cast<unsigned>(info.checksum));
        if (!info.forms_known) {
            std::printf("packed by tarven: refused: %s\n", info.packer_refusal.c_str());
            return;
        }
        std::printf("packed by tarven: %zu bytes, N = %zu\n", info.packed_size,
                    info.coding_table_entries);
    }
    std::printf("code lengths:    %s (bits:leaves)\n", code_length_list(info, false).c_str());
    const double per_byte =
        info.form_bytes == 0 ? 0.0 : info.entropy_bits / static_cast<double>(info.form_bytes);
    std::printf("glyph bits:      %s of codes for %s of packed-stream forms",
                count_of(info.code_bits, "bit", "bits").c_str(),
                count_of(info.form_bytes, "byte", "bytes").c_str());
    if (info.packed) {
        std::printf(", %zu bits with filler", 8 * info.total_glyph_bytes);
    }
    std::printf("\norder-0 entropy: %.0f bits (%.3f bits per byte)\n", info.entropy_bits, per_byte);
    if (info.packed && info.uncertain_ends > 0) {
        std::printf(
            "uncertain ends:  %s the shortest reading decided\n",
            count_of(info.uncertain_ends, "glyph, whose end", "glyphs, whose ends").c_str());
    }
}

void print_json(const std::string& name, const FontInfo& info) {
    const HeaderFields& h = info.header;
    std::printf("{\n");
    std::printf("  \"file\": %s,\n", json_string(name).c_str());
    std::printf("  \"file_size\": %llu,\n", static_cast<unsigned long long>(info.file_size));
    std::printf("  \"kind\": \"%s\",\n", info.packed ? "packed" : "outline");
    std::printf("  \"font_type\": \"%s\",\n", font_type_name(h.type));
    std::printf("  \"first_code\": %d,\n  \"last_code\": %d,\n", h.first_code, h.last_code);
    std::printf("  \"width\": %d,\n  \"height\": %d,\n", h.width, h.height);
    std::printf("  \"glyphs\": %zu,\n  \"empty_glyphs\": %zu,\n", info.glyph_count,
                info.empty_glyphs);
    std::printf("  \"smallest_glyph\": %zu,\n  \"largest_glyph\": %zu,\n", info.smallest_glyph,
                info.largest_glyph);
    std::printf("  \"total_glyph_bytes\": %zu,\n", info.total_glyph_bytes);
    std::printf("  \"pointer_table\": {\"entries\": %d, \"tables_end\": %zu, \"first_glyph\": %u, "
                "\"closing_entry\": %u, \"bytes_behind\": %llu, \"past_the_end\": %s, "
                "\"consistent\": %s},\n",
                h.entry_count, info.table_end, static_cast<unsigned>(info.first_glyph),
                static_cast<unsigned>(info.closing_entry),
                static_cast<unsigned long long>(bytes_behind(info)),
                info.points_past_the_end ? "true" : "false", consistent(info) ? "true" : "false");
    if (info.packed) {
        std::printf("  \"checksum_low24\": %u,\n", static_cast<unsigned>(info.checksum));
    } else {
        std::printf("  \"raw_checksum\": %u,\n", static_cast<unsigned>(info.checksum));
        if (!info.forms_known) {
            std::printf("  \"packer_refusal\": %s\n}\n", json_string(info.packer_refusal).c_str());
            return;
        }
        std::printf("  \"packed_size\": %zu,\n", info.packed_size);
    }
    std::printf("  \"coding_table_entries\": %zu,\n", info.coding_table_entries);
    std::printf("  \"code_lengths\": {%s},\n", code_length_list(info, true).c_str());
    std::printf("  \"code_bits\": %llu,\n", static_cast<unsigned long long>(info.code_bits));
    if (info.packed) {
        std::printf("  \"glyph_bits\": %zu,\n", 8 * info.total_glyph_bytes);
        std::printf("  \"uncertain_ends\": %zu,\n", info.uncertain_ends);
    }
    std::printf("  \"form_bytes\": %zu,\n", info.form_bytes);
    std::printf("  \"entropy_bits\": %.3f\n}\n", info.entropy_bits);
}

} // namespace

int command_info(const Args& args) {
    InfoOptions options;
    ArgumentReader in(args);
    Args names;
    while (in.next()) {
        if (in.is("--json")) {
            options.json = true;
        } else if (in.at_option()) {
            in.refuse_option();
        } else {
            names.push_back(in.current());
        }
    }
    in.expect_operands(names, 1, "needs one FILE");
    if (!in.runs()) {
        return answer_without_running("info", in);
    }
    options.file = names[0];
    Error error;
    std::unique_ptr<Source> file = open_source(options.file, error);
    if (!file) {
        return report_failure(options.file, error);
    }
    Result<FontInfo> info = describe_font(*file);
    if (!info.ok()) {
        return report_failure(options.file, info.error());
    }
    if (options.json) {
        print_json(options.file, info.value());
    } else {
        print_text(options.file, info.value());
    }
    return 0;
}

} // namespace kit
