// The one door of both programs, tarven and tarven-kit, to the operating
// system: files opened for reading, outputs that take their name's place only
// once they are complete, the interrupt guard that removes what is
// unfinished, folders and names, and the console. posix.cpp and windows.cpp
// implement it for each system, input.cpp holds what is the same on both; the
// library needs nothing but the C++ standard library and the system.
//
// Names are UTF-8; streams are the standard library's, in binary mode. Every
// Output has its own state, and any number of them may be in flight at once,
// on any threads. Only guard_interrupts, fail_writes_past_file_size_limit
// and read_key change what signals do: a program calls them, a library that
// writes through Output never needs to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#ifndef _WIN32
#include <sys/types.h>

// Offsets past 2 GiB on every target: whatever includes this header without
// them (_FILE_OFFSET_BITS=64 on a 32-bit system) does not compile.
static_assert(sizeof(off_t) == 8, "build with _FILE_OFFSET_BITS=64");
#endif

namespace tarven::platform {

// ---- The process ------------------------------------------------------------

// The first call of a program. Where the system gives the arguments in
// another encoding, replaces `argv` by their UTF-8 form, which lives as long
// as the process; where the standard streams have a text mode, puts them in
// binary mode.
void start_process(int& argc, char**& argv);

// For a program whose progress shows on standard output: on Windows, standard
// output is fully buffered even on a console (the program flushes where text
// must show) and a console shows it as UTF-8, its code page put back at the
// end. Nothing elsewhere.
void prepare_console_output();

// From here on, a signal that ends the process (on Windows Ctrl-C, Ctrl-Break
// and closing the console) first removes the temporary file of every Output
// in flight, on whatever thread, and then ends the process as it would have
// ended anyway. An Output's temporary file is either removed or has taken its
// name, never left. Idempotent; signals the caller ignores stay ignored.
void guard_interrupts();

// From here on a write past the file size limit (ulimit -f) fails with "File
// too large" instead of ending the process without a word. POSIX only.
void fail_writes_past_file_size_limit();

// The processors this process may run on (its affinity), at least 1.
unsigned available_processors();

// ---- Names and folders ------------------------------------------------------

// "fonts/" of "fonts/a.tfn" ("" without a folder), and "a.tfn", by the
// system's separators (on Windows also "C:" of "C:a.tfn").
std::string folder_of(const std::string& name);
std::string base_name(const std::string& name);

// True when anything stands under `name`, a link that leads nowhere
// included.
bool name_exists(const std::string& name);

// Creates the folder `name` and every missing folder above it, as mkdir -p.
// False with one line in `failure` when it does not stand as a folder
// afterwards.
bool make_folders(const std::string& name, std::string& failure);

// ---- Reading ----------------------------------------------------------------

// Opens an existing file for reading in binary mode. nullptr when it cannot
// be opened, or is a folder.
std::FILE* open_input(const std::string& name);

// Positions `stream` at `offset` bytes from its start, with pending output
// written first. False when it cannot be positioned.
bool seek(std::FILE* stream, std::uint64_t offset);

// True when `stream` is open on a regular file, which read_at reads at any
// offset.
bool is_regular_file(std::FILE* stream);

// Reads up to `count` bytes from `offset` on into `out` without using the
// stream's position or buffer; any number of threads may read one stream so
// at once. Returns the number of bytes read: fewer than `count` only where
// the file ends, or on an error. May move the position that the stream's own
// reads use on some systems: position it before reading through it again.
std::size_t read_at(std::FILE* stream, std::uint64_t offset, std::uint8_t* out, std::size_t count);

// Bytes of a regular file mapped into memory for reading, which any number
// of threads may read at once. A file cut short while it is mapped makes
// the bytes past its new end unreadable: read_guarded tells where instead
// of ending the process, and file_length tells how long the file is now.
class MappedInput {
  public:
    // Maps `length` bytes of `stream` from `offset` on, as far as the file
    // reaches now. nullptr where it cannot be mapped (no regular file, no
    // mappings on this system, too large for the address space).
    static std::unique_ptr<MappedInput> map(std::FILE* stream, std::uint64_t offset,
                                            std::uint64_t length);
    virtual ~MappedInput() = default;
    // The byte at `offset` of the file is bytes()[0]; length() bytes are
    // mapped.
    virtual const std::uint8_t* bytes() const = 0;
    virtual std::uint64_t length() const = 0;
    // Runs `read`, which reads mapped bytes, on the calling thread. Where it
    // meets a byte that the file no longer holds, `read` is cut off there
    // and false comes back with `cut_at` the place of that byte, counted
    // from bytes(). `read` must hold nothing that needs its destructor run
    // when it is cut off.
    virtual bool read_guarded(const std::function<void()>& read, std::uint64_t& cut_at) const = 0;
    // The file's length now.
    virtual std::uint64_t file_length() const = 0;
};

// A file opened for reading by offset. A regular file is read at any offset,
// through a window read ahead, since fonts are read front to back in small
// pieces. Anything else (a pipe, a device) is read from its start on, as far
// as asked, and what was read is kept for reading again, up to a limit.
class RawInput;

class Input {
  public:
    // Opens `name`; `limit` bounds what is kept of anything but a regular
    // file. nullptr with one line in `failure` ("cannot open: ...") when it
    // cannot be opened or is a folder.
    static std::unique_ptr<Input> open(const std::string& name, std::uint64_t limit,
                                       std::string& failure);
    // The same for the process's standard input.
    static std::unique_ptr<Input> standard_input(std::uint64_t limit, std::string& failure);
    virtual ~Input() = default;
    // A regular file, whose length is known without reading it.
    virtual bool regular() const = 0;
    // The number of bytes; for anything but a regular file this reads it to
    // its end. False, with the reason in failure(), when it cannot be told
    // (an error, or more than the limit).
    virtual bool length(std::uint64_t& bytes) = 0;
    // Copies `count` bytes from `offset` on into `out`; false, with the
    // reason in failure(), when they cannot all be read.
    virtual bool read(std::uint64_t offset, std::uint8_t* out, std::size_t count) = 0;
    // One line: why the last call that returned false failed.
    virtual std::string failure() const = 0;
    // Another reader of the same regular file, for another thread: readers
    // of one file may read at once, each on one thread at a time. nullptr
    // for anything but a regular file.
    virtual std::unique_ptr<Input> another() { return nullptr; }

