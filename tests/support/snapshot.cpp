/*
 * Records a folder tree by walking it depth first and storing each entry under its relative path.
 * Results gather in one sorted map, so the order in which the system lists a folder has no effect
 * on a comparison.
 */
#include "snapshot.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void add_entries(const std::string& root, const std::string& relative, Snapshot& result) {
    const std::string folder = relative.empty() ? root : root + "/" + relative;
    DIR* listing = opendir(folder.c_str());
    // A folder that cannot be opened adds nothing below it; if the root is missing, the snapshot
    // is empty.
    if (listing == nullptr) {
        return;
    }
    while (dirent* item = readdir(listing)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        const std::string key = relative.empty() ? name : relative + "/" + name;
        const std::string path = root + "/" + key;
        struct stat status {};
        // Describes a link itself and not its target, so the walk does not descend through links
        // and cannot circle.
        lstat(path.c_str(), &status);
        // A folder's own time changes with any file made and removed in it;
        // its entries are compared one by one instead.
        bool is_folder = S_ISDIR(status.st_mode);
        Entry entry{is_folder, status.st_ino, status.st_mode,
                    is_folder ? 0 : status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec,
                    Bytes()};
        if (S_ISREG(status.st_mode) && access(path.c_str(), R_OK) == 0) {
            entry.content = read_file(path);
        } else if (S_ISLNK(status.st_mode)) {
            char target[4096];
            ssize_t length = readlink(path.c_str(), target, sizeof target);
            if (length > 0) {
                // readlink writes no terminating zero, so the length sets the end.
                entry.content.assign(target, target + length);
            }
        }
        result[key] = entry;
        if (is_folder) {
            add_entries(root, key, result);
        }
    }
    closedir(listing);
}

} // namespace

Snapshot snapshot(const std::string& root) {
    Snapshot result;
    add_entries(root, "", result);
    return result;
}

std::string names(const Snapshot& s) {
    std::string text;
    for (const auto& item : s) {
        text += item.first + " ";
    }
    return text;
}
