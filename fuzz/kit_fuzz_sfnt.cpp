// libFuzzer target of the reader of the kit's own OpenType and TrueType
// exports: a fuzzed font with the kit's own table given back as the outline
// font it came from, which the readers accept.
#include "fuzz_support.h"
#include "own_font.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kit::Bytes source(data, data + size);
    if (!kit::is_own_sfnt(source)) {
        return 0;
    }
    const kit::Result<kit::Imported> imported = kit::import_own_sfnt(source);
    if (imported.ok()) {
        kit_fuzz::check_made_font("an import of an own export", imported.value().font);
    } else if (imported.error().message.empty()) {
        kit_fuzz::fail("a failed import without its reason", "");
    }
    return 0;
}
