/*
 * Holds the table of the commands with their help texts and options, and derives from each
 * option's head its names, the kind of its value, its choices and its help lines. The head is
 * therefore more than text: its words that begin with a dash are the names, and another word is
 * the value. words_of splits the head, value_of and option_names pick from its words, value_kind
 * builds on value_of, and option_choices on value_kind. Both tables are built at their first use
 * and not changed afterwards, so references and pointers into them hold until the program ends.
 */
#include "options.h"

#include <algorithm>
#include <cstddef>

namespace kit {

namespace {

// Where the text of an option begins on its line.
constexpr std::size_t TEXT_COLUMN = 27;

// The words of `head` ("-j," "--jobs" "N"), split at blanks.
std::vector<std::string> words_of(const std::string& head) {
    // Blanks are the sole separators: commas stay on their words, and it is left to the callers to
    // deal with them.
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < head.size()) {
        // find gives npos when no blank is left; the minimum turns that into the end of the head,
        // so the last word needs no case of its own.
        const std::size_t end = std::min(head.find(' ', at), head.size());
        // Leading or doubled blanks give empty pieces, which are dropped. The head "    --verbose"
        // thus yields one word, and callers may look at a word's first character without a test.
        if (end > at) {
            words.push_back(head.substr(at, end - at));
        }
        // Steps over the blank. After the last word this is one past the size, which ends the
        // loop.
        at = end + 1;
    }
    return words;
}

// The value of the head ("N", "latin1|cp437"), "" for a flag.
std::string value_of(const OptionEntry& option) {
    // The last word without a dash wins. In "--first C, --last C" the word "C," is taken first and
    // then replaced by "C", so the comma does not end up in the value.
    std::string value;
    for (const std::string& word : words_of(option.head)) {
        if (word[0] != '-') {
            value = word;
        }
    }
    return value;
}

} // namespace

