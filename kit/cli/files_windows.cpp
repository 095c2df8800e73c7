// Raw files and their names: the Windows implementation of file_system.h.
// Files are handles, so no text mode ever touches their bytes; names are
// UTF-8 outside and UTF-16 towards Windows.
#include "file_system.h"
#include "files.h"
#include "library.h"
#include "utf16.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <string>

namespace kit {
namespace {

using tarven::utf16::from_utf8;

// The reason of a failed call in the words the POSIX build uses, so that a
// message reads the same on both systems.
std::string reason(DWORD error) {
    // Several Windows codes share one POSIX message, so a missing file, a missing folder and a
    // missing drive all read as ENOENT.
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
        return std::strerror(ENOENT);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return std::strerror(EACCES);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return std::strerror(EEXIST);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return std::strerror(ENOSPC);
    case ERROR_WRITE_PROTECT:
        return std::strerror(EROFS);
    case ERROR_FILENAME_EXCED_RANGE:
        return std::strerror(ENAMETOOLONG);
    case ERROR_INVALID_NAME:
        return std::strerror(EINVAL);
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return std::strerror(ENOMEM);
    default:
        // The number is kept for a code without a counterpart above: 87 becomes "Windows error
        // 87".
        return "Windows error " + std::to_string(error);
    }
}

// A name's folder ends at its last \ or /, or after its drive ("C:name").
std::size_t folder_length(const std::string& path) {
    // Both separators count, whichever comes last: "C:\fonts/a.tfn" gives 9. folder_of and
    // base_name cut at this same length, so joining their results gives the path back.
    const std::size_t separator = path.find_last_of("\\/");
    if (separator != std::string::npos) {
        return separator + 1;
    }
    // Only reached without a separator: "C:a.tfn" gives 2, while "a.tfn" gives 0 and so an empty
    // folder.
    return path.size() >= 2 && path[1] == ':' ? 2 : 0;
}

// A name that doesn't exist, or whose attributes can't be read, counts as no folder; the open that
// follows then reports the real reason.
bool is_folder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The temporary file of the one safe write in progress. Ctrl-C and its kin
// are handled on a thread of their own: the handler removes the file under
// the lock that the writing thread holds while it gives the file its final
// name, so the file is either removed or renamed, never left.
CRITICAL_SECTION temporary_lock;
// Empty means that there is nothing to remove. The writing thread and the handler's thread share
// it, so it is read and changed only under temporary_lock.
std::wstring temporary_name;

// Waits for the lock, so it can't cut into the creation or the renaming of the file. With a
// temporary name set, it deletes the file and ends the process itself.
BOOL WINAPI remove_temporary_file(DWORD) {
    EnterCriticalSection(&temporary_lock);
    if (!temporary_name.empty()) {
        // Opened with FILE_SHARE_DELETE: gone once the process has ended.
        DeleteFileW(temporary_name.c_str());
        // The process ends with the lock still held, so the writing thread can't enter settle_name
        // and look for a file that is already deleted.
        TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    }
    LeaveCriticalSection(&temporary_lock);
    // Nothing is being written: FALSE passes the event on to the next handler, by default the one
    // that ends the process.
    return FALSE;
}

// Creates the temporary file exclusively, guarded from its first moment on.
HANDLE create_guarded(const std::wstring& name) {
    // The lock is made ready before the handler is registered, because the handler enters it as
    // soon as an event arrives.
    static bool initialised = false;
    if (!initialised) {
        InitializeCriticalSection(&temporary_lock);
        SetConsoleCtrlHandler(remove_temporary_file, TRUE);
        initialised = true;
    }
    // The lock spans both the creation and the noting of the name; otherwise Ctrl-C between the
    // two would leave a file that the handler doesn't know of.
    EnterCriticalSection(&temporary_lock);
    // CREATE_NEW fails on an existing name instead of opening it, which lets create_output go on
    // to its next attempt.
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // Taken at once and set again after the lock is released, since the calls between may change
    // the last error and create_output reads it when no file came back.
    const DWORD failure = GetLastError();
    if (file != INVALID_HANDLE_VALUE) {
        temporary_name = name;
    }
    LeaveCriticalSection(&temporary_lock);
    SetLastError(failure);
    return file;
}

// Gives the complete temporary file the destination's name, or removes it.
DWORD settle_name(const std::wstring& destination, bool written, bool force) {
    // Zero stands for success. The value has a meaning only when `written` is true; settle reports
    // its own error otherwise.
    DWORD failure = 0;
    EnterCriticalSection(&temporary_lock);
    // Without `force` the move itself fails on an existing destination, so a file that appeared
    // after create_output's check is still not overwritten. Write-through makes the call wait
    // until the move has reached the disk.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (force ? MOVEFILE_REPLACE_EXISTING : 0);
    // With `written` false the move isn't tried at all, and an incomplete file never takes the
    // destination's name.
    if (!written || !MoveFileExW(temporary_name.c_str(), destination.c_str(), flags)) {
        failure = GetLastError();
        DeleteFileW(temporary_name.c_str());
    }
    // Cleared while the lock is still held, whatever the outcome, so that a later Ctrl-C doesn't
    // delete by a name that is no longer this file's.
    temporary_name.clear();
    LeaveCriticalSection(&temporary_lock);
    return failure;
}

// Reads or writes `count` bytes at `offset`, or at the file's position when
// `offset` is none.
bool transfer(HANDLE file, bool writing, std::uint8_t* bytes, std::size_t count,
              const std::uint64_t* offset, DWORD& error) {
    // Loops until all bytes are moved, since one call may move fewer than asked. On failure some
    // of them may have been moved already; a count of zero succeeds without a call.
    std::size_t done = 0;
    while (done < count) {
        // Windows counts in 32 bits, so a request is cut into pieces of at most 16 MiB: 40 MiB
        // goes as 16, 16 and 8.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count - done, 1 << 24));
        OVERLAPPED place{};
        if (offset != nullptr) {
            const std::uint64_t at = *offset + done;
            // The 64-bit position is split into halves: 5 GiB, 0x140000000, becomes Offset
            // 0x40000000 and OffsetHigh 1.
            place.Offset = static_cast<DWORD>(at);
            place.OffsetHigh = static_cast<DWORD>(at >> 32);
        }
        DWORD moved = 0;
        const BOOL ok =
            writing
                ? WriteFile(file, bytes + done, chunk, &moved, offset != nullptr ? &place : nullptr)
                : ReadFile(file, bytes + done, chunk, &moved, offset != nullptr ? &place : nullptr);
        if (!ok) {
            error = GetLastError();
            return false;
        }
        // A read at the file's position reports the end as a success with no bytes. Turning it
        // into an error keeps the loop from running forever and gives callers one code for the
        // end.
        if (moved == 0) {
            error = ERROR_HANDLE_EOF;
            return false;
        }
        done += moved;
    }
    return true;
}

// Owns the handle and closes it on destruction. open_input decides which of the two ways of
// reading suits it.
class WindowsInput : public RawInput {
  public:
    explicit WindowsInput(HANDLE file) : file_(file) {}
    ~WindowsInput() override { CloseHandle(file_); }
    bool read_at(std::uint64_t offset, std::uint8_t* out, std::size_t count,
                 std::string& failure) override {
        DWORD error = 0;
        if (!transfer(file_, false, out, count, &offset, error)) {
            // The caller asked for bytes within the size it was told, so meeting the end here
            // means that the file shrank.
            failure = error == ERROR_HANDLE_EOF
                          ? "cannot read: the file became shorter while it was read"
                          : "cannot read: " + reason(error);
            return false;
        }
        return true;
    }
    long long read_next(std::uint8_t* out, std::size_t count, std::string& failure) override {
        DWORD got = 0;
        // One call only, so fewer bytes than `count` may come back before the end; the caller asks
        // again until it gets 0.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count, 1 << 24));
        if (!ReadFile(file_, out, chunk, &got, nullptr)) {
            const DWORD error = GetLastError();
            // A pipe whose writer has closed its end fails with a broken pipe, which is the
            // ordinary end of the input here.
            if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
                return 0;
            }
            failure = "cannot read: " + reason(error);
            return -1;
        }
        return got;
    }