  private:
    static std::unique_ptr<Input> of_raw(std::unique_ptr<RawInput> raw, bool regular,
                                         std::uint64_t size, std::uint64_t limit);
};

// ---- Writing ----------------------------------------------------------------

// Why a name cannot take an output.
enum class Refusal {
    NONE,
    NO_NAME,            // the name is empty
    EXISTS,             // something stands there, and it is to be kept
    FOLDER,             // a folder
    NOT_A_FILE,         // a FIFO, pipe or socket: nothing that can be positioned
    LINK_LOOP,          // a chain of links without end
    UNSAFE_LINK,        // a link that the system would not follow for this user
    UNSAFE_FOLDER_LINK, // the same among the folders of the name
    MISSING_FOLDER,     // its folder does not exist
    NAME_TOO_LONG,      // too long for its folder
    CANNOT_LOOK,        // the name cannot be looked at (no permission, ...)
    OTHER_FOLDER,       // OutputFolder: a folder without its marker file, which is kept
    NOT_A_FOLDER,       // OutputFolder: a file, FIFO, socket or device, which is kept
    DANGLING_LINK,      // OutputFolder: a link to a name that does not exist
};

// One line for a refusal, without the name: "is a folder".
std::string describe(Refusal refusal);

enum class Finish {
    DONE,        // the output stands under its name, durably
    FAILED,      // nothing under the name has changed (in place: the device
                 // holds what was written); no new file is left
    EXISTS,      // Existing::KEEP, and a file appeared under the name meanwhile
    NOT_DURABLE, // the output stands under its name, but its folder could not
                 // be synced: a power loss may undo that
};

// What becomes of a file that already stands under the name.
enum class Existing { REPLACE, KEEP };

// One output file, written as a whole or not at all. The calls come in this
// order: prepare, create, then finish once every byte is written, or discard
// at any point (the destructor discards what is unfinished). How the output
// is written depends on what stands under the name when it is prepared:
//
// - Replacing, for a regular file or nothing: a chain of links is followed,
//   each link only where the system's rule for links in sticky folders that
//   anyone may write to (Linux's protected_symlinks) lets the caller follow
//   it, whatever the system's own setting; the links stay as they are, and
//   their final target is the name replaced. The output goes to a new file in
//   that name's folder, without a name of its own wherever the file system
//   allows (else a hidden ".tarven-XXXXXX"), and takes the name only in
//   finish. Until then nothing under the name changes, whether the run fails,
//   is interrupted or is killed. A replaced file passes on its mode and,
//   where the caller may set them, its owner and group; other hard links of
//   it keep the old content.
// - In place, for a device or an open file reached through a link (as
//   /dev/stdout is): written directly, without a new file.
class Output {
  public:
    Output();
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Decides how `name` is to be written. False, with nothing touched and
    // the reason in refusal(), when it cannot take an output: see Refusal.
    // With Existing::KEEP anything that stands under the name is refused
    // (EXISTS, FOLDER).
    bool prepare(const std::string& name, Existing existing = Existing::REPLACE);
    Refusal refusal() const;

