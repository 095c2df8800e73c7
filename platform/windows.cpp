// The platform library on Windows. Names are UTF-8 outside and UTF-16
// towards Windows; every file is opened through a handle in binary mode.
// Ctrl-C, Ctrl-Break and closing the console window arrive on a thread of
// their own: the handler removes every unfinished new file under the lock
// that is held while one takes its final name, and ends the process with
// STATUS_CONTROL_C_EXIT.
#include "output_state.h"
#include "platform.h"
#include "raw_input.h"
#include "utf16.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <mutex>
#include <random>
#include <shellapi.h>
#include <vector>

namespace tarven::platform {

using utf16::from_utf8;
using utf16::to_utf8;

// In the words the POSIX build uses, so that a message reads the same on
// both systems.
std::string reason_of(SystemError error) {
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

namespace {

// A real console: a file, a pipe or the null device is none, although
// _isatty says yes to the null device.
bool is_console(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

bool is_separator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// The folder part of a name with its last separator, "C:" of "C:name", or
// nothing.
std::wstring folder_of(const std::wstring& name) {
    std::size_t end = name.size();
    while (end > 0 && !is_separator(name[end - 1])) {
        --end;
    }
    if (end == 0 && name.size() >= 2 && name[1] == L':') {
        end = 2;
    }
    return name.substr(0, end);
}

bool is_folder(const std::wstring& name) {
    const DWORD attributes = GetFileAttributesW(name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// ---- The interrupt guard ------------------------------------------------------
//
// Every unfinished new file is entered in the registry from the moment it is
// created until it has been moved into place or removed, always under
// `registry_lock`; the handler takes the lock for good, so a file is either
// removed or in place, and no other one is made afterwards. The files are
// opened with FILE_SHARE_DELETE, so the handler can delete them while they
// are still being written.

SRWLOCK registry_lock = SRWLOCK_INIT;

} // namespace

struct Entry {
    bool in_use = false;
    bool folder = false; // an OutputFolder's new folder, removed with all in it
    std::wstring name;
};

namespace {

std::vector<Entry*> entries; // never freed; only under registry_lock

UINT console_output_code_page = 0; // 0: left as it was

void restore_console() {
    if (console_output_code_page != 0) {
        SetConsoleOutputCP(console_output_code_page);
    }
}

// Removes `name` with all that it holds, following no link (a link or
// junction is removed itself); false when any of it stays.
bool remove_tree(const std::wstring& name) {
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return DeleteFileW(name.c_str()) != 0;
    }
    bool removed = true;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        WIN32_FIND_DATAW entry;
        HANDLE search = FindFirstFileW((name + L"\\*").c_str(), &entry);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring part = entry.cFileName;
                if (part != L"." && part != L"..") {
                    removed = remove_tree(name + L"\\" + part) && removed;
                }
            } while (FindNextFileW(search, &entry));
            FindClose(search);
        }
    }
    return RemoveDirectoryW(name.c_str()) != 0 && removed;
}

BOOL WINAPI on_interrupt(DWORD) {
    AcquireSRWLockExclusive(&registry_lock); // held until the process is gone
    for (Entry* entry : entries) {
        if (entry->in_use && entry->folder) {
            remove_tree(entry->name);
        } else if (entry->in_use) {
            DeleteFileW(entry->name.c_str());
        }
    }
    restore_console();
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

class GuardedSection {
  public:
    GuardedSection() { AcquireSRWLockExclusive(&registry_lock); }
    ~GuardedSection() { ReleaseSRWLockExclusive(&registry_lock); }
    GuardedSection(const GuardedSection&) = delete;
    GuardedSection& operator=(const GuardedSection&) = delete;
};

// In a guarded section.
Entry* enter(const std::wstring& name) {
    Entry* entry = nullptr;
    for (Entry* e : entries) {
        if (!e->in_use) {
            entry = e;
            break;
        }
    }
    if (entry == nullptr) {
        entries.push_back(new Entry);
        entry = entries.back();
    }
    entry->name = name;
    entry->folder = false;
    entry->in_use = true;
    return entry;
}

// In a guarded section.
void leave(Entry*& entry, bool remove) {
    if (entry != nullptr) {
        if (remove) {
            DeleteFileW(entry->name.c_str());
        }
        entry->in_use = false;
        entry = nullptr;
    }
}

// ---- Writing ----------------------------------------------------------------

// The final target of a link, or the name itself.
std::wstring resolved(const std::wstring& name) {
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return name;
    }
    HANDLE file =
        CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return name; // a link that leads nowhere: its name is created
    }
    std::wstring final_name(MAX_PATH, L'\0');
    DWORD length =
        GetFinalPathNameByHandleW(file, &final_name[0], static_cast<DWORD>(final_name.size()), 0);
    if (length >= final_name.size()) {
        final_name.resize(length + 1);
        length = GetFinalPathNameByHandleW(file, &final_name[0],
                                           static_cast<DWORD>(final_name.size()), 0);
    }
    CloseHandle(file);
    if (length == 0 || length >= final_name.size()) {
        return name;
    }
    final_name.resize(length);
    return final_name;
}

// What a handle leads to: FILE_TYPE_DISK, FILE_TYPE_CHAR (a device such as
// NUL or CON), FILE_TYPE_PIPE, or FILE_TYPE_UNKNOWN when nothing is there.
DWORD kind_of(const std::wstring& name) {
    HANDLE file =
        CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return FILE_TYPE_UNKNOWN;
    }
    const DWORD type = GetFileType(file);
    CloseHandle(file);
    return type;
}

