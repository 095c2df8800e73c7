// libFuzzer target of the format library: every reader on arbitrary bytes,
// and the properties that tie the encoder and the decoder together.
#include "font.h"
#include "forms.h"
#include "glyph_decoding.h"
#include "info.h"
#include "packing.h"
#include "verify.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "property broken: %s: %s\n", what, detail.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const tarven::core::Bytes bytes(data, data + size);

    (void)tarven::core::is_packed_font(bytes);
    (void)tarven::core::describe_font(bytes);
    const tarven::core::Result<tarven::core::Unpacked> unpacked = tarven::core::unpack_font(bytes);
    const tarven::core::Result<tarven::core::OutlineFont> outline =
        tarven::core::read_outline_font(bytes);

    // Whatever the kit packs, it unpacks and verifies.
    if (outline.ok()) {
        const tarven::core::Result<tarven::core::Bytes> packed =
            tarven::core::pack_font(outline.value());
        if (packed.ok()) {
            const tarven::core::VerifyOutcome outcome =
                tarven::core::verify_pair(bytes, packed.value());
            if (!outcome.ok) {
                fail("verify of the kit's own packing", outcome.error.message);
            }
            const tarven::core::Result<tarven::core::Unpacked> back =
                tarven::core::unpack_font(packed.value());
            if (!back.ok()) {
                fail("unpack of the kit's own packing", back.error().message);
            }
        }
    }
    // Whatever unpacks, packs again.
    if (unpacked.ok()) {
        const tarven::core::Result<tarven::core::Bytes> again =
            tarven::core::pack_font(unpacked.value().font);
        if (!again.ok()) {
            fail("packing an unpacked font", again.error().message);
        }
    }
    // Two files from one input: the first byte says where the second begins.
    if (size > 1) {
        const std::size_t split = 1 + data[0] * (size - 1) / 256;
        const tarven::core::Bytes first(data + 1, data + split);
        const tarven::core::Bytes second(data + split, data + size);
        (void)tarven::core::verify_pair(first, second);
    }
    return 0;
}