// The order here is the order of the main help. A command also needs its entry in main's own
// table, which is what runs it; this one supplies the help. Texts keep to a form that the printing
// relies on: a description ends with a line break, an option's text does not, and the further
// lines of a synopsis bring their own six blanks. Changing an option's head changes what
// value_kind and option_names make of it.
const std::vector<CommandEntry>& command_table() {
    static const std::vector<CommandEntry> COMMANDS = {
        {"info",
         "[--json] [-j|--jobs N] FILE",
         "what an outline or packed font holds",
         "Shows what an outline or a packed font holds, told apart by the magic.\n",
         {
             {"--json", "the same as one JSON object, for scripts"},
             {"-j, --jobs N", "read the glyphs on N threads, 1..256 (default:\n"
                              "the processors it may run on)"},
         }},
        {"unpack",
         "[-j|--jobs N] [--force] PACKED OUT",
         "write the outline font that PACKED holds",
         "Decodes every glyph of the packed font PACKED and writes the outline font\n"
         "OUT, glyphs back to back after the pointer table. OUT - is standard output\n"
         "(not a terminal).\n",
         {
             {"-j, --jobs N", "decode on N threads, 1..256 (default: the\n"
                              "processors it may run on)"},
             {"--force", "replace an existing OUT"},
         }},
        {"verify",
         "[-j|--jobs N] OUTLINE PACKED",
         "prove that PACKED is exactly what tarven makes of OUTLINE",
         "Proves that the packed font PACKED is byte for byte what tarven makes of\n"
         "the outline font OUTLINE, or names the first glyph and byte that differ.\n",
         {
             {"-j, --jobs N", "check on N threads, 1..256 (default: the\n"
                              "processors it may run on)"},
         }},
        {"import",
         "SOURCE OUT [--type linear|cubic] [--grid W[xH]]\n"
         "      [--first C] [--last C] [--codepage latin1|cp437] [--force]",
         "make an outline font from another font",
         "Makes the outline font OUT from a Hershey font (JHF) or from any font\n"
         "FreeType reads.\n",
         {
             {"--type linear|cubic", "the font type (Hershey fonts: linear only)"},
             {"--grid W[xH]", "the grid, each side 1..256 (one number: square)"},
             {"--first C, --last C", "the codes, 32..126 by default; a code is 0..32767\n"
                                     "in decimal, 0x hex, or one character, as itself\n"
                                     "or as U+00C9, taken through the code page"},
             {"--codepage latin1|cp437", "what the codes stand for (default latin1)"},
             {"--force", "replace an existing OUT"},
         }},
        {"render",
         "FILE OUT.svg|OUT.png|- [--first C] [--last C]\n"
         "      [--codepage latin1|cp437] [--text STRING]... [--spacing N]\n"
         "      [--scale N | --height PX] [--force]",
         "draw the glyphs of a font on a sheet, or lines of text in it",
         "Draws the glyphs of an outline or packed font as a sheet of labelled cells,\n"
         "or with --text as lines of text set in the font. OUT's extension tells the\n"
         "picture: .svg, or .png where the build has librsvg; OUT - is SVG on standard\n"
         "output.\n",
         {
             {"--first C, --last C", "the codes on the sheet, by default the whole font;\n"
                                     "a code as for import"},
             {"--codepage latin1|cp437", "what the codes stand for, as the font was imported\n"
                                         "with: the labels' characters and the codes of\n"
                                         "--text (default latin1)"},
             {"--text STRING", "a line of text (UTF-8) in place of the sheet; again\n"
                               "for more lines. A character the font lacks is an\n"
                               "empty box, with a warning"},
             {"--spacing N", "with --text: proportional, N grid units between the\n"
                             "ink of two glyphs (by default monospaced by the grid)"},
             {"--scale N", "N pixels to a grid unit (a number, 0.01..1024)"},
             {"--height PX", "the grid's height, a line of text, PX pixels\n"
                             "(by default the grid's longer side is 48 pixels)"},
             {"--force", "replace an existing OUT"},
         }},
        {"export",
         "FONT OUT [--format svg|ufo|otf|ttf|woff2] [--codepage latin1|cp437|none]\n"
         "      [--family NAME] [--style NAME] [--spacing N] [--strokes outline|single|open]\n"
         "      [--pen W] [--tolerance T] [-j|--jobs N] [--force]",
         "write a font as an SVG font, UFO, OpenType, TrueType or WOFF2",
         "Writes the linear or cubic outline or packed font FONT in another format,\n"
         "told by OUT's extension (.svg, .ufo a folder, .otf, .ttf, .woff2) or by\n"
         "--format. Strokes stay open paths in SVG fonts and UFO unless widened by\n"
         "--strokes outline; cubic curves stay exact everywhere but in TrueType and\n"
         "WOFF2.\n",
         {
             {"--format F", "svg, ufo, otf, ttf or woff2, whatever OUT's name", ValueKind::FREE,
              "svg|ufo|otf|ttf|woff2"},
             {"--codepage latin1|cp437|none", "what the codes stand for (default latin1); none:\n"
                                              "code C is the private use character U+F0000 + C"},
             {"--family NAME", "the family name (default: FONT's name)"},
             {"--style NAME", "the style name (default Regular)"},
             {"--spacing N", "grid units between the ink of two glyphs, 0..256\n"
                             "(default a tenth of the grid's width)"},
             {"--strokes outline|single|open",
              "each stroke filled to the pen's width (outline, the\n"
              "default of OpenType, TrueType and WOFF2, for every\n"
              "renderer), out and back along itself (single) or an\n"
              "open path (open, the default of SVG and UFO), for\n"
              "engraving and plotting programs"},
             {"--pen W", "with --strokes outline: the pen's width in grid units,\n"
                         "0.01..256 (default as wide as render draws strokes)"},
             {"--tolerance T", "TrueType, WOFF2: how far in grid units a quadratic\n"
                               "curve may stray from the cubic (default 0.1, at\n"
                               "least 0.0625)"},
             {"-j, --jobs N", "read and draw the glyphs on N threads, 1..256\n"
                              "(default: the processors it may run on)"},
             {"--force", "replace an existing OUT (a .ufo folder is swapped\n"
                         "in whole)"},
         }},
        {"pack",
         "IN... [-o|--output DIR] [-j|--jobs N] [--force]",
         "pack many outline fonts at once, byte for byte as tarven does",
         "Packs each outline font IN into a packed font named after it with .tpk,\n"
         "in DIR or beside IN, byte for byte what tarven makes of it, asking\n"
         "nothing. One line per font, in the order given; a font that fails leaves\n"
         "no file, the others still complete, and the status is 1.\n",
         {
             {"-o, --output DIR", "put the packed fonts in the folder DIR", ValueKind::FOLDER},
             {"-j, --jobs N", "pack on N threads, 1..256, shared by the fonts and\n"
                              "the glyphs in them (default: the processors it\n"
                              "may run on)"},
             {"--force", "replace existing packed fonts"},
         }},
        {"dump",
         "FONT [-o|--output TEXT] [--codepage latin1|cp437] [-j|--jobs N] [--force]",
         "write an outline or packed font as text that compile makes again",
         "Writes the outline or packed font FONT as text: the header fields by name,\n"
         "then each glyph by code with its drawing commands one a line, whatever\n"
         "reads as none in hex. compile makes the same bytes of it again.\n",
         {
             {"-o, --output TEXT", "write the text to TEXT (default: standard output)",
              ValueKind::FILE},
             {"--codepage latin1|cp437", "the characters shown beside the codes (default\n"
                                         "latin1)"},
             {"-j, --jobs N", "make the text on N threads, 1..256 (default: the\n"
                              "processors it may run on)"},
             {"--force", "replace an existing TEXT"},
         }},
        {"compile",
         "TEXT OUT [--force]",
         "make the font that a text of dump describes",
         "Makes the font OUT of the text TEXT, as dump writes it. A fault of the text\n"
         "is reported with its line and column, and nothing is written.\n",
         {
             {"--force", "replace an existing OUT"},
         }},
        {"subset",
         "FONT OUT --codes LIST [--force]",
         "write an outline font with some of FONT's codes",
         "Writes the outline font OUT with the glyphs of the codes in LIST as FONT\n"
         "holds them; its code range runs from the lowest code of LIST to the\n"
         "highest, within FONT's, and the other codes in it get empty glyphs.\n",
         {
             {"--codes LIST", "codes and ranges, such as 65-90,97-122; a code\n"
                              "as for import"},
             {"--force", "replace an existing OUT"},
         }},
        {"merge",
         "A B... OUT [--prefer first|last] [--force]",
         "combine outline fonts of one type and grid by code",
         "Writes the outline font OUT over the codes of all the fonts A, B...: each\n"
         "code takes the glyph of the font that has one. Fonts of different types or\n"
         "grids are refused, and so are two different glyphs for one code unless\n"
         "--prefer chooses.\n",
         {
             {"--prefer first|last", "on a conflict, the glyph of the font given first\n"
                                     "or last"},
             {"--force", "replace an existing OUT"},
         }},
        {"check",
         "[--json] FONT",
         "report what is wrong or odd in an outline or packed font",
         "Reports one line per finding, naming the glyph: errors are what tarven or\n"
         "tarven-kit refuses (exit status 1), warnings what they take but is odd.\n",
         {
             {"--json", "the same as one JSON object, for scripts"},
         }},
    };
    return COMMANDS;
}