// Where a device written in place is positioned once to see that it can be.
constexpr std::uint64_t POSITION_PROBE = 12;

// Longest name part that Windows file systems hold, in UTF-16 units.
constexpr std::size_t MAX_NAME_PART = 255;

std::FILE* stream_of(HANDLE file, const wchar_t* mode_text) {
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(file);
        return nullptr;
    }
    std::FILE* stream = _wfdopen(descriptor, mode_text);
    if (stream == nullptr) {
        _close(descriptor);
    }
    return stream;
}

// A name beside `folder`'s other entries that no one is likely to use.
std::wstring fresh_temporary_name(const std::wstring& folder) {
    static std::mutex lock;
    static std::random_device entropy;
    unsigned value = 0;
    {
        const std::lock_guard<std::mutex> hold(lock);
        value = static_cast<unsigned>(entropy());
    }
    wchar_t suffix[16];
    std::swprintf(suffix, 16, L"%08x", value);
    return folder + L".tarven-" + suffix;
}

} // namespace

// ---- Output ---------------------------------------------------------------------

bool Output::prepare(const std::string& name, Existing existing) {
    discard();
    State& s = *state_;
    s.start(existing);
    const std::wstring wide_name = from_utf8(name);
    if (wide_name.empty()) {
        return s.refuse(Refusal::NO_NAME);
    }
    if (is_folder(wide_name)) {
        return s.refuse(Refusal::FOLDER);
    }
    if (existing == Existing::KEEP) {
        if (GetFileAttributesW(wide_name.c_str()) != INVALID_FILE_ATTRIBUTES) {
            return s.refuse(Refusal::EXISTS);
        }
        s.target = wide_name;
    } else {
        switch (kind_of(wide_name)) {
        case FILE_TYPE_CHAR:
            s.placing = Placing::IN_PLACE;
            s.target = wide_name;
            return true;
        case FILE_TYPE_PIPE:
            return s.refuse(Refusal::NOT_A_FILE);
        default:
            break;
        }
        s.target = resolved(wide_name);
    }
    const std::wstring folder = folder_of(s.target);
    if (s.target.size() - folder.size() > MAX_NAME_PART) {
        return s.refuse(Refusal::NAME_TOO_LONG);
    }
    if (!folder.empty() && !is_folder(folder)) {
        return s.refuse(Refusal::MISSING_FOLDER);
    }
    s.placing = Placing::REPLACING;
    return true;
}

// Creates the new file in the target's folder, exclusively, and under the
// guard from its first moment.
std::FILE* Output::State::create_temporary() {
    const std::wstring folder = folder_of(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring name = fresh_temporary_name(folder);
        HANDLE file = INVALID_HANDLE_VALUE;
        DWORD failure = 0;
        {
            GuardedSection guarded;
            file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE,
                               nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            failure = GetLastError();
            if (file != INVALID_HANDLE_VALUE) {
                named = enter(name);
            }
        }
        if (file != INVALID_HANDLE_VALUE) {
            std::FILE* created = stream_of(file, L"w+b");
            if (created == nullptr) {
                reason = std::strerror(errno);
                GuardedSection guarded;
                leave(named, true);
            }
            return created;
        }
        if (failure != ERROR_FILE_EXISTS && failure != ERROR_ALREADY_EXISTS) {
            reason = reason_of(failure);
            return nullptr;
        }
    }
    reason = reason_of(ERROR_FILE_EXISTS);
    return nullptr;
}

