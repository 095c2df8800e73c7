// Shared declarations of the packer: the two file layouts, the run state that
// the glyph transforms read, and the routines of both modules.
//
//   TARVEN  (tarven.cpp)  entry, set-up, both phases, file formats, glyph
//                         transforms, failure reporting
//   HUFFMAN (huffman.cpp) code tree, code records
//
// The modules are procedural and not re-entrant: one run per process.
#pragma once

#include "format.h"

#include <cstdint>
#include <cstdio>

namespace tarven {

// ---- Process-wide state shared by the modules -----------------------------

// The packed font being written, or nullptr: the stream of a platform::Output
// (platform.h); whoever closes it sets it to nullptr at once.
extern std::FILE* output_file;

// Read by transform_glyph; set from the input's header before phase 1.
extern FontType font_type;
extern std::int16_t width;
extern std::int16_t height;

// ---- TARVEN ---------------------------------------------------------------

// The whole run: set-up, phase 1, phase 2 and the pointer update. Returns the
// exit status of a successful run; failures end the process in
// stop_with_error.
int run(int argc, char** argv);

// Closes whatever file is open, removes an unfinished packed font, prints
// "\n<message>\n\nFile="<module>", Line=<line>\n" and exits with status 1.
[[noreturn]] void stop_with_error(const char* message, const char* module_name, int line);

// Carriage return, 79 blanks, carriage return.
void erase_progress_line();

// Converts one glyph of `length` bytes (0..16384) at `raw` into its
// packed-stream form at `out` (room for 16384 bytes) and returns the form's
// length. Reads nothing past `length`, keeps no state between calls: the same
// glyph gives the same bytes in both phases.
std::int16_t transform_glyph(std::int16_t length, const std::uint8_t* raw, std::uint8_t* out,
                             std::int16_t glyph_index);

// ---- HUFFMAN --------------------------------------------------------------

// Builds the code tree of the 256 byte counts into coding_table and returns
// N (2..256), the number of entries written. The counts are left unchanged,
// entries N..255 untouched.
std::int16_t build_code_tree(CodingTableEntry* coding_table, const std::uint32_t* byte_counts,
                             std::uint32_t raw_checksum);

// Walks the subtree of `node` at `depth` and gives every leaf its code
// record. The outside call is (table, records, 1, 0); it empties all 256
// references first.
void assign_codes(const CodingTableEntry* coding_table, CodeRecord** code_records,
                  std::uint8_t node, std::uint16_t depth);

} // namespace tarven