  private:
    HANDLE file_;
};

// Holds the open temporary file from create_output until settle or destruction. The file's name is
// not kept here but in temporary_name, so only one such object can be in use at a time.
class WindowsOutput : public RawOutput {
  public:
    WindowsOutput(HANDLE file, std::wstring destination, bool force)
        : file_(file), destination_(std::move(destination)), force_(force) {}
    ~WindowsOutput() override {
        // Still open means that settle was never reached: the handle is closed and settle_name,
        // told that nothing complete was written, deletes the file.
        if (file_ != INVALID_HANDLE_VALUE) {
            CloseHandle(file_);
            settle_name(destination_, false, force_);
        }
    }
    bool append(const std::uint8_t* bytes, std::size_t count, std::string& failure) override {
        DWORD error = 0;
        // The cast is only needed because transfer serves both directions; when writing, it
        // doesn't change the bytes.
        if (!transfer(file_, true, const_cast<std::uint8_t*>(bytes), count, nullptr, error)) {
            failure = "cannot write: " + reason(error);
            return false;
        }
        return true;
    }
    bool write_at(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count,
                  std::string& failure) override {
        DWORD error = 0;
        // A positioned write moves the file's position: put it back at the end.
        LARGE_INTEGER end{};
        const bool written =
            transfer(file_, true, const_cast<std::uint8_t*>(bytes), count, &offset, error);
        // `end` is a distance of zero from the end of the file. Without this step the next append
        // would overwrite what follows the patched bytes.
        if (!written || !SetFilePointerEx(file_, end, nullptr, FILE_END)) {
            failure = "cannot write: " + reason(written ? GetLastError() : error);
            return false;
        }
        return true;
    }
    bool settle(Error& error) override {
        DWORD failure = 0;
        bool written = true;
        // The contents are flushed before the rename, so that the final name doesn't come to stand
        // for data not yet on the disk.
        if (!FlushFileBuffers(file_)) {
            failure = GetLastError();
            written = false;
        }
        // The handle is closed even after a failed flush, but the first error is the one kept.
        if (!CloseHandle(file_) && written) {
            failure = GetLastError();
            written = false;
        }
        // Tells the destructor that nothing is left to do, even when settling fails below.
        file_ = INVALID_HANDLE_VALUE;
        // Called after a failure too, because it also deletes the temporary file and clears its
        // name.
        const DWORD settled = settle_name(destination_, written, force_);
        if (written && settled != 0) {
            error = settled == ERROR_ALREADY_EXISTS || settled == ERROR_FILE_EXISTS
                        ? Error{ErrorKind::EXISTS, "already exists"}
                        : Error{ErrorKind::CANNOT_WRITE, "cannot write: " + reason(settled)};
            return false;
        }
        if (!written) {
            error = Error{ErrorKind::CANNOT_WRITE, "cannot write: " + reason(failure)};
            return false;
        }
        return true;
    }