std::FILE* Output::create() {
    State& s = *state_;
    s.reason.clear();
    if (s.placing == Placing::REPLACING) {
        s.stream = s.create_temporary();
        return s.stream;
    }
    if (s.placing != Placing::IN_PLACE) {
        s.reason = reason_of(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HANDLE file = CreateFileW(s.target.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        s.reason = reason_of(GetLastError());
        return nullptr;
    }
    // A later write over the start positions the device: a console cannot
    // be, and neither can a device that refuses to be.
    if (is_console(file)) {
        CloseHandle(file);
        s.reason = std::strerror(ESPIPE);
        return nullptr;
    }
    std::FILE* stream = stream_of(file, L"r+b");
    if (stream != nullptr && (!seek(stream, POSITION_PROBE) || !seek(stream, 0))) {
        std::fclose(stream);
        s.reason = std::strerror(ESPIPE);
        return nullptr;
    }
    s.stream = stream;
    return stream;
}

bool Output::write(const void* bytes, std::size_t count) {
    State& s = *state_;
    errno = 0;
    if (s.stream == nullptr || std::fwrite(bytes, 1, count, s.stream) != count) {
        s.reason = std::strerror(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

bool Output::write_at(std::uint64_t offset, const void* bytes, std::size_t count) {
    State& s = *state_;
    errno = 0;
    if (s.stream == nullptr || !seek(s.stream, offset) ||
        std::fwrite(bytes, 1, count, s.stream) != count || _fseeki64(s.stream, 0, SEEK_END) != 0) {
        s.reason = std::strerror(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

// A positioned WriteFile on a handle opened without FILE_FLAG_OVERLAPPED
// waits for its bytes, and the system keeps concurrent calls apart.
bool Output::put_at(std::uint64_t offset, const void* bytes, std::size_t count) {
    State& s = *state_;
    const auto* from = static_cast<const std::uint8_t*>(bytes);
    DWORD error = s.stream == nullptr ? ERROR_INVALID_HANDLE : 0;
    HANDLE file = error == 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(s.stream)))
                             : INVALID_HANDLE_VALUE;
    while (error == 0 && count > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count, 1 << 24));
        OVERLAPPED place{};
        place.Offset = static_cast<DWORD>(offset);
        place.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD moved = 0;
        if (!WriteFile(file, from, chunk, &moved, &place)) {
            error = GetLastError();
        } else if (moved == 0) {
            error = ERROR_WRITE_FAULT;
        }
        from += moved;
        offset += moved;
        count -= moved;
    }
    if (error != 0) {
        std::lock_guard<std::mutex> lock(s.put_failure);
        s.reason = reason_of(error);
        return false;
    }
    return true;
}

void Output::start_write_back_to(std::uint64_t) {}

// Windows has no request to start writing back without waiting for it:
// FlushFileBuffers in finish does it all.
void Output::start_write_back() {}

Finish Output::finish() {
    State& s = *state_;
    if (s.stream == nullptr) {
        s.reason = std::strerror(EBADF);
        return Finish::FAILED;
    }
    std::FILE* stream = s.stream;
    s.stream = nullptr;
    errno = 0;
    bool written = std::fflush(stream) == 0 && std::ferror(stream) == 0;
    if (!written) {
        s.reason = std::strerror(errno != 0 ? errno : EIO);
    }
    if (written && s.placing == Placing::REPLACING) {
        HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
        written = FlushFileBuffers(file) != 0;
        if (!written) {
            s.reason = reason_of(GetLastError());
        }
    }
    if (std::fclose(stream) != 0 && written) {
        s.reason = std::strerror(errno);
        written = false;
    }
    const Placing placing = s.placing;
    s.placing = Placing::NONE;
    if (placing != Placing::REPLACING) {
        return written ? Finish::DONE : Finish::FAILED;
    }
    GuardedSection guarded;
    if (!written) {
        leave(s.named, true);
        return Finish::FAILED;
    }
    // Write-through: the move returns once it is on the disk.
    const DWORD flags =
        MOVEFILE_WRITE_THROUGH | (s.existing == Existing::REPLACE ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!MoveFileExW(s.named->name.c_str(), s.target.c_str(), flags)) {
        const DWORD failure = GetLastError();
        s.reason = reason_of(failure);
        leave(s.named, true);
        return s.existing == Existing::KEEP &&
                       (failure == ERROR_ALREADY_EXISTS || failure == ERROR_FILE_EXISTS)
                   ? Finish::EXISTS
                   : Finish::FAILED;
    }
    leave(s.named, false);
    return Finish::DONE;
}

void Output::State::remove_unfinished() {
    if (named != nullptr) {
        GuardedSection guarded;
        leave(named, true);
    }
}

// ---- OutputFolder -----------------------------------------------------------

void OutputFolder::State::leave(bool remove) {
    if (named != nullptr) {
        if (remove) {
            remove_tree(named->name);
        }
        named->in_use = false;
        named = nullptr;
    }
}

std::wstring OutputFolder::State::path_of(const std::string& relative) const {
    std::wstring name = from_utf8(relative);
    std::replace(name.begin(), name.end(), L'/', L'\\');
    return named->name + L"\\" + name;
}

bool OutputFolder::prepare(const std::string& name, Existing existing, const std::string& marker) {
    discard();
    State& s = *state_;
    s.start(existing);
    if (name.empty()) {
        return s.refuse(Refusal::NO_NAME);
    }
    s.target = from_utf8(name);
    while (s.target.size() > 1 && is_separator(s.target.back())) {
        s.target.pop_back();
    }
    const DWORD attributes = GetFileAttributesW(s.target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (existing == Existing::KEEP) {
            return s.refuse(Refusal::EXISTS);
        }
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            // A link is followed to the folder it leads to, which is
            // replaced; the link stays.
            const std::wstring final_name = resolved(s.target);
            if (final_name == s.target || !is_folder(final_name)) {
                return s.refuse(final_name == s.target ? Refusal::DANGLING_LINK
                                                       : Refusal::NOT_A_FOLDER);
            }
            s.target = final_name;
        }
        if (!is_folder(s.target)) {
            return s.refuse(Refusal::NOT_A_FOLDER);
        }
        if (GetFileAttributesW((s.target + L"\\" + from_utf8(marker)).c_str()) ==
            INVALID_FILE_ATTRIBUTES) {
            return s.refuse(Refusal::OTHER_FOLDER);
        }
    }
    s.target_folder = folder_of(s.target);
    s.marker = from_utf8(marker);
    if (!s.target_folder.empty() && !is_folder(s.target_folder)) {
        return s.refuse(Refusal::MISSING_FOLDER);
    }
    return true;
}

bool OutputFolder::create() {
    State& s = *state_;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring name = fresh_temporary_name(s.target_folder);
        GuardedSection guarded;
        if (CreateDirectoryW(name.c_str(), nullptr)) {
            s.named = enter(name);
            s.named->folder = true;
            return true;
        }
        const DWORD failure = GetLastError();
        if (failure != ERROR_ALREADY_EXISTS && failure != ERROR_FILE_EXISTS) {
            return s.failed(failure);
        }
    }
    return s.failed(ERROR_FILE_EXISTS);
}

bool OutputFolder::add_folder(const std::string& relative) {
    State& s = *state_;
    if (s.named == nullptr) {
        return s.failed(ERROR_INVALID_HANDLE);
    }
    return CreateDirectoryW(s.path_of(relative).c_str(), nullptr) != 0 || s.failed(GetLastError());
}

bool OutputFolder::add_file(const std::string& relative, const void* bytes, std::size_t count) {
    State& s = *state_;
    if (s.named == nullptr) {
        return s.failed(ERROR_INVALID_HANDLE);
    }
    HANDLE file = CreateFileW(s.path_of(relative).c_str(), GENERIC_WRITE, FILE_SHARE_DELETE,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return s.failed(GetLastError());
    }
    const auto* at = static_cast<const std::uint8_t*>(bytes);
    std::size_t done = 0;
    DWORD failure = 0;
    while (done < count && failure == 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count - done, 1 << 24));
        DWORD moved = 0;
        if (!WriteFile(file, at + done, chunk, &moved, nullptr)) {
            failure = GetLastError();
        }
        done += moved;
    }
    if (failure == 0 && !FlushFileBuffers(file)) {
        failure = GetLastError();
    }
    CloseHandle(file);
    return failure == 0 || s.failed(failure);
}

