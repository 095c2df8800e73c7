// What a folder holds, entry by entry, to tell whether a run changed it.
#pragma once

#include "font_builder.h"

#include <cstdint>
#include <map>
#include <string>

struct Entry {
    bool folder;
    std::uintmax_t inode;
    unsigned mode;
    long long modified_ns; // 0 for folders
    Bytes content;         // of a readable regular file; a link's target
    bool operator==(const Entry& o) const {
        return folder == o.folder && inode == o.inode && mode == o.mode &&
               modified_ns == o.modified_ns && content == o.content;
    }
};

// Every entry under `root`, by its name relative to `root`.
using Snapshot = std::map<std::string, Entry>;

Snapshot snapshot(const std::string& root);

// The names of a snapshot, separated by blanks, for messages.
std::string names(const Snapshot& s);
