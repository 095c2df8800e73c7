// The packer's one door to the operating system: the outline font opened by
// name, what stands under the output name and how the packed font takes its
// place, 64-bit positioning, the interrupt guard and the console. Nothing
// else of the packer calls the system; one file implements this header for
// each system (platform_posix.cpp, platform_windows.cpp) and the build
// picks it.
//
// Names are UTF-8. Streams are the standard library's, in binary mode.
// Like the modules that use it, the layer is procedural: at most one packed
// font is being written per process, and nothing here is re-entrant.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace tarven::platform {

// ---- The process ----------------------------------------------------------

// The first call of a run. Where the system gives the arguments in another
// encoding, replaces `argv` by their UTF-8 form, which lives as long as the
// process; where the standard streams have a text mode, puts them in binary
// mode, and makes standard output fully buffered even on a console.
void start_process(int& argc, char**& argv);

// ---- Files by name --------------------------------------------------------

// Opens an existing file for reading in binary mode. nullptr when it cannot
// be opened, or is a folder.
std::FILE* open_input(const std::string& name);

// True when anything stands under `name`, a link that leads nowhere
// included.
bool name_exists(const std::string& name);

// Positions `stream` at `offset` bytes from its start, with pending output
// written first. False when it cannot be positioned.
bool seek(std::FILE* stream, std::uint64_t offset);

// ---- The packed font ------------------------------------------------------
//
// The calls come in this order: prepare_output, create_output, then
// finish_output once every byte is written, or discard_output at any point.
// How the packed font is written depends on what stands under the output
// name when it is prepared:
//
// - Replacing, for a regular file or nothing: the end of a chain of links is
//   followed, the links stay as they are, and their final target is the name
//   replaced. The packed font goes to a new file in that name's folder,
//   without a name of its own wherever the file system allows, and takes the
//   name only in finish_output. Until then nothing under the name changes,
//   whether the run fails, is interrupted or is killed. Other hard links of
//   a replaced file keep its old content.
// - In place, for a device or an open file reached through a link (as
//   /dev/stdout is): written directly, without a new file.

// Decides how `name` is to be written. False, with nothing touched, when it
// cannot take a packed font: an empty name, a folder, a pipe, FIFO or
// socket, a chain of links without end, a name too long for its folder, or
// a folder that does not exist.
bool prepare_output(const std::string& name);

// Creates the packed font's file for the prepared name and opens it for
// reading and writing, in binary mode. Replacing a regular file, the new
// file gets its mode and, where the run may set them, its owner and group;
// a new name gets the mode of any new file. From here on a catchable signal
// that ends the process leaves no file behind, and a file size limit makes
// writes fail instead of ending the process. nullptr when the file cannot be
// created, or a device cannot be positioned.
std::FILE* create_output();

enum class Finish {
    DONE,        // the packed font stands under the output name, durably
    FAILED,      // nothing under the output name has changed (in place: the
                 // device holds what was written); no new file is left
    NOT_DURABLE, // the packed font stands under the output name, but its
                 // folder could not be synced: a power loss may undo that
};

// Makes the packed font durable, closes `stream` (from create_output, all
// bytes written) and, replacing, puts the new file in the name's place and
// syncs the folder. `stream` is closed in every case.
Finish finish_output(std::FILE* stream);

// Has the system start writing what `stream` has written so far back to its
// disk, without waiting for it, so that finish_output has less to wait for.
// Nothing where the system has no such request; never fails the run.
void start_write_back(std::FILE* stream);

// Closes `stream` unless it is nullptr, and removes an unfinished packed
// font. For failures before finish_output; harmless when there is nothing
// to discard.
void discard_output(std::FILE* stream);

// ---- Console --------------------------------------------------------------

// Reads one line from standard input without its newline. False at end of
// input before any character.
bool read_line(std::string& line);

// Reads one key without echo and returns its code (0..255), or -1 at end of
// input. On a terminal, the terminal reads this one key without echo or line
// editing and is put back afterwards: also when a signal ends the process
// meanwhile, and while it is suspended (Ctrl-Z) until it is continued. A key
// that sends an escape sequence returns 0x1B once, with the rest of the
// sequence consumed. On a Windows console, where nothing is echoed and no
// mode changes, a function or cursor key returns 0 and then, at the next
// call, its scan code. When standard input is no terminal or console, a key
// is its next byte.
int read_key();

} // namespace tarven::platform