Finish OutputFolder::finish() {
    State& s = *state_;
    if (s.named == nullptr) {
        s.failed(ERROR_INVALID_HANDLE);
        return Finish::FAILED;
    }
    GuardedSection guarded;
    if (MoveFileExW(s.named->name.c_str(), s.target.c_str(), MOVEFILE_WRITE_THROUGH)) {
        s.leave(false);
        return Finish::DONE;
    }
    DWORD failure = GetLastError();
    const bool stands = failure == ERROR_ALREADY_EXISTS || failure == ERROR_FILE_EXISTS;
    if (!stands || s.existing == Existing::KEEP) {
        s.failed(failure);
        s.leave(true);
        return stands ? Finish::EXISTS : Finish::FAILED;
    }
    // Whatever took the name since prepare is kept unless it is a folder
    // that may be replaced.
    if (!is_folder(s.target) ||
        GetFileAttributesW((s.target + L"\\" + s.marker).c_str()) == INVALID_FILE_ATTRIBUTES) {
        s.failed(ERROR_ALREADY_EXISTS);
        s.leave(true);
        return Finish::FAILED;
    }
    const std::wstring aside = fresh_temporary_name(s.target_folder);
    if (!MoveFileExW(s.target.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) {
        s.failed(GetLastError());
        s.leave(true);
        return Finish::FAILED;
    }
    if (!MoveFileExW(s.named->name.c_str(), s.target.c_str(), MOVEFILE_WRITE_THROUGH)) {
        failure = GetLastError();
        MoveFileExW(aside.c_str(), s.target.c_str(), MOVEFILE_WRITE_THROUGH);
        s.failed(failure);
        s.leave(true);
        return Finish::FAILED;
    }
    s.leave(false);
    if (!remove_tree(aside)) {
        s.left_over = to_utf8(aside.c_str(), aside.size());
    }
    return Finish::DONE;
}

void OutputFolder::State::remove_unfinished() {
    if (named != nullptr) {
        GuardedSection guarded;
        leave(true);
    }
}

bool is_folder(const std::string& name) {
    return !name.empty() && is_folder(from_utf8(name));
}

void run_without_standard_error(void (*call)(void*), void* context) {
    std::fflush(stderr);
    const int saved = _dup(_fileno(stderr));
    const int nowhere = _open("NUL", _O_WRONLY);
    const bool held = saved >= 0 && nowhere >= 0 && _dup2(nowhere, _fileno(stderr)) == 0;
    if (nowhere >= 0) {
        _close(nowhere);
    }
    call(context);
    if (held) {
        std::fflush(stderr);
        _dup2(saved, _fileno(stderr));
    }
    if (saved >= 0) {
        _close(saved);
    }
}

// ---- Reading ----------------------------------------------------------------

namespace {

// Reads `count` bytes at `offset`, or at the file's position when `offset`
// is none.
bool read_all(HANDLE file, std::uint8_t* bytes, std::size_t count, const std::uint64_t* offset,
              DWORD& error) {
    std::size_t done = 0;
    while (done < count) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count - done, 1 << 24));
        OVERLAPPED place{};
        if (offset != nullptr) {
            const std::uint64_t at = *offset + done;
            place.Offset = static_cast<DWORD>(at);
            place.OffsetHigh = static_cast<DWORD>(at >> 32);
        }
        DWORD moved = 0;
        if (!ReadFile(file, bytes + done, chunk, &moved, offset != nullptr ? &place : nullptr)) {
            error = GetLastError();
            return false;
        }
        if (moved == 0) {
            error = ERROR_HANDLE_EOF;
            return false;
        }
        done += moved;
    }
    return true;
}

