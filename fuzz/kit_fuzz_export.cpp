// libFuzzer target of export: a fuzzed outline or packed font exported to
// every format, and each export read back by the kit's own readers. An
// OpenType export, a UFO and a TrueType export of strokes give back the
// font's type, codes and grid, and every glyph byte for byte: what the
// outlines cannot hold travels beside them.
#include "fuzz_support.h"
#include "importer.h"
#include "own_font.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

// One export to try: a format and stroke form, and whether importing the result must give the
// source font back.
struct Way {
    kit::ExportFormat format;
    kit::StrokeForm strokes;
    bool comes_back; // the font's fields, whatever its glyphs
};

// Compares header fields first, then glyph bytes. Each mismatch ends in kit_fuzz::fail, which does
// not return, so back.value() is reached only when the import succeeded.
void check_fields(const kit::Result<kit::Imported>& back, const kit::OutlineFont& source,
                  const char* way) {
    if (!back.ok()) {
        kit_fuzz::fail(way, "the export does not import: " + back.error().message);
    }
    const kit::OutlineFont& font = back.value().font;
    if (font.type != source.type || font.first_code != source.first_code ||
        font.last_code != source.last_code || font.width != source.width ||
        font.height != source.height) {
        kit_fuzz::fail(way, "the export imports with other fields");
    }
    // The loop runs over the source's glyphs and indexes the imported ones with the same k, so it
    // has to stay after the comparison of the code ranges.
    for (std::size_t k = 0; k < source.glyphs.size(); ++k) {
        if (font.glyphs[k] != source.glyphs[k]) {
            kit_fuzz::fail(way, "glyph " + std::to_string(k) + " comes back changed");
        }
    }
    // Equal fields and glyphs are not the whole property: the imported font must also survive
    // being written and read again.
    kit_fuzz::check_made_font(way, font);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kit::Bytes bytes(data, data + size);
    // This may hold an error. The exports below still run on the raw bytes, but there is then
    // nothing to compare their imports with.
    const kit::Result<kit::OutlineFont> source = kit::read_outline_font(bytes);
    // A false last field only drops the comparison: those ways are still exported and, apart from
    // SVG, imported.
    const std::vector<Way> ways = {
        {kit::ExportFormat::SVG, kit::StrokeForm::SINGLE, false},
        {kit::ExportFormat::UFO, kit::StrokeForm::SINGLE, true},
        {kit::ExportFormat::OPENTYPE, kit::StrokeForm::SINGLE, true},
        {kit::ExportFormat::TRUETYPE, kit::StrokeForm::SINGLE, true},
        {kit::ExportFormat::OPENTYPE, kit::StrokeForm::OUTLINE, false},
        {kit::ExportFormat::TRUETYPE, kit::StrokeForm::OUTLINE, false},
        {kit::ExportFormat::WOFF2, kit::StrokeForm::SINGLE, false},
    };
    for (const Way& way : ways) {
        kit::ExportOptions options;
        options.format = way.format;
        options.strokes = way.strokes;
        options.codepage.none = true; // every code has a character
        options.family = "Fuzz";
        // Options follow from the input's length, so a finding replays from its bytes alone.
        // Spacing spans 0 to 256 and the pen 0.5 to 6.5: 600 bytes give spacing 86 and pen 5.5.
        options.spacing = static_cast<int>(size % 257);
        options.pen = 0.5 + static_cast<double>(size % 7);
        std::string why_not;
        if (!kit::export_available(way.format, way.strokes, why_not)) {
            continue;
        }
        // Source and sinks are made anew for each way, so no export sees what an earlier one
        // wrote.
        kit::MemorySource font(bytes);
        kit::MemorySink file;
        kit_fuzz::MemoryFolder folder;
        const kit::Result<kit::ExportReport> report =
            kit::export_font(font, options, &file, &folder, [](const std::string&) {});
        // A refused export is no finding; only what exports successfully is held to the checks
        // below.
        if (!report.ok()) {
            continue;
        }
        const char* name = kit::export_format_name(way.format);
        // TrueType holds cubic curves only approximated, past the glyph's
        // bytes at times.
        const bool comes_back = way.comes_back && source.ok() &&
                                !(way.format == kit::ExportFormat::TRUETYPE &&
                                  source.value().type != tarven::LINEAR_OUTLINE);
        switch (way.format) {
        case kit::ExportFormat::SVG:
            break;
        case kit::ExportFormat::UFO: {
            const kit::Result<kit::Imported> back = kit::import_folder(
                [&](const std::string& file_name, std::uint64_t limit,
                    kit::Bytes& out) -> std::optional<kit::Error> {
                    const auto found = folder.files.find(file_name);
                    // An absent file is reported with FOLDER_FILE_MISSING, the same answer the UFO
                    // import target gives for one.
                    if (found == folder.files.end()) {
                        return kit::Error{kit::ErrorKind::CANNOT_READ, kit::FOLDER_FILE_MISSING};
                    }
                    // The limit comes from the importer, so an exported file above it is a finding
                    // even where the font need not come back.
                    if (found->second.size() > limit) {
                        kit_fuzz::fail(name, file_name + " is past its reader's bound");
                    }
                    out = found->second;
                    return std::nullopt;
                },
                kit::ImportOptions{});
            // The import has run by now in either case; comes_back already includes source.ok(),
            // which makes source.value() usable here.
            if (comes_back) {
                check_fields(back, source.value(), name);
            }
            break;
        }
        case kit::ExportFormat::OPENTYPE:
        case kit::ExportFormat::TRUETYPE:
        case kit::ExportFormat::WOFF2: {
            const kit::Bytes& exported = file.bytes();
            // Stroke and outline exports alike must carry the table; WOFF2 is exempt from this
            // test but is still imported below.
            if (way.format != kit::ExportFormat::WOFF2 && !kit::is_own_sfnt(exported)) {
                kit_fuzz::fail(name, "the export lacks the kit's own table");
            }
            const kit::Result<kit::Imported> back =
                kit::import_font(exported, kit::ImportOptions{});
            if (comes_back) {
                check_fields(back, source.value(), name);
            }
            break;
        }
        }
    }
    return 0;
}