// Options that print_command_help adds after each command's own. The four blanks before --verbose
// take the place of "-q, ", and words_of drops them again when the names are read.
const std::vector<OptionEntry>& shared_options() {
    // "--verbose" in the column of the long names.
    static const std::vector<OptionEntry> OPTIONS = {
        {"-q, --quiet", "no progress display, no line on success"},
        {"    --verbose", "every warning, not one line per kind"},
        {"-h, --help", "show this text"},
    };
    return OPTIONS;
}

// Compares the whole name, with case, so neither "Info" nor "inf" finds "info". The pointer leads
// into the static table and is not the caller's to free; null means there is no such command.
const CommandEntry* find_command(const std::string& name) {
    for (const CommandEntry& command : command_table()) {
        if (name == command.name) {
            return &command;
        }
    }
    return nullptr;
}

// Gives the names in the order of the head, dashes included: "-j, --jobs N" becomes "-j" and
// "--jobs". A head may also hold two options, as "--first C, --last C" does, and both names are
// returned.
std::vector<std::string> option_names(const OptionEntry& option) {
    std::vector<std::string> names;
    // Taken by value because the comma is cut off the word below.
    for (std::string word : words_of(option.head)) {
        if (word[0] == '-') {
            // The comma belongs to the way the head is written, not to the name; left on, "-j,"
            // would not match what a user types.
            if (word.back() == ',') {
                word.pop_back();
            }
            names.push_back(word);
        }
    }
    return names;
}