class WindowsInput : public RawInput {
  public:
    explicit WindowsInput(HANDLE file) : file_(file) {}
    ~WindowsInput() override { CloseHandle(file_); }
    bool read_at(std::uint64_t offset, std::uint8_t* out, std::size_t count,
                 std::string& failure) override {
        DWORD error = 0;
        if (!read_all(file_, out, count, &offset, error)) {
            failure = error == ERROR_HANDLE_EOF
                          ? "cannot read: the file became shorter while it was read"
                          : "cannot read: " + reason_of(error);
            return false;
        }
        return true;
    }
    long long read_next(std::uint8_t* out, std::size_t count, std::string& failure) override {
        DWORD got = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count, 1 << 24));
        if (!ReadFile(file_, out, chunk, &got, nullptr)) {
            const DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
                return 0;
            }
            failure = "cannot read: " + reason_of(error);
            return -1;
        }
        return got;
    }

  private:
    HANDLE file_;
};

} // namespace

namespace {

// An open handle, or INVALID_HANDLE_VALUE with the system's error set, as a
// raw input.
std::unique_ptr<RawInput> raw_input_of(HANDLE file, bool& regular, std::uint64_t& size,
                                       std::string& failure) {
    if (file == INVALID_HANDLE_VALUE) {
        failure = "cannot open: " + reason_of(GetLastError());
        return nullptr;
    }
    LARGE_INTEGER length{};
    regular = GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &length);
    size = regular ? static_cast<std::uint64_t>(length.QuadPart) : 0;
    return std::make_unique<WindowsInput>(file);
}

} // namespace

