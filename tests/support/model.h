// A plain, independent reimplementation of what a whole run of the packer
// produces: the packed font and the complete console transcript. Written for
// clarity, not speed, from the layout of the two files, so that whole runs of
// the real program can be compared with it byte for byte. It handles
// well-formed fonts only and throws std::invalid_argument on anything else.
#pragma once

#include "font_builder.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace model {

using Counts = std::array<std::uint32_t, 256>;
using TableEntry = std::array<std::uint8_t, 4>;
using Codes = std::array<std::string, 256>; // "0"/"1" per code bit, empty = no code

// The progress line is cleared with this.
const std::string ERASE = "\r" + std::string(79, ' ') + "\r";

// A character code on the progress line: "%4d" and four backspaces.
std::string code_text(int code);

// The packed-stream form of one glyph.
Bytes packed_stream(tarven::FontType type, int width, int height, const Bytes& glyph,
                    int glyph_index);

// The glyph bytes of a CUBIC_OUTLINE_NEW font whose packed-stream form is
// `stream`: the byte scramble run backwards.
Bytes unscramble(const Bytes& stream, int glyph_index);

// The coding table of the byte counts: the exact sort and insertion order.
std::vector<TableEntry> code_tree(const Counts& counts, std::uint32_t raw_checksum);

// Every leaf's code, read off the coding table: 0 to the left, 1 to the right.
Codes codes_of(const std::vector<TableEntry>& table);

// Bits "0"/"1" into bytes, most significant first, the last byte filled with 0.
Bytes bits_to_bytes(const std::string& bits);

struct Run {
    Bytes packed;           // the complete packed font
    std::string transcript; // the complete standard output of a successful run
    std::string summary;    // the three summary lines, leading newline included
    std::uint64_t original_length = 0;
    std::uint64_t packed_length = 0;
    long long reduction = 0;
};

// A successful run of the packer on `font`, named as on the command line.
// With `replace` the output existed and the question was answered Y.
Run pack(const Bytes& font, const std::string& input_name, const std::string& output_name,
         bool replace = false);

// The summary lines of a run, with the replace question before them when the
// output existed.
std::string summary_text(tarven::FontType type, const std::string& input_name,
                         const std::string& output_name, bool replace);

// A run's text from the start of phase 1 up to and including the code of
// glyph `glyph_count` - 1 of phase 1, for runs that fail at that glyph.
std::string phase1_up_to(int first_code, int glyph_count);

// A failure report as it follows the progress text.
std::string report(const std::string& message, const std::string& module_name, int line);

} // namespace model
