// The packer's platform layer for Windows. Names are UTF-8 in the packer and
// UTF-16 towards Windows; every file is opened through a handle in binary
// mode. Ctrl-C, Ctrl-Break and closing the console window arrive on a thread
// of their own: the handler removes an unfinished packed font under the
// lock that the packer holds while the font takes its final name, and ends
// the process with STATUS_CONTROL_C_EXIT.
#include "platform.h"
#include "utf16.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <random>
#include <shellapi.h>
#include <vector>

namespace tarven::platform {
namespace {

using utf16::from_utf8;
using utf16::to_utf8;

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

// ---- The interrupt guard ----------------------------------------------------

CRITICAL_SECTION guard_lock;
UINT console_output_code_page = 0; // 0: left as it was

// The unfinished packed font; empty while there is none. Its handle was
// opened with FILE_SHARE_DELETE, so the handler can mark it for deletion
// while the packer still writes to it.
std::wstring temporary_name;

void restore_console() {
    if (console_output_code_page != 0) {
        SetConsoleOutputCP(console_output_code_page);
    }
}

BOOL WINAPI on_interrupt(DWORD) {
    EnterCriticalSection(&guard_lock); // held until the process is gone
    if (!temporary_name.empty()) {
        DeleteFileW(temporary_name.c_str());
    }
    restore_console();
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

// ---- The packed font ----------------------------------------------------------

enum class Mode { NONE, REPLACE, IN_PLACE };
Mode mode = Mode::NONE;
std::wstring target_name; // the name the packed font takes, links resolved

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

bool is_folder(const std::wstring& name) {
    const DWORD attributes = GetFileAttributesW(name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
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

// Creates the packed font's new file in the target's folder, exclusively,
// and under the guard from its first moment.
std::FILE* create_temporary() {
    const std::wstring folder = folder_of(target_name);
    std::random_device entropy;
    for (int attempt = 0; attempt < 100; ++attempt) {
        wchar_t suffix[16];
        std::swprintf(suffix, 16, L"%08x", static_cast<unsigned>(entropy()));
        const std::wstring name = folder + L".tarven-" + suffix;
        EnterCriticalSection(&guard_lock);
        HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE,
                                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        const DWORD failure = GetLastError();
        if (file != INVALID_HANDLE_VALUE) {
            temporary_name = name;
        }
        LeaveCriticalSection(&guard_lock);
        if (file != INVALID_HANDLE_VALUE) {
            std::FILE* stream = stream_of(file, L"w+b");
            if (stream == nullptr) {
                discard_output(nullptr);
            }
            return stream;
        }
        if (failure != ERROR_FILE_EXISTS && failure != ERROR_ALREADY_EXISTS) {
            return nullptr;
        }
    }
    return nullptr;
}

} // namespace

void start_process(int& argc, char**& argv) {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // Fully buffered on a console too: the progress text is flushed where it
    // must show, and a console written byte by byte is ten times slower.
    std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
    InitializeCriticalSection(&guard_lock);
    SetConsoleCtrlHandler(on_interrupt, TRUE);
    if (is_console(GetStdHandle(STD_OUTPUT_HANDLE))) {
        console_output_code_page = GetConsoleOutputCP();
        SetConsoleOutputCP(CP_UTF8);
        std::atexit(restore_console);
    }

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

bool name_exists(const std::string& name) {
    return !name.empty() && GetFileAttributesW(from_utf8(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool seek(std::FILE* stream, std::uint64_t offset) {
    return offset <= static_cast<std::uint64_t>(INT64_MAX) &&
           _fseeki64(stream, static_cast<__int64>(offset), SEEK_SET) == 0;
}

// Windows has no request to start writing back without waiting for it:
// FlushFileBuffers in finish_output does it all.
void start_write_back(std::FILE*) {}

bool prepare_output(const std::string& name) {
    mode = Mode::NONE;
    const std::wstring wide_name = from_utf8(name);
    if (wide_name.empty() || is_folder(wide_name)) {
        return false;
    }
    switch (kind_of(wide_name)) {
    case FILE_TYPE_CHAR:
        mode = Mode::IN_PLACE;
        target_name = wide_name;
        return true;
    case FILE_TYPE_PIPE:
        return false;
    default:
        break;
    }
    target_name = resolved(wide_name);
    const std::wstring folder = folder_of(target_name);
    if (target_name.size() - folder.size() > MAX_NAME_PART ||
        (!folder.empty() && !is_folder(folder))) {
        return false;
    }
    mode = Mode::REPLACE;
    return true;
}

std::FILE* create_output() {
    if (mode == Mode::REPLACE) {
        return create_temporary();
    }
    if (mode != Mode::IN_PLACE) {
        return nullptr;
    }
    HANDLE file = CreateFileW(target_name.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    // The pointer update positions the device: a console cannot be, and
    // neither can a device that refuses to be.
    if (is_console(file)) {
        CloseHandle(file);
        return nullptr;
    }
    std::FILE* stream = stream_of(file, L"r+b");
    if (stream != nullptr && (!seek(stream, POSITION_PROBE) || !seek(stream, 0))) {
        std::fclose(stream);
        return nullptr;
    }
    return stream;
}

Finish finish_output(std::FILE* stream) {
    bool written = std::fflush(stream) == 0 && std::ferror(stream) == 0;
    if (written && mode == Mode::REPLACE) {
        HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
        written = FlushFileBuffers(file) != 0;
    }
    written = std::fclose(stream) == 0 && written;
    if (mode != Mode::REPLACE) {
        mode = Mode::NONE;
        return written ? Finish::DONE : Finish::FAILED;
    }
    EnterCriticalSection(&guard_lock);
    // Write-through: the move returns once it is on the disk.
    const bool moved = written && MoveFileExW(temporary_name.c_str(), target_name.c_str(),
                                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!moved) {
        DeleteFileW(temporary_name.c_str());
    }
    temporary_name.clear();
    LeaveCriticalSection(&guard_lock);
    mode = Mode::NONE;
    return moved ? Finish::DONE : Finish::FAILED;
}

void discard_output(std::FILE* stream) {
    if (stream != nullptr) {
        std::fclose(stream);
    }
    EnterCriticalSection(&guard_lock);
    if (!temporary_name.empty()) {
        DeleteFileW(temporary_name.c_str());
        temporary_name.clear();
    }
    LeaveCriticalSection(&guard_lock);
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
