// run_program for Windows: CreateProcessW with pipes on standard input,
// output and error. Names and arguments are UTF-8 and reach the program as
// UTF-16.
#include "child.h"
#include "utf16.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using tarven::utf16::from_utf8;

// One argument as the C runtime's command-line parser reads it back:
// quoted, with backslashes doubled only where a quote follows them.
void append_argument(std::wstring& line, const std::wstring& argument) {
    if (!line.empty()) {
        line += L' ';
    }
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            line.append(2 * backslashes + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line += c;
    }
    line.append(2 * backslashes, L'\\');
    line += L'"';
}

// Reads what a pipe holds now, without waiting.
void read_available(HANDLE pipe, std::string& text) {
    DWORD waiting = 0;
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
        char buffer[4096];
        DWORD got = 0;
        if (!ReadFile(pipe, buffer, std::min<DWORD>(waiting, sizeof buffer), &got, nullptr) ||
            got == 0) {
            return;
        }
        text.append(buffer, got);
    }
}

} // namespace

ChildResult run_program(const std::vector<std::string>& argv, const std::string& input,
                        const std::string& directory) {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out_read = nullptr;
    HANDLE out_write = nullptr;
    HANDLE err_read = nullptr;
    HANDLE err_write = nullptr;
    HANDLE in_read = nullptr;
    HANDLE in_write = nullptr;
    // Room for a whole transcript: the outputs are read as the child goes.
    const DWORD room = 1 << 20;
    if (!CreatePipe(&out_read, &out_write, &inherited, room) ||
        !CreatePipe(&err_read, &err_write, &inherited, room) ||
        !CreatePipe(&in_read, &in_write, &inherited, 0)) {
        std::abort();
    }
    // The child gets only its own ends.
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in_read;
    startup.hStdOutput = out_write;
    startup.hStdError = err_write;

    std::wstring command_line;
    for (const std::string& argument : argv) {
        append_argument(command_line, from_utf8(argument));
    }
    const std::wstring program = from_utf8(argv.at(0));
    const std::wstring folder = from_utf8(directory);
    PROCESS_INFORMATION process{};
    std::fflush(stdout);
    // A program that is there may still fail to start now and then under an
    // emulated system that many tests load at once; it is tried again then.
    // A program that is not there, or is no program, is not.
    BOOL started = FALSE;
    DWORD error = 0;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        if (attempt > 0) {
            Sleep(200 * attempt);
        }
        started =
            // A name without a folder is looked up the way a command line's is.
            CreateProcessW(program.find_first_of(L"\\/") == std::wstring::npos ? nullptr
                                                                               : program.c_str(),
                           &command_line[0], nullptr, nullptr, TRUE, 0, nullptr,
                           folder.empty() ? nullptr : folder.c_str(), &startup, &process);
        error = started ? 0 : GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
            error == ERROR_BAD_EXE_FORMAT || error == ERROR_ACCESS_DENIED) {
            break;
        }
    }
    CloseHandle(out_write);
    CloseHandle(err_write);
    CloseHandle(in_read);
    ChildResult result{"", started ? -1 : 127, 0, ""};
    if (!started) {
        // Said on standard error as well, so that a test that fails on it
        // shows why.
        result.err = argv.at(0) + ": cannot start: error " + std::to_string(error) + "\n";
        std::fwrite(result.err.data(), 1, result.err.size(), stderr);
        CloseHandle(out_read);
        CloseHandle(err_read);
        CloseHandle(in_write);
        return result;
    }

    // The input goes in while both outputs come out, so that no pipe can
    // fill up and stop both sides, until the child has ended and what it
    // wrote has been read. A process it started may hold the pipes open; it
    // is not waited for.
    std::thread feeder([in_write, &input] {
        DWORD written = 0;
        if (!input.empty()) {
            WriteFile(in_write, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
        }
        CloseHandle(in_write);
    });
    bool ended = false;
    while (!ended) {
        // The interval only bounds how late the child's end is noticed.
        ended = WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0;
        read_available(out_read, result.out);
        read_available(err_read, result.err);
    }
    CloseHandle(out_read);
    CloseHandle(err_read);
    feeder.join();
    std::fwrite(result.err.data(), 1, result.err.size(), stderr);

    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    result.exit_status = static_cast<int>(code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return result;
}

std::string tarven_binary() {
    const char* copy = std::getenv("TARVEN_TEST_BINARY");
    return copy != nullptr && *copy != '\0' ? copy : TARVEN_BINARY;
}
