// Whole-file reading, and writing through a temporary file beside the
// destination that takes the destination's name only once it is complete:
// the Windows implementation. Files are handles, so no text mode ever
// touches their bytes; names are UTF-8 outside and UTF-16 towards Windows.
#include "files.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <string>

namespace kit {
namespace {

std::wstring wide(const std::string& text) {
    if (text.empty()) {
        return std::wstring();
    }
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &result[0], size);
    return result;
}

std::string narrow(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) {
        return std::string();
    }
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &result[0], size, nullptr, nullptr);
    result.pop_back(); // the terminating zero
    return result;
}

// The reason of a failed call in the words the POSIX build uses, so that a
// message reads the same on both systems.
std::string reason(DWORD error) {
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
        return "Windows error " + std::to_string(error);
    }
}

// A name's folder ends at its last \ or /, or after its drive ("C:name").
std::size_t folder_length(const std::string& path) {
    const std::size_t separator = path.find_last_of("\\/");
    if (separator != std::string::npos) {
        return separator + 1;
    }
    return path.size() >= 2 && path[1] == ':' ? 2 : 0;
}

bool is_folder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The temporary file of the one safe write in progress. Ctrl-C and its kin
// are handled on a thread of their own: the handler removes the file under
// the lock that the writing thread holds while it gives the file its final
// name, so the file is either removed or renamed, never left.
CRITICAL_SECTION temporary_lock;
std::wstring temporary_name;

BOOL WINAPI remove_temporary_file(DWORD) {
    EnterCriticalSection(&temporary_lock);
    if (!temporary_name.empty()) {
        // Opened with FILE_SHARE_DELETE: gone once the process has ended.
        DeleteFileW(temporary_name.c_str());
        TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    }
    LeaveCriticalSection(&temporary_lock);
    return FALSE;
}

// Creates the temporary file exclusively, guarded from its first moment on.
HANDLE create_guarded(const std::wstring& name) {
    static bool initialised = false;
    if (!initialised) {
        InitializeCriticalSection(&temporary_lock);
        SetConsoleCtrlHandler(remove_temporary_file, TRUE);
        initialised = true;
    }
    EnterCriticalSection(&temporary_lock);
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD failure = GetLastError();
    if (file != INVALID_HANDLE_VALUE) {
        temporary_name = name;
    }
    LeaveCriticalSection(&temporary_lock);
    SetLastError(failure);
    return file;
}

// Gives the complete temporary file the destination's name, or removes it.
DWORD settle(const std::wstring& destination, bool written, bool force) {
    DWORD failure = 0;
    EnterCriticalSection(&temporary_lock);
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (force ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!written || !MoveFileExW(temporary_name.c_str(), destination.c_str(), flags)) {
        failure = GetLastError();
        DeleteFileW(temporary_name.c_str());
    }
    temporary_name.clear();
    LeaveCriticalSection(&temporary_lock);
    return failure;
}

bool write_all(HANDLE file, const Bytes& bytes, DWORD& error) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 24));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr)) {
            error = GetLastError();
            return false;
        }
        done += written;
    }
    return true;
}

} // namespace

std::vector<std::string> start_program(int, char**) {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::vector<std::string> arguments;
    int count = 0;
    if (wchar_t** wide_arguments = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 1; i < count; ++i) {
            arguments.push_back(narrow(wide_arguments[i]));
        }
        LocalFree(wide_arguments);
    }
    return arguments;
}

bool read_file(const std::string& path, Bytes& bytes, std::string& error) {
    const std::wstring name = wide(path);
    if (is_folder(name)) {
        error = std::string("cannot read: ") + std::strerror(EISDIR);
        return false;
    }
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = "cannot open: " + reason(GetLastError());
        return false;
    }
    bytes.clear();
    std::uint8_t buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            error = "cannot read: " + reason(GetLastError());
            CloseHandle(file);
            return false;
        }
        if (got == 0) {
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    CloseHandle(file);
    return true;
}

bool write_file_safely(const std::string& path, const Bytes& bytes, bool force,
                       std::string& error) {
    const std::wstring name = wide(path);
    if (GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES) {
        if (is_folder(name)) {
            error = "is a folder";
            return false;
        }
        if (!force) {
            error = "already exists";
            return false;
        }
    }
    const std::string folder = path.substr(0, folder_length(path));
    const std::string base = path.substr(folder.size());
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        file =
            create_guarded(wide(folder + "." + base + "." + std::to_string(GetCurrentProcessId()) +
                                "-" + std::to_string(attempt) + ".tmp"));
        const DWORD failure = GetLastError();
        if (file == INVALID_HANDLE_VALUE && failure != ERROR_FILE_EXISTS &&
            failure != ERROR_ALREADY_EXISTS) {
            error = "cannot create a temporary file beside it: " + reason(failure);
            return false;
        }
    }
    if (file == INVALID_HANDLE_VALUE) {
        error = "cannot create a temporary file beside it: " + reason(ERROR_FILE_EXISTS);
        return false;
    }
    DWORD failure = 0;
    bool written = write_all(file, bytes, failure);
    if (written && !FlushFileBuffers(file)) {
        failure = GetLastError();
        written = false;
    }
    if (!CloseHandle(file) && written) {
        failure = GetLastError();
        written = false;
    }
    const DWORD settled = settle(name, written, force);
    if (written && settled != 0) {
        error = settled == ERROR_ALREADY_EXISTS || settled == ERROR_FILE_EXISTS
                    ? "already exists"
                    : "cannot write: " + reason(settled);
        return false;
    }
    if (!written) {
        error = "cannot write: " + reason(failure);
        return false;
    }
    return true;
}

} // namespace kit