std::unique_ptr<RawInput> open_raw_input(const std::string& name, bool& regular,
                                         std::uint64_t& size, std::string& failure) {
    const std::wstring wide_name = from_utf8(name);
    if (is_folder(wide_name)) {
        failure = std::string("cannot read: ") + std::strerror(EISDIR);
        return nullptr;
    }
    HANDLE file = CreateFileW(wide_name.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return raw_input_of(file, regular, size, failure);
}

std::unique_ptr<RawInput> open_raw_standard_input(bool& regular, std::uint64_t& size,
                                                  std::string& failure) {
    HANDLE file = INVALID_HANDLE_VALUE;
    if (!DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_INPUT_HANDLE), GetCurrentProcess(),
                         &file, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        file = INVALID_HANDLE_VALUE;
    }
    return raw_input_of(file, regular, size, failure);
}

std::FILE* open_input(const std::string& name) {
    const std::wstring wide_name = from_utf8(name);
    if (wide_name.empty() || is_folder(wide_name)) {
        return nullptr;
    }
    HANDLE file = CreateFileW(wide_name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    return stream_of(file, L"rb");
}

// Files are read by offset on Windows, which also keeps a mapped file from
// being cut short.
std::unique_ptr<MappedInput> MappedInput::map(std::FILE*, std::uint64_t, std::uint64_t) {
    return nullptr;
}

bool is_regular_file(std::FILE* stream) {
    return GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)))) == FILE_TYPE_DISK;
}

std::size_t read_at(std::FILE* stream, std::uint64_t offset, std::uint8_t* out, std::size_t count) {
    HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    std::size_t have = 0;
    while (have < count) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count - have, 1 << 24));
        OVERLAPPED place{};
        const std::uint64_t at = offset + have;
        place.Offset = static_cast<DWORD>(at);
        place.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD moved = 0;
        if (!ReadFile(file, out + have, chunk, &moved, &place) || moved == 0) {
            break;
        }
        have += moved;
    }
    return have;
}

bool seek(std::FILE* stream, std::uint64_t offset) {
    return offset <= static_cast<std::uint64_t>(INT64_MAX) &&
           _fseeki64(stream, static_cast<__int64>(offset), SEEK_SET) == 0;
}

// ---- The process ------------------------------------------------------------------

void start_process(int& argc, char**& argv) {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);

    // The arguments as Windows has them, in UTF-16, converted; they live as
    // long as the process.
    static std::vector<std::string> arguments;
    static std::vector<char*> pointers;
    int count = 0;
    if (wchar_t** list = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i) {
            arguments.push_back(to_utf8(list[i], std::wcslen(list[i])));
        }
        LocalFree(list);
        for (std::string& argument : arguments) {
            pointers.push_back(&argument[0]);
        }
        pointers.push_back(nullptr);
        argc = count;
        argv = pointers.data();
    }
}

