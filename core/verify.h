// Proof that a packed font holds exactly what an outline font holds, and is
// byte for byte what the packer makes of it.
#pragma once

#include "font.h"
#include "source.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarven {
namespace core {

struct VerifySummary {
    tarven::FontType type = tarven::LINEAR_OUTLINE;
    std::size_t glyph_count = 0;
    std::size_t packed_size = 0;
    std::size_t coding_table_entries = 0; // N
    std::uint32_t checksum_low24 = 0;
};

// Which file a failure is laid to.
enum class Culprit { OUTLINE, PACKED, PAIR };

struct VerifyOutcome {
    bool ok = false;
    VerifySummary summary;
    Culprit culprit = Culprit::PAIR;
    Error error{ErrorKind::MISMATCH, ""};
    // Lines about the outline font that the packer takes all the same.
    std::vector<std::string> warnings;
};

// In this order: both files read and their tables consistent; the headers
// equal apart from the magic; every packed glyph decodes to exactly the
// packed-stream form of its outline glyph with fewer than 8 leftover bits,
// all 0; checksum_low24 equal to the sum of the outline glyphs' bytes; the
// packed file byte for byte what the packer makes of the outline font. The
// first failure names the glyph and byte (or the filler bits) concerned.
// Both files are read glyph by glyph, the outline font twice, as the packer
// reads it. `progress`, if given, is told of each glyph of each pass.
// Pieces of the glyphs are checked on up to `threads` threads (pieces.h),
// with the same outcome for any number.
VerifyOutcome verify_pair(Source& outline_file, Source& packed_file,
                          const ProgressCall& progress = {}, unsigned threads = 1);
VerifyOutcome verify_pair(const Bytes& outline_file, const Bytes& packed_file);

} // namespace core
} // namespace tarven
