// libFuzzer target of import through FreeType: a fuzzed font's outlines
// loaded, then imported as cubic and as linear glyphs on grids the input's
// length picks; what imports is a font the readers accept.
#include "freetype_source.h"
#include "fuzz_support.h"
#include "hershey.h"
#include "importer.h"
#include "own_font.h"

#include <cstdint>
#include <optional>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kit::Bytes source(data, data + size);
    std::vector<std::optional<char32_t>> points;
    std::vector<int> codes;
    for (int code = 0; code < 300; ++code) {
        points.push_back(code % 7 == 6 ? std::nullopt : std::optional<char32_t>(code));
        codes.push_back(code);
    }
    (void)kit::load_face_glyphs(source, points, codes);
    // The kit's own exports and Hershey files take other paths.
    if (kit::is_own_sfnt(source) || kit::looks_like_jhf(source)) {
        return 0;
    }
    kit::ImportOptions cubic;
    kit::ImportOptions linear;
    linear.type = tarven::LINEAR_OUTLINE;
    linear.width = 1 + static_cast<int>(size % 256);
    linear.height = 1 + static_cast<int>(size / 256 % 256);
    for (const kit::ImportOptions& options : {cubic, linear}) {
        const kit::Result<kit::Imported> imported = kit::import_font(source, options);
        if (imported.ok()) {
            kit_fuzz::check_made_font("an import through FreeType", imported.value().font);
        } else if (imported.error().message.empty()) {
            kit_fuzz::fail("a failed import without its reason", "");
        }
    }
    return 0;
}
