// What the standard library lacks for the console: one line of any length,
// and one key without echo.
#pragma once

#include <string>

namespace tarven {

// Reads one line from standard input without its newline. Returns false at
// end of input before any character.
bool read_line(std::string& line);

// Reads one key without echo and returns its code (0..255), or -1 at end of
// input. On a terminal the terminal is switched to non-canonical, no-echo
// input for this one key and restored afterwards, also when a catchable
// signal ends the process meanwhile; a key that sends an escape sequence
// returns 0x1B once, with the rest of the sequence consumed. When standard
// input is no terminal, a key is its next byte.
int read_key();

} // namespace tarven