void prepare_console_output() {
    // Fully buffered on a console too: the progress text is flushed where it
    // must show, and a console written byte by byte is ten times slower.
    std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
    if (is_console(GetStdHandle(STD_OUTPUT_HANDLE))) {
        console_output_code_page = GetConsoleOutputCP();
        SetConsoleOutputCP(CP_UTF8);
        std::atexit(restore_console);
    }
}

void guard_interrupts() {
    static std::once_flag installed;
    std::call_once(installed, [] { SetConsoleCtrlHandler(on_interrupt, TRUE); });
}

// Windows has no file size limit that ends a process.
void fail_writes_past_file_size_limit() {}

unsigned available_processors() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    unsigned count = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
        for (; process != 0; process &= process - 1) {
            ++count;
        }
    }
    return count > 0 ? count : 1u;
}

// ---- Names and folders ------------------------------------------------------------

namespace {

// A name's folder ends at its last \ or /, or after its drive ("C:name").
std::size_t folder_length(const std::string& name) {
    const std::size_t separator = name.find_last_of("\\/");
    if (separator != std::string::npos) {
        return separator + 1;
    }
    return name.size() >= 2 && name[1] == ':' ? 2 : 0;
}

} // namespace

std::string folder_of(const std::string& name) {
    return name.substr(0, folder_length(name));
}

std::string base_name(const std::string& name) {
    return name.substr(folder_length(name));
}

bool name_exists(const std::string& name) {
    return !name.empty() && GetFileAttributesW(from_utf8(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool make_folders(const std::string& name, std::string& failure) {
    const std::wstring wide_name = from_utf8(name);
    for (std::size_t end = 1; end <= wide_name.size(); ++end) {
        if (end < wide_name.size() && !is_separator(wide_name[end])) {
            continue;
        }
        const std::wstring part = wide_name.substr(0, end);
        if (part.size() == 2 && part[1] == L':') {
            continue; // a drive
        }
        if (!CreateDirectoryW(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            failure = "cannot create the folder: " + reason_of(GetLastError());
            return false;
        }
    }
    if (!is_folder(wide_name)) {
        failure = std::string("cannot create the folder: ") + std::strerror(ENOTDIR);
        return false;
    }
    return true;
}

// ---- Console --------------------------------------------------------------------

bool read_line(std::string& line) {
    line.clear();
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (is_console(in)) {
        std::fflush(stdout);
        std::wstring typed;
        wchar_t buffer[256];
        for (;;) {
            DWORD got = 0;
            if (!ReadConsoleW(in, buffer, 256, &got, nullptr) || got == 0) {
                if (typed.empty()) {
                    return false;
                }
                break;
            }
            typed.append(buffer, got);
            if (typed.back() == L'\n') {
                break;
            }
        }
        while (!typed.empty() && (typed.back() == L'\n' || typed.back() == L'\r')) {
            typed.pop_back();
        }
        line = to_utf8(typed);
        return true;
    }
    int c = std::getchar();
    if (c == EOF) {
        return false;
    }
    while (c != EOF && c != '\n') {
        line.push_back(static_cast<char>(c));
        c = std::getchar();
    }
    // No Windows name ends in a carriage return; a line from a text file or
    // from echo brings one.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return true;
}

namespace {

int pending_code = -1; // the second code of a function or cursor key

bool is_modifier(WORD key) {
    switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
        return true;
    default:
        return false;
    }
}

} // namespace

int read_key() {
    std::fflush(stdout);
    if (pending_code >= 0) {
        const int code = pending_code;
        pending_code = -1;
        return code;
    }
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (!is_console(in)) {
        const int c = std::getchar();
        return c == EOF ? -1 : c;
    }
    // Key events straight from the console: nothing is echoed, and the
    // console's modes are never changed, so there is nothing to put back.
    for (;;) {
        INPUT_RECORD record;
        DWORD got = 0;
        if (!ReadConsoleInputW(in, &record, 1, &got) || got == 0) {
            return -1;
        }
        if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) {
            continue;
        }
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        if (key.uChar.UnicodeChar != 0) {
            return key.uChar.UnicodeChar <= 0xFF ? key.uChar.UnicodeChar : 0xFF;
        }
        if (!is_modifier(key.wVirtualKeyCode)) {
            // A function or cursor key: 0, then its scan code.
            pending_code = key.wVirtualScanCode & 0xFF;
            return 0;
        }
    }
}

} // namespace tarven::platform
