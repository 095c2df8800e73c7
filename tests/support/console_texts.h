// The packer's console texts, as a test expects to see them: prompts, the
// replace question, the summary, the progress of both phases and failure
// reports.
#pragma once

#include "font_builder.h"

#include <cstdio>
#include <string>

namespace console_texts {

// The progress line is cleared with this.
inline const std::string ERASE = "\r" + std::string(79, ' ') + "\r";
inline const std::string PROMPTS = "\nInput  font name ? Output font name ? ";
inline const std::string OUTPUT_PROMPT = "Output font name ? ";
inline const char* const LINEAR_TEXT = "outline using linear functions";
inline const char* const CUBIC_TEXT = "outline using cubic Bezier polynomials";
inline const char* const NEW_TEXT = "outline using cubic Bezier polynomials (new format)";

inline std::string report(const std::string& message, int line) {
    return "\n" + message + "\n\nFile=\"TARVEN\", Line=" + std::to_string(line) + "\n";
}

inline std::string question(const std::string& output) {
    return "\nFile \"" + output + "\" exists. Replace it (Y/N) ? ";
}

inline std::string summary(const std::string& input, const std::string& output,
                           const char* type_text) {
    return "\nInput  font name:\t" + input + "\nOutput font name:\t" + output + "\nFont type:\t\t" +
           type_text + "\n";
}

// A character code on the progress line, counted up in place.
inline std::string code(int c) {
    char text[16];
    std::snprintf(text, sizeof text, "%4d\b\b\b\b", c);
    return text;
}

inline const std::string PHASE_1_START =
    "\nPhase 1 - Statistics\n   Reading table of pointers..." + ERASE + "   Reading char  no. ";

// Phase 1 after its last glyph, and phase 2, of a font whose glyphs show
// `codes` and whose size report reads `report_lines`.
inline std::string rest_of_run(const std::string& codes, const std::string& report_lines,
                               const std::string& output) {
    return codes + ERASE + "\n" + report_lines + "Phase 2 - Packing\n" +
           "   Writing table of pointers..." + ERASE + "   Writing table of pointers..." + ERASE +
           "   Writing Huffman coding table..." + ERASE + "   Writing char no. " + codes + ERASE +
           "   Updating table of pointers..." + ERASE + "\nFile \"" + output +
           "\" successfully generated\n";
}

// Two LINEAR_OUTLINE glyphs, codes 65 and 66, each the terminator alone:
// 28 bytes; four 0 bytes of one 1-bit code give 25 packed bytes, 89 %.
inline Bytes tiny_font() {
    FontLayout layout;
    layout.glyphs = {{0x00, 0x00}, {0x00, 0x00}};
    return build_font(layout);
}

// Everything after the summary in a whole run on tiny_font().
inline std::string tiny_run(const std::string& output) {
    return PHASE_1_START + rest_of_run(code(65) + code(66),
                                       "    Original length = 28\n"
                                       "      Packed length = 25\n"
                                       "   Reduction factor = 11%\n\n",
                                       output);
}

} // namespace console_texts
