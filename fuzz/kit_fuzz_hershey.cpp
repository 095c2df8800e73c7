// libFuzzer target of the Hershey importer: a fuzzed JHF file parsed and
// imported on its own grid and on one the input's length picks; what
// imports is a font the readers accept.
#include "fuzz_support.h"
#include "hershey.h"
#include "importer.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kit::Bytes source(data, data + size);
    (void)kit::parse_jhf(source);
    if (!kit::looks_like_jhf(source)) {
        return 0;
    }
    kit::ImportOptions native;
    kit::ImportOptions gridded;
    gridded.width = 1 + static_cast<int>(size % 256);
    gridded.height = 1 + static_cast<int>(size / 256 % 256);
    gridded.first_code = 0;
    gridded.last_code = 255;
    gridded.codepage = kit::Codepage::CP437;
    for (const kit::ImportOptions& options : {native, gridded}) {
        const kit::Result<kit::Imported> imported = kit::import_font(source, options);
        if (imported.ok()) {
            kit_fuzz::check_made_font("a Hershey import", imported.value().font);
        } else if (imported.error().message.empty()) {
            kit_fuzz::fail("a failed Hershey import without its reason", "");
        }
    }
    return 0;
}