  private:
    HANDLE file_;
    std::wstring destination_;
    bool force_;
};

} // namespace

std::vector<std::string> start_program(int, char**) {
    // In text mode the C library would turn each "\n" written into "\r\n" and change what is read
    // from standard input as well.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::vector<std::string> arguments;
    int count = 0;
    // The arguments come from the wide command line, not from argv, whose narrow strings may have
    // lost characters outside the system's code page. If it can't be split, the list stays empty.
    if (wchar_t** wide_arguments = CommandLineToArgvW(GetCommandLineW(), &count)) {
        // Starts at 1 to leave out the program's name.
        for (int i = 1; i < count; ++i) {
            arguments.push_back(
                tarven::utf16::to_utf8(wide_arguments[i], std::wcslen(wide_arguments[i])));
        }
        LocalFree(wide_arguments);
    }
    return arguments;
}

std::string folder_of(const std::string& path) {
    return path.substr(0, folder_length(path));
}

std::string base_name(const std::string& path) {
    return path.substr(folder_length(path));
}

std::unique_ptr<RawInput> open_input(const std::string& path, bool& regular, std::uint64_t& size,
                                     Error& error) {
    const std::wstring name = from_utf8(path);
    // Asked first because opening a folder this way fails as access denied, which would hide the
    // real reason.
    if (is_folder(name)) {
        error = Error{ErrorKind::CANNOT_READ, std::string("cannot read: ") + std::strerror(EISDIR)};
        return nullptr;
    }
    // Sharing everything lets other programs read, write, rename or delete the file meanwhile,
    // which is why read_at must expect it to shrink.
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = Error{ErrorKind::CANNOT_READ, "cannot open: " + reason(GetLastError())};
        return nullptr;
    }
    LARGE_INTEGER length{};
    // A disk file whose size can't be learned counts as not regular and is read in order, with
    // size 0.
    regular = GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &length);
    size = regular ? static_cast<std::uint64_t>(length.QuadPart) : 0;
    return std::make_unique<WindowsInput>(file);
}

std::unique_ptr<RawOutput> create_output(const std::string& path, bool force, Error& error) {
    const std::wstring name = from_utf8(path);
    // An early answer before any work is done; without `force`, the move in settle_name decides
    // again at the end.
    if (GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES) {
        if (is_folder(name)) {
            error = Error{ErrorKind::CANNOT_WRITE, "is a folder"};
            return nullptr;
        }
        if (!force) {
            error = Error{ErrorKind::EXISTS, "already exists"};
            return nullptr;
        }
    }
    const std::string folder = folder_of(path);
    const std::string base = base_name(path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        // For "fonts/a.tfn", process 1234 and the first attempt, the name is
        // "fonts/.a.tfn.1234-0.tmp". Being in the destination's own folder, the file can be
        // renamed without copying.
        HANDLE file = create_guarded(from_utf8(folder + "." + base + "." +
                                               std::to_string(GetCurrentProcessId()) + "-" +
                                               std::to_string(attempt) + ".tmp"));
        if (file != INVALID_HANDLE_VALUE) {
            return std::make_unique<WindowsOutput>(file, name, force);
        }
        const DWORD failure = GetLastError();
        // Only a name already taken is worth another attempt; any other failure would meet the
        // next number as well.
        if (failure != ERROR_FILE_EXISTS && failure != ERROR_ALREADY_EXISTS) {
            error = Error{ErrorKind::CANNOT_WRITE,
                          "cannot create a temporary file beside it: " + reason(failure)};
            return nullptr;
        }
    }
    error = Error{ErrorKind::CANNOT_WRITE,
                  "cannot create a temporary file beside it: " + reason(ERROR_FILE_EXISTS)};
    return nullptr;
}

} // namespace kit
