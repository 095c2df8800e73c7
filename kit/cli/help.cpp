// The texts of tarven-kit --help and of each command's --help. The main
// text lists every command with all its options.
#include "command_line.h"
#include "export.h"
#include "library.h"
#include "own_font.h"
#include "png.h"
#include "writers.h"

#include <cstdio>
#include <cstring>

namespace kit {
namespace {

struct CommandHelp {
    const char* name;
    const char* synopsis; // after the name; further lines indented by 6 blanks
    const char* summary;  // one line for the main text
    const char* details;  // what --help of the command adds
};

const CommandHelp COMMANDS[] = {
    {"info", "[--json] [-j|--jobs N] FILE", "what an outline or packed font holds",
     "Shows what an outline or a packed font holds, told apart by the magic.\n"
     "\n"
     "  --json                   the same as one JSON object, for scripts\n"
     "  -j, --jobs N             read the glyphs on N threads, 1..256 (default:\n"
     "                           the processors it may run on)\n"},
    {"unpack", "[-j|--jobs N] [--force] PACKED OUT", "write the outline font that PACKED holds",
     "Decodes every glyph of the packed font PACKED and writes the outline font\n"
     "OUT, glyphs back to back after the pointer table. OUT - is standard output\n"
     "(not a terminal).\n"
     "\n"
     "  -j, --jobs N             decode on N threads, 1..256 (default: the\n"
     "                           processors it may run on)\n"
     "  --force                  replace an existing OUT\n"},
    {"verify", "[-j|--jobs N] OUTLINE PACKED",
     "prove that PACKED is exactly what tarven makes of OUTLINE",
     "Proves that the packed font PACKED is byte for byte what tarven makes of\n"
     "the outline font OUTLINE, or names the first glyph and byte that differ.\n"
     "\n"
     "  -j, --jobs N             check on N threads, 1..256 (default: the\n"
     "                           processors it may run on)\n"},
    {"import",
     "SOURCE OUT [--type linear|cubic] [--grid W[xH]]\n"
     "      [--first C] [--last C] [--codepage latin1|cp437] [--force]",
     "make an outline font from another font",
     "Makes the outline font OUT from a Hershey font (JHF) or from any font\n"
     "FreeType reads.\n"
     "\n"
     "  --type linear|cubic      the font type (Hershey fonts: linear only)\n"
     "  --grid W[xH]             the grid, each side 1..256 (one number: square)\n"
     "  --first C, --last C      the codes, 32..126 by default; a code is 0..32767\n"
     "                           in decimal, 0x hex, or one character, as itself\n"
     "                           or as U+00C9, taken through the code page\n"
     "  --codepage latin1|cp437  what the codes stand for (default latin1)\n"
     "  --force                  replace an existing OUT\n"},
    {"render",
     "FILE OUT.svg|OUT.png|- [--first C] [--last C]\n"
     "      [--codepage latin1|cp437] [--text STRING]... [--spacing N]\n"
     "      [--scale N | --height PX] [--force]",
     "draw the glyphs of a font on a sheet, or lines of text in it",
     "Draws the glyphs of an outline or packed font as a sheet of labelled cells,\n"
     "or with --text as lines of text set in the font. OUT's extension tells the\n"
     "picture: .svg, or .png where the build has librsvg; OUT - is SVG on standard\n"
     "output.\n"
     "\n"
     "  --first C, --last C      the codes on the sheet, by default the whole font;\n"
     "                           a code as for import\n"
     "  --codepage latin1|cp437  what the codes stand for, as the font was imported\n"
     "                           with: the labels' characters and the codes of\n"
     "                           --text (default latin1)\n"
     "  --text STRING            a line of text (UTF-8) in place of the sheet; again\n"
     "                           for more lines. A character the font lacks is an\n"
     "                           empty box, with a warning\n"
     "  --spacing N              with --text: proportional, N grid units between the\n"
     "                           ink of two glyphs (by default monospaced by the grid)\n"
     "  --scale N                N pixels to a grid unit (a number, 0.01..1024)\n"
     "  --height PX              the grid's height, a line of text, PX pixels\n"
     "                           (by default the grid's longer side is 48 pixels)\n"
     "  --force                  replace an existing OUT\n"},
    {"export",
     "FONT OUT [--format svg|ufo|otf|ttf|woff2] [--codepage latin1|cp437|none]\n"
     "      [--family NAME] [--style NAME] [--spacing N] [--strokes outline|single|open]\n"
     "      [--pen W] [--tolerance T] [-j|--jobs N] [--force]",
     "write a font as an SVG font, UFO, OpenType, TrueType or WOFF2",
     "Writes the linear or cubic outline or packed font FONT in another format,\n"
     "told by OUT's extension (.svg, .ufo a folder, .otf, .ttf, .woff2) or by\n"
     "--format. Strokes stay open paths in SVG fonts and UFO unless widened by\n"
     "--strokes outline; cubic curves stay exact everywhere but in TrueType and\n"
     "WOFF2.\n"
     "\n"
     "  --format F               svg, ufo, otf, ttf or woff2, whatever OUT's name\n"
     "  --codepage latin1|cp437|none\n"
     "                           what the codes stand for (default latin1); none:\n"
     "                           code C is the private use character U+F0000 + C\n"
     "  --family NAME            the family name (default: FONT's name)\n"
     "  --style NAME             the style name (default Regular)\n"
     "  --spacing N              grid units between the ink of two glyphs, 0..256\n"
     "                           (default a tenth of the grid's width)\n"
     "  --strokes outline|single|open\n"
     "                           each stroke filled to the pen's width (outline, the\n"
     "                           default of OpenType, TrueType and WOFF2, for every\n"
     "                           renderer), out and back along itself (single) or an\n"
     "                           open path (open, the default of SVG and UFO), for\n"
     "                           engraving and plotting programs\n"
     "  --pen W                  with --strokes outline: the pen's width in grid units,\n"
     "                           0.01..256 (default as wide as render draws strokes)\n"
     "  --tolerance T            TrueType, WOFF2: how far in grid units a quadratic\n"
     "                           curve may stray from the cubic (default 0.1, at\n"
     "                           least 0.0625)\n"
     "  -j, --jobs N             read and draw the glyphs on N threads, 1..256\n"
     "                           (default: the processors it may run on)\n"
     "  --force                  replace an existing OUT (a .ufo folder is swapped\n"
     "                           in whole)\n"},
    {"pack", "IN... [-o|--output DIR] [-j|--jobs N] [--force]",
     "pack many outline fonts at once, byte for byte as tarven does",
     "Packs each outline font IN into a packed font named after it with .tpk,\n"
     "in DIR or beside IN, byte for byte what tarven makes of it, asking\n"
     "nothing. One line per font, in the order given; a font that fails leaves\n"
     "no file, the others still complete, and the status is 1.\n"
     "\n"
     "  -o, --output DIR         put the packed fonts in the folder DIR\n"
     "  -j, --jobs N             pack on N threads, 1..256, shared by the fonts and\n"
     "                           the glyphs in them (default: the processors it\n"
     "                           may run on)\n"
     "  --force                  replace existing packed fonts\n"},
    {"dump", "FONT [-o TEXT] [--codepage latin1|cp437] [-j|--jobs N] [--force]",
     "write an outline or packed font as text that compile makes again",
     "Writes the outline or packed font FONT as text: the header fields by name,\n"
     "then each glyph by code with its drawing commands one a line, whatever\n"
     "reads as none in hex. compile makes the same bytes of it again.\n"
     "\n"
     "  -o, --output TEXT        write the text to TEXT (default: standard output)\n"
     "  --codepage latin1|cp437  the characters shown beside the codes (default\n"
     "                           latin1)\n"
     "  -j, --jobs N             make the text on N threads, 1..256 (default: the\n"
     "                           processors it may run on)\n"
     "  --force                  replace an existing TEXT\n"},
    {"compile", "TEXT OUT [--force]", "make the font that a text of dump describes",
     "Makes the font OUT of the text TEXT, as dump writes it. A fault of the text\n"
     "is reported with its line and column, and nothing is written.\n"
     "\n"
     "  --force                  replace an existing OUT\n"},
    {"subset", "FONT OUT --codes LIST [--force]", "write an outline font with some of FONT's codes",
     "Writes the outline font OUT with the glyphs of the codes in LIST as FONT\n"
     "holds them; its code range runs from the lowest code of LIST to the\n"
     "highest, within FONT's, and the other codes in it get empty glyphs.\n"
     "\n"
     "  --codes LIST             codes and ranges, such as 65-90,97-122; a code\n"
     "                           as for import\n"
     "  --force                  replace an existing OUT\n"},
    {"merge", "A B... OUT [--prefer first|last] [--force]",
     "combine outline fonts of one type and grid by code",
     "Writes the outline font OUT over the codes of all the fonts A, B...: each\n"
     "code takes the glyph of the font that has one. Fonts of different types or\n"
     "grids are refused, and so are two different glyphs for one code unless\n"
     "--prefer chooses.\n"
     "\n"
     "  --prefer first|last      on a conflict, the glyph of the font given first\n"
     "                           or last\n"
     "  --force                  replace an existing OUT\n"},
    {"check", "[--json] FONT", "report what is wrong or odd in an outline or packed font",
     "Reports one line per finding, naming the glyph: errors are what tarven or\n"
     "tarven-kit refuses (exit status 1), warnings what they take but is odd.\n"
     "\n"
     "  --json                   the same as one JSON object, for scripts\n"},
};

const CommandHelp* find(const std::string& name) {
    for (const CommandHelp& command : COMMANDS) {
        if (name == command.name) {
            return &command;
        }
    }
    return nullptr;
}

} // namespace

void print_main_help(std::FILE* out) {
    std::fputs("Usage: tarven-kit COMMAND [ARGUMENTS]\n"
               "Inspects, unpacks and verifies outline fonts and the packed fonts that\n"
               "tarven makes of them, and packs many at once; makes outline fonts of\n"
               "other fonts and draws them.\n"
               "\n",
               out);
    for (const CommandHelp& command : COMMANDS) {
        std::fprintf(out, "  %s %s\n        %s\n", command.name, command.synopsis, command.summary);
    }
    std::fputs("\n"
               "  -h, --help     show this text; after a command, that command's help\n"
               "      --version  show the version\n"
               "\n"
               "Every command takes -h, --help and -q, --quiet (no progress display, no\n"
               "line on success). A value follows its option, or comes after = (--first=65),\n"
               "or is joined to a one-letter option (-j4); one-letter options bundle (-qj4);\n"
               "-- ends the options. A FILE or IN of - is standard input. Long work shows\n"
               "its progress on standard error when that is a terminal.\n"
               "\n"
               "Errors and warnings go to standard error, one line each, naming the file.\n"
               "A warning that many glyphs give is one line: the first, how many more and\n"
               "their first codes; --verbose, which every command takes, or standard error\n"
               "into a file gives every one.\n"
               "Exit status: 0 success, 1 failure, 2 bad usage.\n",
               out);
}

bool print_command_help(const std::string& name) {
    const CommandHelp* command = find(name);
    if (command == nullptr) {
        return false;
    }
    std::printf("Usage: tarven-kit %s %s\n%s  -q, --quiet              no progress display, no "
                "line on success\n"
                "      --verbose            every warning, not one line per kind\n"
                "  -h, --help               show this text\n",
                command->name, command->synopsis, command->details);
    if (name == "render" && !png_available()) {
        std::printf("\nThis tarven-kit was built without librsvg: it writes SVG only.\n");
    }
    if (name == "export") {
        std::string why_not;
        if (!woff2_available()) {
            std::printf("\nThis tarven-kit was built without libwoff2: it writes no WOFF2.\n");
        }
        if (!export_available(ExportFormat::OPENTYPE, StrokeForm::OUTLINE, why_not)) {
            std::printf("\nThis tarven-kit was built without Clipper: it widens no strokes "
                        "(--strokes outline).\n");
        }
    }
    if (name == "import") {
        if (!woff2_import_available()) {
            std::printf("\nThis tarven-kit was built without libwoff2: it reads no WOFF2 "
                        "exports.\n");
        }
        if (!ufo_import_available()) {
            std::printf("\nThis tarven-kit was built without libxml2: it reads no UFO folders.\n");
        }
    }
    return true;
}

} // namespace kit