    // Creates the file for the prepared name and opens it for reading and
    // writing, in binary mode, positioned at its start; the stream belongs to
    // the Output. A new name gets the mode of any new file. nullptr, with
    // reason() set, when the file cannot be created or a device cannot be
    // positioned.
    std::FILE* create();

    // Appends bytes through the stream, or writes over bytes already
    // appended, the stream left at the end. Every 8 MB appended, the system
    // is asked to start writing them back. False with reason() set.
    bool write(const void* bytes, std::size_t count);
    bool write_at(std::uint64_t offset, const void* bytes, std::size_t count);

    // Writes `count` bytes at `offset` without using the stream's position
    // or buffer. Any number of threads may call it at once, beside nothing
    // but itself and start_write_back_to; the stream must be unbuffered or
    // flushed. May move the position that the stream's own writes use on
    // some systems: position it before writing through it again. Only for a
    // new file (writes_new_file). False with reason() set.
    bool put_at(std::uint64_t offset, const void* bytes, std::size_t count);
    // True when the output goes to a new file that takes the name's place,
    // false when it is written in place (a device, an open file).
    bool writes_new_file() const;
    // As start_write_back, for the bytes before `end`; safe beside put_at.
    void start_write_back_to(std::uint64_t end);

    // Has the system start writing what the stream holds back to its disk,
    // without waiting for it, so that finish has less to wait for. Nothing
    // where the system has no such request; never fails.
    void start_write_back();

    // Makes the output durable, closes the stream (all bytes written) and,
    // replacing, puts the new file in the name's place and syncs the folder.
    // The stream is closed in every case.
    Finish finish();

    // Closes the stream, if open, and removes an unfinished new file.
    // Harmless when there is nothing to discard.
    void discard();

    // One line: why the last call that failed failed, in the system's words
    // ("No space left on device").
    const std::string& reason() const;

    struct State;

  private:
    std::unique_ptr<State> state_;
};

// One output folder, written as a whole or not at all: filled under a new
// hidden name beside its destination (".tarven-XXXXXX"), it takes the
// destination's name in finish. An old folder there is swapped with the new
// one in one step where the system can (Linux's renameat2 with
// RENAME_EXCHANGE) and then removed; elsewhere the old one is moved aside,
// the new one moved in and the old one removed, and for the moment between
// those two renames the name names nothing. No moment shows part of the new
// folder under the name. Only a folder that holds the marker file (or a
// file, or a link) is ever replaced. The interrupt guard removes the new
// folder with all that was put in it while it is unfinished. The calls come
// in this order: prepare, create, add_folder and add_file, then finish, or
// discard at any point (the destructor discards what is unfinished).
class OutputFolder {
  public:
    OutputFolder();
    ~OutputFolder();
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    // False, with nothing touched and the reason in refusal(), when `name`
    // cannot take the folder: EXISTS for anything there with Existing::KEEP,
    // OTHER_FOLDER for a folder without `marker`, and NO_NAME,
    // MISSING_FOLDER, CANNOT_LOOK.
    bool prepare(const std::string& name, Existing existing, const std::string& marker);
    Refusal refusal() const;
    // Creates the new folder; false with reason() set.
    bool create();
    // A folder or a file of the new folder by its name relative to it, '/'
    // between parts; a file is created exclusively and written whole. False
    // with reason() set.
    bool add_folder(const std::string& relative);
    bool add_file(const std::string& relative, const void* bytes, std::size_t count);
    // Makes the folder durable and puts it in the name's place. DONE may
    // leave an old folder that could not all be removed: left_over() names it.
    Finish finish();
    void discard();
    const std::string& reason() const;
    const std::string& left_over() const;

    struct State;

  private:
    std::unique_ptr<State> state_;
};

// True when `name` names a folder, following links.
bool is_folder(const std::string& name);

// ---- Console ----------------------------------------------------------------

// Runs `call` with standard error sent nowhere, for a library that writes
// lines of its own there; standard error is flushed before and after.
void run_without_standard_error(void (*call)(void*), void* context);

// Reads one line from standard input without its newline (on Windows also
// without a carriage return before it). False at end of input before any
// character.
bool read_line(std::string& line);

// Reads one key without echo and returns its code (0..255), or -1 at end of
// input. On a terminal, the terminal reads this one key without echo or line
// editing and is put back afterwards: also when a signal ends the process
// meanwhile, and while it is suspended (Ctrl-Z) until it is continued. A key
// that sends an escape sequence returns 0x1B once, with the rest of the
// sequence consumed. On a Windows console, where nothing is echoed and no
// mode changes, a function or cursor key returns 0 and then, at the next
// call, its scan code. When standard input is no terminal or console, a key
// is its next byte. For the main thread.
int read_key();

} // namespace tarven::platform
