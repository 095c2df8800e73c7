// libFuzzer target of the kit's library: every reader on arbitrary bytes, and
// the properties that tie the encoder and the decoder together.
#include "codec.h"
#include "font.h"
#include "info.h"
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
    const kit::Bytes bytes(data, data + size);

    (void)kit::is_packed_font(bytes);
    (void)kit::describe_font(bytes);
    const kit::Result<kit::Unpacked> unpacked = kit::unpack_font(bytes);
    const kit::Result<kit::OutlineFont> outline = kit::read_outline_font(bytes);

    // Whatever the kit packs, it unpacks and verifies.
    if (outline.ok()) {
        const kit::Result<kit::Bytes> packed = kit::pack_font(outline.value());
        if (packed.ok()) {
            const kit::VerifyOutcome outcome = kit::verify_pair(bytes, packed.value());
            if (!outcome.ok) {
                fail("verify of the kit's own packing", outcome.error.message);
            }
            const kit::Result<kit::Unpacked> back = kit::unpack_font(packed.value());
            if (!back.ok()) {
                fail("unpack of the kit's own packing", back.error().message);
            }
        }
    }
    // Whatever unpacks, packs again.
    if (unpacked.ok()) {
        const kit::Result<kit::Bytes> again = kit::pack_font(unpacked.value().font);
        if (!again.ok()) {
            fail("packing an unpacked font", again.error().message);
        }
    }
    // Two files from one input: the first byte says where the second begins.
    if (size > 1) {
        const std::size_t split = 1 + data[0] * (size - 1) / 256;
        const kit::Bytes first(data + 1, data + split);
        const kit::Bytes second(data + split, data + size);
        (void)kit::verify_pair(first, second);
    }
    return 0;
}
