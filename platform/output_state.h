// The state of an Output and of an OutputFolder. What every system keeps
// comes first and is served by output.cpp (the calls that only read it,
// construction and discard); posix.cpp and windows.cpp add their own and
// implement everything else.
#pragma once

#include "platform.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#ifdef _WIN32
#include <windows.h>
#endif

namespace tarven::platform {

#ifdef _WIN32
using SystemError = DWORD; // as GetLastError gives it
#else
using SystemError = int;        // as errno holds it
#endif

// One line for a failed call ("No space left on device"); each system's own.
std::string reason_of(SystemError error);

enum class Placing { NONE, REPLACING, IN_PLACE };

// The interrupt guard's record of an unfinished new file or folder; each
// system has its own.
struct Entry;
#ifndef _WIN32
struct FolderRecord;
#endif

struct Output::State {
    Placing placing = Placing::NONE;
    Existing existing = Existing::REPLACE;
    Refusal refusal = Refusal::NONE;
    std::FILE* stream = nullptr;
    Entry* named = nullptr; // the registry's entry while the new file has a name
    std::string reason;
    std::mutex put_failure; // guards reason while put_at runs on threads
#ifdef _WIN32
    std::wstring target; // the name the output takes, links resolved

    std::FILE* create_temporary();
#else
    std::string target;         // the name replaced, or written in place
    std::string target_folder;  // target's folder part
    bool target_absent = false; // nothing stood under target when the file was made
    std::uint64_t appended = 0;
    std::uint64_t written_back = 0;

    Finish replace();
#endif

    // Sets reason; false.
    bool failed(SystemError error);
    // Removes the unfinished new file, if any, under the guard.
    void remove_unfinished();
    // Forgets what the last prepare decided: the start of every prepare.
    void start(Existing how);
    bool refuse(Refusal why) {
        refusal = why;
        placing = Placing::NONE;
        return false;
    }
};

struct OutputFolder::State {
    Existing existing = Existing::REPLACE;
    Refusal refusal = Refusal::NONE;
    std::string reason;
    std::string left_over;
#ifdef _WIN32
    // Windows has no swap of two names in one step: an old folder is moved
    // aside, the new one moved in, and the old one removed.
    std::wstring target;
    std::wstring target_folder;
    Entry* named = nullptr; // the registry's entry of the unfinished new folder
    std::wstring marker;    // what a folder replaced holds

    std::wstring path_of(const std::string& relative) const;
#else
    std::string target;
    std::string target_folder;
    std::string root;               // the new folder's name while unfinished
    FolderRecord* record = nullptr; // the registry's record of it
    std::string marker;             // what a folder replaced holds
    int lock = -1;                  // the new folder, locked while this process lives

    Finish place();
#endif

    // Sets reason; false.
    bool failed(SystemError error);
    // Lets go of the registry's record, removing the new folder first if
    // asked. In a guarded section.
    void leave(bool remove);
    // Removes the unfinished new folder, if any, under the guard.
    void remove_unfinished();
    // Forgets what the last prepare decided: the start of every prepare.
    void start(Existing how);
    bool refuse(Refusal why) {
        refusal = why;
        return false;
    }
};

} // namespace tarven::platform