// Tells what kind of value the option takes. The head decides first whether there is one at all,
// then a free value with listed choices becomes a choice, and otherwise the kind declared in the
// table stands, such as FOLDER for the --output of pack.
ValueKind value_kind(const OptionEntry& option) {
    const std::string value = value_of(option);
    // A flag such as --json has no value word, and that outweighs whatever kind its entry
    // declares.
    if (value.empty()) {
        return ValueKind::NONE;
    }
    // Choices come from the entry's own list or from a bar in the head. "--codepage latin1|cp437"
    // shows them in the head, while "--format F" has no bar there and depends on its separate
    // list. A value declared as a file or folder is not turned into a choice, even with a bar.
    if (option.value == ValueKind::FREE &&
        (option.choices != nullptr || value.find('|') != std::string::npos)) {
        return ValueKind::CHOICE;
    }
    return option.value;
}

// Empty for an option that value_kind does not call a choice, so callers need not test the kind
// first.
std::vector<std::string> option_choices(const OptionEntry& option) {
    std::vector<std::string> choices;
    if (value_kind(option) != ValueKind::CHOICE) {
        return choices;
    }
    // The entry's own list goes before the head's word, since for "--format F" the head would give
    // just "F".
    const std::string list = option.choices != nullptr ? option.choices : value_of(option);
    std::size_t at = 0;
    // The comparison includes the size itself, so a list ending in a bar would give an empty last
    // choice; empty pieces are kept here, unlike in words_of. For "latin1|cp437", 12 characters
    // long, the pieces start at 0 and 7, and the next start, 13, ends the loop.
    while (at <= list.size()) {
        const std::size_t end = std::min(list.find('|', at), list.size());
        choices.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    return choices;
}

// Sets the head on the left and the text from TEXT_COLUMN on, and ends with a line break, so that
// entries can be joined as they are.
std::string option_help(const OptionEntry& option) {
    std::string lines = "  " + std::string(option.head);
    const std::string indent(TEXT_COLUMN, ' ');
    // Two blanks at least between the head and the text.
    if (lines.size() + 2 <= TEXT_COLUMN) {
        // With two blanks before the head and two after it, a head of up to 23 characters fits:
        // "--codepage latin1|cp437" has exactly 23 and its text follows on the same line.
        lines.resize(TEXT_COLUMN, ' ');
    } else {
        // A longer head, such as "--codepage latin1|cp437|none" with 28 characters, keeps its line
        // to itself and the text starts on the next one, in the same column.
        lines += "\n" + indent;
    }
    // Copied character by character so that each line break inside the text is followed by the
    // indent. The texts in the table can then be broken by hand without knowing the column.
    for (const char* c = option.text; *c != '\0'; ++c) {
        lines += *c;
        if (*c == '\n') {
            lines += indent;
        }
    }
    // This line break is the entry's last, which is why the texts in the table do not end with
    // one; the indent would otherwise be left on a line of its own.
    return lines + "\n";
}

} // namespace kit
