// The platform library on POSIX systems, with Linux's unnamed files and its
// /proc links where they exist.
#include "output_state.h"
#include "platform.h"
#include "posix_signals.h"
#include "raw_input.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sched.h>
#include <setjmp.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <utility>
#include <vector>
#ifdef __linux__
#include <sys/vfs.h>
#endif

namespace tarven::platform {

std::string reason_of(SystemError error) {
    return std::strerror(error);
}

namespace {

using posix::SignalsHeld;

// ---- Names ------------------------------------------------------------------

// A folder part as a name that can be opened.
std::string openable(const std::string& folder) {
    return folder.empty() ? std::string(".") : folder;
}

// A link in the process file system (/proc/self/fd/1, where /dev/stdout
// leads) stands for an open file rather than for a name: what it reaches can
// only be written in place.
bool is_open_file_link(const std::string& link) {
#ifdef __linux__
    constexpr long PROC_FILE_SYSTEM = 0x9fa0;
    struct statfs file_system {};
    return statfs(openable(folder_of(link)).c_str(), &file_system) == 0 &&
           static_cast<long>(file_system.f_type) == PROC_FILE_SYSTEM;
#else
    (void)link;
    return false;
#endif
}

bool read_link(const std::string& link, std::string& target) {
    char buffer[PATH_MAX];
    ssize_t length = readlink(link.c_str(), buffer, sizeof buffer);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof buffer) {
        return false;
    }
    target.assign(buffer, static_cast<std::size_t>(length));
    if (target.empty()) {
        return false;
    }
    if (target[0] != '/') {
        target = folder_of(link) + target;
    }
    return true;
}

// Linux's rule for links that stand in a sticky folder anyone may write to,
// as /tmp is (fs.protected_symlinks = 1): such a link is followed only for
// its owner, or where the folder's owner owns it too. Whatever the system's
// own setting, the links resolved here keep to it.
bool may_follow(const std::string& link, const struct stat& link_status) {
    struct stat folder {};
    if (stat(openable(folder_of(link)).c_str(), &folder) != 0) {
        return false;
    }
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return !shared || link_status.st_uid == geteuid() || link_status.st_uid == folder.st_uid;
}

// Every link among the parts of `path` checked by may_follow, and so the
// links those links lead through: a folder link another user planted in a
// shared folder is refused just as a file link is. NONE also where a part
// does not exist: what stands there is the caller's to judge. `budget`
// bounds the links looked at.
Refusal check_links(const std::string& path, int& budget) {
    std::string prefix = !path.empty() && path[0] == '/' ? "/" : "";
    std::size_t start = prefix.size();
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") {
            continue;
        }
        if (!prefix.empty() && prefix.back() != '/') {
            prefix += '/';
        }
        prefix += part;
        struct stat status {};
        if (lstat(prefix.c_str(), &status) != 0) {
            return Refusal::NONE;
        }
        if (!S_ISLNK(status.st_mode)) {
            continue;
        }
        if (--budget < 0) {
            return Refusal::LINK_LOOP;
        }
        if (!may_follow(prefix, status)) {
            return Refusal::UNSAFE_LINK;
        }
        std::string target;
        if (!read_link(prefix, target)) {
            return Refusal::CANNOT_LOOK;
        }
        const Refusal inner = check_links(target, budget);
        if (inner != Refusal::NONE) {
            return inner;
        }
    }
    return Refusal::NONE;
}

// The links among the folders of `name`, as check_links.
Refusal check_folder_links(const std::string& name) {
    int budget = 40;
    const Refusal refusal = check_links(folder_of(name), budget);
    return refusal == Refusal::UNSAFE_LINK ? Refusal::UNSAFE_FOLDER_LINK : refusal;
}

Refusal refusal_of(int error_number) {
    switch (error_number) {
    case ENOENT:
    case ENOTDIR:
        return Refusal::MISSING_FOLDER;
    case ELOOP:
        return Refusal::LINK_LOOP;
    case ENAMETOOLONG:
        return Refusal::NAME_TOO_LONG;
    default:
        return Refusal::CANNOT_LOOK;
    }
}

// ---- The interrupt guard ------------------------------------------------------
//
// Every temporary file that has a name is entered in a registry from the
// moment it is created until it has been renamed or removed. The registry is
// only ever changed in a guarded section: with the ending signals held back
// on the calling thread, under a mutex against the other threads, and with
// `registry_held` set against the signal handler. The handler, which runs on
// a thread that is in no guarded section, waits for `registry_held`, takes it
// for good, removes every file entered and ends the process: a file is
// either removed or has taken its name, and no thread can name another one
// after that.

} // namespace

struct Entry {
    Entry* next;
    bool in_use;
    char name[PATH_MAX];
};

namespace {

Entry* entries = nullptr; // only read or changed while held
std::mutex registry_mutex;
std::atomic<bool> registry_held{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler takes registry_held");

class GuardedSection {
  public:
    GuardedSection() : lock_(registry_mutex) {
        while (registry_held.exchange(true, std::memory_order_acquire)) {
            // Only a handler that is ending the process holds it here.
            sched_yield();
        }
    }
    ~GuardedSection() { registry_held.store(false, std::memory_order_release); }
    GuardedSection(const GuardedSection&) = delete;
    GuardedSection& operator=(const GuardedSection&) = delete;

  private:
    SignalsHeld held_; // first in, last out
    std::lock_guard<std::mutex> lock_;
};

// An unfinished new folder: its name and the names, relative to it, of
// what was put in it, in order, each ended by a zero byte.
} // namespace

struct FolderRecord {
    FolderRecord* next;
    bool in_use;
    char root[PATH_MAX];
    char* names;
    std::size_t size;
    std::size_t room;
};

namespace {

FolderRecord* folder_records = nullptr; // never freed; as `entries`

// Removes what was put in the folder, last first, and the folder itself;
// safe in a signal handler.
void remove_recorded(const FolderRecord& record) {
    const std::size_t root_length = std::strlen(record.root);
    std::size_t at = record.size;
    while (at > 0) {
        std::size_t start = at - 1;
        while (start > 0 && record.names[start - 1] != '\0') {
            --start;
        }
        const std::size_t length = at - 1 - start;
        char path[PATH_MAX];
        if (root_length + 1 + length < sizeof path) {
            std::memcpy(path, record.root, root_length);
            path[root_length] = '/';
            std::memcpy(path + root_length + 1, record.names + start, length);
            path[root_length + 1 + length] = '\0';
            if (unlink(path) != 0) {
                rmdir(path);
            }
        }
        at = start;
    }
    rmdir(record.root);
}

void remove_temporary_files_and_end(int signal_number) {
    while (registry_held.exchange(true, std::memory_order_acquire)) {
        // Another thread is in a guarded section, which ends soon.
        const timespec pause{0, 100000};
        nanosleep(&pause, nullptr);
    }
    for (Entry* entry = entries; entry != nullptr; entry = entry->next) {
        if (entry->in_use) {
            unlink(entry->name);
        }
    }
    for (FolderRecord* record = folder_records; record != nullptr; record = record->next) {
        if (record->in_use) {
            remove_recorded(*record);
        }
    }
    posix::end_as_by_default(signal_number);
}

// A record for the folder `root`, or nullptr where none can be had. In a
// guarded section.
FolderRecord* enter_folder(const std::string& root) {
    if (root.size() >= PATH_MAX) {
        return nullptr;
    }
    FolderRecord* record = folder_records;
    while (record != nullptr && record->in_use) {
        record = record->next;
    }
    if (record == nullptr) {
        record = new (std::nothrow) FolderRecord;
        if (record == nullptr) {
            return nullptr;
        }
        record->names = nullptr;
        record->room = 0;
        record->next = folder_records;
        folder_records = record;
    }
    std::memcpy(record->root, root.c_str(), root.size() + 1);
    record->size = 0;
    record->in_use = true;
    return record;
}

// Adds a name to the record; false where there is no memory for it. In a
// guarded section.
bool record_name(FolderRecord& record, const std::string& name) {
    if (record.size + name.size() + 1 > record.room) {
        const std::size_t room = std::max(record.room * 2, record.size + name.size() + 1 + 4096);
        char* names = static_cast<char*>(std::realloc(record.names, room));
        if (names == nullptr) {
            return false;
        }
        record.names = names;
        record.room = room;
    }
    std::memcpy(record.names + record.size, name.c_str(), name.size() + 1);
    record.size += name.size() + 1;
    return true;
}

// An entry for `name`, or nullptr where none can be had. In a guarded section.
Entry* enter(const std::string& name) {
    if (name.size() >= PATH_MAX) {
        return nullptr;
    }
    Entry* entry = entries;
    while (entry != nullptr && entry->in_use) {
        entry = entry->next;
    }
    if (entry == nullptr) {
        entry = new (std::nothrow) Entry;
        if (entry == nullptr) {
            return nullptr;
        }
        entry->next = entries;
        entries = entry;
    }
    std::memcpy(entry->name, name.c_str(), name.size() + 1);
    entry->in_use = true;
    return entry;
}

// Lets go of the entry, removing its file first if asked. In a guarded
// section.
void leave(Entry*& entry, bool remove) {
    if (entry != nullptr) {
        if (remove) {
            unlink(entry->name);
        }
        // Taken out of the registry and freed: a process that replaced a
        // file keeps nothing of it. The handler reads the list only while
        // it holds the registry, as this section does.
        for (Entry** link = &entries; *link != nullptr; link = &(*link)->next) {
            if (*link == entry) {
                *link = entry->next;
                break;
            }
        }
        delete entry;
        entry = nullptr;
    }
}

// ---- Writing ----------------------------------------------------------------

constexpr int NAME_ATTEMPTS = 100;

// A name beside `folder`'s other entries that no one is likely to use.
std::string fresh_temporary_name(const std::string& folder) {
    static std::atomic<unsigned long long> state{[] {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        return static_cast<unsigned long long>(now.tv_nsec) ^
               static_cast<unsigned long long>(now.tv_sec) << 20 ^
               static_cast<unsigned long long>(getpid()) << 40;
    }()};
    unsigned long long x = state.fetch_add(0x9E3779B97F4A7C15ull, std::memory_order_relaxed);
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    static const char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = folder + ".tarven-";
    for (int i = 0; i < 6; ++i) {
        name += LETTERS[x % (sizeof LETTERS - 1)];
        x /= sizeof LETTERS - 1;
    }
    return name;
}

// An unnamed file in the folder, or -1 with errno set.
int create_unnamed(const std::string& folder) {
#ifdef O_TMPFILE
    return open(openable(folder).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
#else
    (void)folder;
    errno = EOPNOTSUPP;
    return -1;
#endif
}

// Errors of an unnamed file that say the file system has none.
bool lacks_unnamed_files(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// A new named file in the folder, created exclusively and entered in the
// registry; -1 with errno set when none can be.
int create_named(const std::string& folder, Entry*& entry) {
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        const std::string name = fresh_temporary_name(folder);
        GuardedSection guarded;
        entry = enter(name);
        if (entry == nullptr) {
            errno = ENOMEM;
            return -1;
        }
        const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            return fd;
        }
        const int error = errno;
        leave(entry, false);
        errno = error;
        if (error != EEXIST) {
            return -1;
        }
    }
    return -1;
}

// The file replaced passes its mode, owner and group on to the new file, as
// far as the caller may set them. A set-user or set-group bit stays only with
// the owner or group it was given for.
void take_over_attributes(int fd, const struct stat& old) {
    bool owner_kept = old.st_uid == geteuid();
    bool group_kept = old.st_gid == getegid();
    if (!owner_kept || !group_kept) {
        if (fchown(fd, old.st_uid, old.st_gid) == 0) {
            owner_kept = group_kept = true;
        } else if (!group_kept && fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0) {
            group_kept = true;
        }
    }
    mode_t mode = old.st_mode & 07777;
    if (!owner_kept) {
        mode &= static_cast<mode_t>(~S_ISUID);
    }
    if (!group_kept) {
        mode &= static_cast<mode_t>(~S_ISGID);
    }
    fchmod(fd, mode);
}

// A device, or an open file reached through /proc, opened for writing in
// place; -1 unless it can be positioned for a later write over its start.
int open_in_place(const std::string& target) {
    int fd = open(target.c_str(), O_RDWR | O_TRUNC | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat status {};
    bool usable = fstat(fd, &status) == 0 &&
                  (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode) || S_ISREG(status.st_mode)) &&
                  lseek(fd, 0, SEEK_CUR) >= 0;
    if (!usable) {
        close(fd);
        errno = ESPIPE;
        return -1;
    }
    return fd;
}

// A folder's entries made durable: after a rename, the new name survives a
// power loss. A file system that has nothing to sync for folders is no
// failure.
bool sync_folder(const std::string& folder) {
    int fd = open(openable(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool synced = fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
    const int error = errno;
    close(fd);
    errno = error;
    return synced;
}

// Gives the unnamed file `name`; fails with EEXIST where a file stands.
int link_unnamed_as(int fd, const std::string& name) {
    const std::string fd_link = "/proc/self/fd/" + std::to_string(fd);
    int linked = linkat(AT_FDCWD, fd_link.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
#ifdef AT_EMPTY_PATH
    if (linked != 0 && errno == ENOENT && access("/proc/self/fd", F_OK) != 0) {
        linked = linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
    }
#endif
    return linked;
}

// Gives the unnamed file a name of its own in `folder`, entered in the
// registry; false with errno set when it cannot have one. In a guarded
// section.
bool link_unnamed(int fd, const std::string& folder, Entry*& entry) {
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        const std::string name = fresh_temporary_name(folder);
        entry = enter(name);
        if (entry == nullptr) {
            errno = ENOMEM;
            return false;
        }
        if (link_unnamed_as(fd, name) == 0) {
            return true;
        }
        const int error = errno;
        leave(entry, false);
        errno = error;
        if (error != EEXIST) {
            return false;
        }
    }
    return false;
}

enum class Naming { OURS, ANOTHER, UNKNOWN };

// OURS while the name still names the new file, ANOTHER where something else
// was put under it meanwhile, UNKNOWN with errno set where the name cannot be
// looked at.
Naming still_names(const char* name, const struct stat& file) {
    struct stat named {};
    if (lstat(name, &named) != 0) {
        return errno == ENOENT ? Naming::ANOTHER : Naming::UNKNOWN;
    }
    return named.st_dev == file.st_dev && named.st_ino == file.st_ino ? Naming::OURS
                                                                      : Naming::ANOTHER;
}

// Puts the file under `from` in the place of `to` unless a file stands there
// (EEXIST).
bool rename_without_replacing(const char* from, const char* to) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
#endif
    // Without that rename a hard link refuses an existing name just as well.
    if (link(from, to) != 0) {
        return false;
    }
    unlink(from);
    return true;
}

// Removes `name` in the folder `at` with all that it holds, following no
// link; false with errno set when any of it stays.
bool remove_tree_at(int at, const char* name) {
    if (unlinkat(at, name, 0) == 0) {
        return true;
    }
    if (errno != EISDIR && errno != EPERM) {
        return errno == ENOENT;
    }
    const int fd = openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    DIR* folder = fdopendir(fd);
    if (folder == nullptr) {
        close(fd);
        return false;
    }
    bool removed = true;
    int first_error = 0;
    while (const dirent* entry = readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        if (!remove_tree_at(dirfd(folder), entry->d_name) && removed) {
            removed = false;
            first_error = errno;
        }
    }
    closedir(folder);
    if (unlinkat(at, name, AT_REMOVEDIR) != 0) {
        return false;
    }
    errno = first_error;
    return removed;
}

// Swaps two names in one step; false with errno EINVAL or ENOSYS where the
// system or the file system cannot.
bool exchange_names(const char* one, const char* other) {
#if defined(__linux__) && defined(RENAME_EXCHANGE)
    return renameat2(AT_FDCWD, one, AT_FDCWD, other, RENAME_EXCHANGE) == 0;
#else
    (void)one;
    (void)other;
    errno = ENOSYS;
    return false;
#endif
}

// ---- Folders of ours ------------------------------------------------------------
//
// A new folder, and an old one swapped out of the way, are named
// ".tarven-PID-XXXXXX" by the process that fills or removes them, which also
// holds a lock on a new one while it lives. A kill leaves such a folder
// behind; the next run that writes a folder beside it removes it, once its
// process has ended.

// A new folder's name in `folder`, with this process's number in it.
std::string fresh_folder_name(const std::string& folder) {
    std::string name = fresh_temporary_name(folder);
    name.insert(folder.size() + std::strlen(".tarven-"), std::to_string(getpid()) + "-");
    return name;
}

// The process whose folder `name` is by its form, or 0 where it is no name
// of ours.
pid_t owner_of(const char* name) {
    const char* const PREFIX = ".tarven-";
    if (std::strncmp(name, PREFIX, std::strlen(PREFIX)) != 0) {
        return 0;
    }
    const char* at = name + std::strlen(PREFIX);
    long long pid = 0;
    int digits = 0;
    for (; *at >= '0' && *at <= '9' && digits < 10; ++at, ++digits) {
        pid = pid * 10 + (*at - '0');
    }
    if (digits == 0 || *at != '-' || std::strlen(at + 1) != 6 || pid <= 0 || pid > INT_MAX) {
        return 0;
    }
    for (const char* c = at + 1; *c != '\0'; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c)) == 0) {
            return 0;
        }
    }
    return static_cast<pid_t>(pid);
}

// Removes from `folder` what ended runs left there: each folder named as
// ours, of this user, whose process has ended and whose lock no one holds.
// Two such folders of one process are the old folder moved aside and the
// new one, of a run ended between its two renames where the system cannot
// swap two names: they are kept, for neither stands under its name.
void remove_stale_folders(const std::string& folder) {
    DIR* listing = opendir(openable(folder).c_str());
    if (listing == nullptr) {
        return;
    }
    const int at = dirfd(listing);
    std::vector<std::pair<std::string, pid_t>> stale;
    while (const dirent* entry = readdir(listing)) {
        const pid_t pid = owner_of(entry->d_name);
        struct stat status {};
        if (pid == 0 || pid == getpid() ||
            fstatat(at, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(status.st_mode) || status.st_uid != geteuid()) {
            continue;
        }
        if (kill(pid, 0) == 0 || errno != ESRCH) {
            continue; // its process lives, or cannot be told
        }
        stale.emplace_back(entry->d_name, pid);
    }
    for (const auto& [name, pid] : stale) {
        const auto of_pid = [pid = pid](const auto& other) { return other.second == pid; };
        if (std::count_if(stale.begin(), stale.end(), of_pid) > 1) {
            continue;
        }
        const int fd = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            remove_tree_at(at, name.c_str());
        }
        close(fd);
    }
    closedir(listing);
}

// True when a folder that holds `marker` stands under `name`: the only thing
// a new folder replaces.
bool replaceable_folder(const std::string& name, const std::string& marker) {
    struct stat status {};
    struct stat marked {};
    return lstat(name.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           lstat((name + "/" + marker).c_str(), &marked) == 0;
}

bool is_real_folder(const std::string& name) {
    struct stat status {};
    return lstat(name.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

// ---- Output ---------------------------------------------------------------------

bool Output::prepare(const std::string& name, Existing existing) {
    discard();
    State& s = *state_;
    s.start(existing);
    if (name.empty()) {
        return s.refuse(Refusal::NO_NAME);
    }
    constexpr int MAX_LINKS = 40;
    std::string current = name;
    struct stat status {};
    bool exists = false;
    for (int links = 0;; ++links) {
        const Refusal folders = check_folder_links(current);
        if (folders != Refusal::NONE) {
            return s.refuse(folders);
        }
        if (lstat(current.c_str(), &status) != 0) {
            if (errno != ENOENT) {
                s.reason = reason_of(errno);
                return s.refuse(refusal_of(errno));
            }
            break;
        }
        exists = true;
        if (existing == Existing::KEEP) {
            return s.refuse(S_ISDIR(status.st_mode) ? Refusal::FOLDER : Refusal::EXISTS);
        }
        if (!S_ISLNK(status.st_mode)) {
            break;
        }
        if (!may_follow(current, status)) {
            return s.refuse(Refusal::UNSAFE_LINK);
        }
        if (is_open_file_link(current)) {
            if (stat(current.c_str(), &status) != 0) {
                s.reason = reason_of(errno);
                return s.refuse(refusal_of(errno));
            }
            if (S_ISDIR(status.st_mode)) {
                return s.refuse(Refusal::FOLDER);
            }
            if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) {
                return s.refuse(Refusal::NOT_A_FILE);
            }
            s.target = current;
            s.target_folder = folder_of(current);
            s.placing = Placing::IN_PLACE;
            return true;
        }
        std::string next;
        if (links == MAX_LINKS) {
            return s.refuse(Refusal::LINK_LOOP);
        }
        if (!read_link(current, next)) {
            return s.refuse(Refusal::CANNOT_LOOK);
        }
        current = next;
        exists = false;
    }
    s.target = current;
    s.target_folder = folder_of(current);
    if (exists) {
        if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) {
            s.placing = Placing::IN_PLACE;
            return true;
        }
        if (S_ISDIR(status.st_mode)) {
            return s.refuse(Refusal::FOLDER);
        }
        if (!S_ISREG(status.st_mode)) {
            return s.refuse(Refusal::NOT_A_FILE);
        }
    } else {
        struct stat folder {};
        if (stat(openable(s.target_folder).c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
            return s.refuse(Refusal::MISSING_FOLDER);
        }
    }
    long longest = pathconf(openable(s.target_folder).c_str(), _PC_NAME_MAX);
    if (longest > 0 && base_name(s.target).size() > static_cast<std::size_t>(longest)) {
        return s.refuse(Refusal::NAME_TOO_LONG);
    }
    s.placing = Placing::REPLACING;
    return true;
}

std::FILE* Output::create() {
    State& s = *state_;
    s.reason.clear();
    s.appended = s.written_back = 0;
    int fd = -1;
    if (s.placing == Placing::IN_PLACE) {
        fd = open_in_place(s.target);
    } else if (s.placing == Placing::REPLACING) {
        fd = create_unnamed(s.target_folder);
        if (fd < 0 && lacks_unnamed_files(errno)) {
            fd = create_named(s.target_folder, s.named);
        }
        const int error = errno;
        struct stat old {};
        s.target_absent = false;
        if (fd >= 0 && lstat(s.target.c_str(), &old) == 0) {
            if (S_ISREG(old.st_mode)) {
                take_over_attributes(fd, old);
            }
        } else if (fd >= 0) {
            s.target_absent = errno == ENOENT;
        }
        errno = error;
    } else {
        errno = EINVAL;
    }
    if (fd < 0) {
        s.failed(errno);
        return nullptr;
    }
    s.stream = fdopen(fd, "w+b");
    if (s.stream == nullptr) {
        s.failed(errno);
        close(fd);
        GuardedSection guarded;
        leave(s.named, true);
    }
    return s.stream;
}

bool Output::write(const void* bytes, std::size_t count) {
    State& s = *state_;
    if (s.stream == nullptr) {
        return s.failed(EBADF);
    }
    errno = 0;
    if (std::fwrite(bytes, 1, count, s.stream) != count) {
        return s.failed(errno != 0 ? errno : EIO);
    }
    s.appended += count;
    // The bytes start on their way to the disk every 8 MB, so that making the
    // file durable at the end has little left to wait for.
    if (s.appended - s.written_back >= (8u << 20)) {
        start_write_back();
        s.written_back = s.appended;
    }
    return true;
}

bool Output::write_at(std::uint64_t offset, const void* bytes, std::size_t count) {
    State& s = *state_;
    if (s.stream == nullptr) {
        return s.failed(EBADF);
    }
    errno = 0;
    if (!seek(s.stream, offset) || std::fwrite(bytes, 1, count, s.stream) != count ||
        fseeko(s.stream, 0, SEEK_END) != 0) {
        return s.failed(errno != 0 ? errno : EIO);
    }
    return true;
}

bool Output::put_at(std::uint64_t offset, const void* bytes, std::size_t count) {
    State& s = *state_;
    const auto* from = static_cast<const std::uint8_t*>(bytes);
    int error = s.stream == nullptr ? EBADF : 0;
    while (error == 0 && count > 0) {
        const ssize_t put = pwrite(fileno(s.stream), from, count, static_cast<off_t>(offset));
        if (put > 0) {
            from += put;
            offset += static_cast<std::uint64_t>(put);
            count -= static_cast<std::size_t>(put);
        } else if (put == 0 || errno != EINTR) {
            error = put == 0 ? EIO : errno;
        }
    }
    if (error != 0) {
        std::lock_guard<std::mutex> lock(s.put_failure);
        return s.failed(error);
    }
    return true;
}

void Output::start_write_back_to(std::uint64_t end) {
#if defined(__linux__)
    if (state_->stream != nullptr && end > 0) {
        sync_file_range(fileno(state_->stream), 0, static_cast<off_t>(end), SYNC_FILE_RANGE_WRITE);
    }
#else
    (void)end;
#endif
}

void Output::start_write_back() {
#if defined(__linux__)
    // Everything up to the stream's position: earlier ranges already on
    // their way cost nothing more.
    if (state_->stream != nullptr) {
        const off_t end = ftello(state_->stream);
        if (end > 0) {
            sync_file_range(fileno(state_->stream), 0, end, SYNC_FILE_RANGE_WRITE);
        }
    }
#endif
}

Finish Output::finish() {
    State& s = *state_;
    if (s.stream == nullptr) {
        s.failed(EBADF);
        return Finish::FAILED;
    }
    errno = 0;
    bool written = std::fflush(s.stream) == 0 && std::ferror(s.stream) == 0;
    if (written && fsync(fileno(s.stream)) != 0) {
        // A device such as /dev/null has nothing to make durable.
        written = s.placing == Placing::IN_PLACE && (errno == EINVAL || errno == ENOTSUP);
    }
    if (!written) {
        s.failed(errno != 0 ? errno : EIO);
        discard();
        return Finish::FAILED;
    }
    if (s.placing != Placing::REPLACING) {
        std::FILE* stream = s.stream;
        s.stream = nullptr;
        s.placing = Placing::NONE;
        if (std::fclose(stream) != 0) {
            s.failed(errno);
            return Finish::FAILED;
        }
        return Finish::DONE;
    }
    return s.replace();
}

// The new file, complete and durable, takes the target's name.
Finish Output::State::replace() {
    std::FILE* const file = stream;
    stream = nullptr;
    placing = Placing::NONE;
    const Finish placed = [&] {
        const int fd = fileno(file);
        struct stat packed {};
        bool ready = fstat(fd, &packed) == 0;
        int error = errno;
        GuardedSection guarded;
        if (ready && named == nullptr) {
            // Where nothing stands under the name, the unnamed file takes it
            // in one step, so no instant leaves a name of ours behind. Should
            // a file have appeared there meanwhile, it is replaced as any
            // other, or kept.
            if (target_absent || existing == Existing::KEEP) {
                if (link_unnamed_as(fd, target) == 0) {
                    if (std::fclose(file) != 0) {
                        failed(errno);
                        unlink(target.c_str());
                        return Finish::FAILED;
                    }
                    return Finish::DONE;
                }
                error = errno;
                if (existing == Existing::KEEP || error != EEXIST) {
                    std::fclose(file);
                    failed(error);
                    return error == EEXIST ? Finish::EXISTS : Finish::FAILED;
                }
            }
            ready = link_unnamed(fd, target_folder, named);
            error = errno;
        }
        const bool closed = std::fclose(file) == 0;
        if (ready && !closed) {
            error = errno;
        }
        const Naming naming = ready && closed ? still_names(named->name, packed) : Naming::UNKNOWN;
        if (naming == Naming::UNKNOWN && ready && closed) {
            error = errno;
        }
        if (naming != Naming::OURS) {
            if (naming == Naming::ANOTHER) {
                // Someone else's file under our temporary name: not ours to
                // remove.
                leave(named, false);
                error = EEXIST;
            }
            // Where the name could not be looked at, it most likely still
            // holds our file, which goes as after any other failure.
            leave(named, true);
            failed(error);
            return Finish::FAILED;
        }
        const bool renamed = existing == Existing::KEEP
                                 ? rename_without_replacing(named->name, target.c_str())
                                 : std::rename(named->name, target.c_str()) == 0;
        if (!renamed) {
            error = errno;
            leave(named, true);
            failed(error);
            return error == EEXIST && existing == Existing::KEEP ? Finish::EXISTS : Finish::FAILED;
        }
        leave(named, false);
        return Finish::DONE;
    }();
    if (placed != Finish::DONE) {
        return placed;
    }
    if (!sync_folder(target_folder)) {
        failed(errno);
        return Finish::NOT_DURABLE;
    }
    return Finish::DONE;
}

void Output::State::remove_unfinished() {
    if (named != nullptr) {
        GuardedSection guarded;
        leave(named, true);
    }
}

// ---- OutputFolder -----------------------------------------------------------------

void OutputFolder::State::leave(bool remove) {
    if (lock >= 0) {
        close(lock);
        lock = -1;
    }
    if (record == nullptr) {
        return;
    }
    if (remove) {
        remove_tree_at(AT_FDCWD, root.c_str());
    }
    record->in_use = false;
    record = nullptr;
}

bool OutputFolder::prepare(const std::string& name, Existing existing, const std::string& marker) {
    discard();
    State& s = *state_;
    s.start(existing);
    if (name.empty()) {
        return s.refuse(Refusal::NO_NAME);
    }
    s.marker = marker;
    constexpr int MAX_LINKS = 40;
    std::string current = name;
    for (int links = 0;; ++links) {
        while (current.size() > 1 && current.back() == '/') {
            current.pop_back();
        }
        const Refusal folders = check_folder_links(current);
        if (folders != Refusal::NONE) {
            return s.refuse(folders);
        }
        struct stat status {};
        if (lstat(current.c_str(), &status) != 0) {
            if (errno != ENOENT) {
                s.failed(errno);
                return s.refuse(refusal_of(errno));
            }
            if (links > 0) {
                return s.refuse(Refusal::DANGLING_LINK);
            }
            break;
        }
        if (existing == Existing::KEEP) {
            return s.refuse(Refusal::EXISTS);
        }
        if (S_ISLNK(status.st_mode)) {
            // Followed as an Output follows a link: the folder it leads to
            // is replaced, and the link stays.
            if (!may_follow(current, status)) {
                return s.refuse(Refusal::UNSAFE_LINK);
            }
            if (links == MAX_LINKS) {
                return s.refuse(Refusal::LINK_LOOP);
            }
            std::string next;
            if (!read_link(current, next)) {
                return s.refuse(Refusal::CANNOT_LOOK);
            }
            current = next;
            continue;
        }
        if (!S_ISDIR(status.st_mode)) {
            return s.refuse(Refusal::NOT_A_FOLDER);
        }
        if (!replaceable_folder(current, marker)) {
            return s.refuse(Refusal::OTHER_FOLDER);
        }
        break;
    }
    s.target = current;
    s.target_folder = folder_of(s.target);
    struct stat folder {};
    if (stat(openable(s.target_folder).c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
        return s.refuse(Refusal::MISSING_FOLDER);
    }
    return true;
}

bool OutputFolder::create() {
    State& s = *state_;
    remove_stale_folders(s.target_folder);
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        const std::string name = fresh_folder_name(s.target_folder);
        GuardedSection guarded;
        s.record = enter_folder(name);
        if (s.record == nullptr) {
            return s.failed(ENOMEM);
        }
        s.root = name;
        if (mkdir(name.c_str(), 0777) == 0) {
            // The lock tells a later run that this folder's process lives;
            // where the file system has no locks, the number in its name
            // does.
            s.lock = open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (s.lock >= 0 && flock(s.lock, LOCK_EX | LOCK_NB) != 0) {
                close(s.lock);
                s.lock = -1;
            }
            return true;
        }
        const int error = errno;
        s.leave(false);
        if (error != EEXIST) {
            return s.failed(error);
        }
    }
    return s.failed(EEXIST);
}

bool OutputFolder::add_folder(const std::string& relative) {
    State& s = *state_;
    if (s.record == nullptr) {
        return s.failed(EBADF);
    }
    GuardedSection guarded;
    if (!record_name(*s.record, relative)) {
        return s.failed(ENOMEM);
    }
    if (mkdir((s.root + "/" + relative).c_str(), 0777) != 0) {
        return s.failed(errno);
    }
    return true;
}

bool OutputFolder::add_file(const std::string& relative, const void* bytes, std::size_t count) {
    State& s = *state_;
    if (s.record == nullptr) {
        return s.failed(EBADF);
    }
    int fd = -1;
    {
        GuardedSection guarded;
        if (!record_name(*s.record, relative)) {
            return s.failed(ENOMEM);
        }
        fd = open((s.root + "/" + relative).c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            return s.failed(errno);
        }
    }
    const auto* at = static_cast<const std::uint8_t*>(bytes);
    std::size_t done = 0;
    int error = 0;
    while (done < count && error == 0) {
        const ssize_t n = write(fd, at + done, count - done);
        if (n < 0 && errno != EINTR) {
            error = errno;
        } else if (n > 0) {
            done += static_cast<std::size_t>(n);
        }
    }
#ifndef __linux__
    // Without syncfs each file is made durable on its own.
    if (error == 0 && fsync(fd) != 0) {
        error = errno;
    }
#endif
    if (close(fd) != 0 && error == 0) {
        error = errno;
    }
    return error == 0 || s.failed(error);
}

Finish OutputFolder::finish() {
    State& s = *state_;
    if (s.record == nullptr) {
        s.failed(EBADF);
        return Finish::FAILED;
    }
#ifdef __linux__
    const int fd = open(s.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool durable = fd >= 0 && syncfs(fd) == 0;
    const int error = errno;
    if (fd >= 0) {
        close(fd);
    }
#else
    const bool durable = sync_folder(s.root + "/");
    const int error = errno;
#endif
    if (!durable) {
        s.failed(error);
        discard();
        return Finish::FAILED;
    }
    const Finish placed = s.place();
    if (placed != Finish::DONE) {
        return placed;
    }
    if (!sync_folder(s.target_folder)) {
        s.failed(errno);
        return Finish::NOT_DURABLE;
    }
    return Finish::DONE;
}

// The new folder takes the target's name; an old one there is removed.
Finish OutputFolder::State::place() {
    GuardedSection guarded;
    const char* const from = root.c_str();
    const char* const to = target.c_str();
    bool moved = false;
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    moved = renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0;
    int error = errno;
    if (!moved && error != EEXIST && error != EINVAL && error != ENOSYS) {
        failed(error);
        leave(true);
        return Finish::FAILED;
    }
    const bool stands = !moved && (error == EEXIST || name_exists(target));
#else
    int error = 0;
    const bool stands = name_exists(target);
#endif
    if (!moved && !stands) {
        // Without an atomic refusal: nothing stood there a moment ago.
        moved = std::rename(from, to) == 0;
        error = errno;
    } else if (!moved && existing == Existing::KEEP) {
        failed(EEXIST);
        leave(true);
        return Finish::EXISTS;
    } else if (!moved) {
        // Whatever took the name since prepare is kept unless it is a folder
        // that may be replaced.
        if (!replaceable_folder(target, marker)) {
            failed(EEXIST);
            leave(true);
            return Finish::FAILED;
        }
        if (exchange_names(from, to)) {
            if (!is_real_folder(root)) {
                // Something else took the name in the instant before the
                // swap: it goes back, untouched.
                error = exchange_names(from, to) ? EEXIST : errno;
                failed(error);
                leave(true);
                return Finish::FAILED;
            }
            // From here on the new folder's name holds the old folder.
            left_over = root;
            moved = true;
        } else if (errno == EINVAL || errno == ENOSYS) {
            const std::string aside = fresh_folder_name(target_folder);
            moved = std::rename(to, aside.c_str()) == 0;
            error = errno;
            if (moved && !is_real_folder(aside)) {
                std::rename(aside.c_str(), to);
                moved = false;
                error = EEXIST;
            } else if (moved && std::rename(from, to) != 0) {
                error = errno;
                std::rename(aside.c_str(), to);
                moved = false;
            }
            left_over = moved ? aside : std::string();
        } else {
            error = errno;
        }
        if (!moved) {
            failed(error);
            leave(true);
            return Finish::FAILED;
        }
        record->in_use = false;
        record = nullptr;
        leave(false);
        // A removal cut short by a kill, or failing here, leaves the old
        // folder under a name of ours, which the next run removes.
        if (remove_tree_at(AT_FDCWD, left_over.c_str())) {
            left_over.clear();
        }
        return Finish::DONE;
    }
    if (!moved) {
        failed(error);
        leave(true);
        return Finish::FAILED;
    }
    record->in_use = false;
    record = nullptr;
    leave(false);
    return Finish::DONE;
}

void OutputFolder::State::remove_unfinished() {
    if (record != nullptr) {
        GuardedSection guarded;
        leave(true);
    }
}

bool is_folder(const std::string& name) {
    struct stat status {};
    return !name.empty() && stat(name.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

void run_without_standard_error(void (*call)(void*), void* context) {
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const bool held = saved >= 0 && nowhere >= 0 && dup2(nowhere, STDERR_FILENO) >= 0;
    if (nowhere >= 0) {
        close(nowhere);
    }
    call(context);
    if (held) {
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
    }
    if (saved >= 0) {
        close(saved);
    }
}

// ---- Console --------------------------------------------------------------------

namespace {

using posix::ENDING_SIGNAL_COUNT;
using posix::ENDING_SIGNALS;

// The terminal's settings before and while one key is read; the signal
// handlers put them back before the process ends or stops, and the key
// settings again when it continues.
termios saved_terminal;
termios key_terminal;
volatile std::sig_atomic_t terminal_changed = 0;
struct sigaction actions_before_key[ENDING_SIGNAL_COUNT];
struct sigaction suspend_action_before_key;
struct sigaction continue_action_before_key;

void restore_terminal_and_reraise(int signal_number) {
    if (terminal_changed) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
        terminal_changed = 0;
    }
    // Hand the signal to whatever handled it before, so that an ended
    // process behaves as the user expects.
    for (std::size_t i = 0; i < ENDING_SIGNAL_COUNT; ++i) {
        if (ENDING_SIGNALS[i] == signal_number) {
            sigaction(signal_number, &actions_before_key[i], nullptr);
        }
    }
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal_number);
}

void suspend_with_terminal_restored(int signal_number) {
    int saved_errno = errno;
    if (terminal_changed) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    }
    struct sigaction own {};
    sigaction(signal_number, &suspend_action_before_key, &own);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal_number); // the process stops here until it is continued
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    sigaction(signal_number, &own, nullptr);
    if (terminal_changed) {
        tcsetattr(STDIN_FILENO, TCSANOW, &key_terminal);
    }
    errno = saved_errno;
}

// Continued after a stop that did not pass through the handler above
// (SIGSTOP): the key settings again.
void continue_with_key_terminal(int) {
    int saved_errno = errno;
    if (terminal_changed) {
        tcsetattr(STDIN_FILENO, TCSANOW, &key_terminal);
    }
    errno = saved_errno;
}

void install_key_handlers() {
    posix::install_for_ending_signals(restore_terminal_and_reraise, actions_before_key);
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = suspend_with_terminal_restored;
    sigaction(SIGTSTP, &action, &suspend_action_before_key);
    if (suspend_action_before_key.sa_handler == SIG_IGN) {
        sigaction(SIGTSTP, &suspend_action_before_key, nullptr);
    }
    action.sa_handler = continue_with_key_terminal;
    action.sa_flags = SA_RESTART;
    sigaction(SIGCONT, &action, &continue_action_before_key);
}

void remove_key_handlers() {
    for (std::size_t i = 0; i < ENDING_SIGNAL_COUNT; ++i) {
        sigaction(ENDING_SIGNALS[i], &actions_before_key[i], nullptr);
    }
    sigaction(SIGTSTP, &suspend_action_before_key, nullptr);
    sigaction(SIGCONT, &continue_action_before_key, nullptr);
}

int read_byte(unsigned char& byte) {
    ssize_t got = 0;
    do {
        got = read(STDIN_FILENO, &byte, 1);
    } while (got < 0 && errno == EINTR);
    return static_cast<int>(got);
}

int read_terminal_key() {
    if (tcgetattr(STDIN_FILENO, &saved_terminal) != 0) {
        return std::getchar();
    }
    key_terminal = saved_terminal;
    key_terminal.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    key_terminal.c_cc[VMIN] = 1;
    key_terminal.c_cc[VTIME] = 0;
    {
        SignalsHeld held(true);
        install_key_handlers();
        terminal_changed = 1;
        tcsetattr(STDIN_FILENO, TCSANOW, &key_terminal);
    }

    unsigned char byte = 0;
    int key = read_byte(byte) == 1 ? byte : -1;
    if (key == 0x1B) {
        // The rest of an escape sequence arrives at once; a lone Escape key
        // leaves nothing more to read after a tenth of a second.
        termios drain = key_terminal;
        drain.c_cc[VMIN] = 0;
        drain.c_cc[VTIME] = 1;
        tcsetattr(STDIN_FILENO, TCSANOW, &drain);
        unsigned char rest[16];
        while (read(STDIN_FILENO, rest, sizeof rest) > 0) {
        }
    }

    SignalsHeld held(true);
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    terminal_changed = 0;
    remove_key_handlers();
    return key;
}

// ---- Reading ----------------------------------------------------------------

// Moves all `count` bytes by calls of `step(done)`, each of which moves some
// of the bytes behind the first `done` and returns how many, or -1 with errno
// set; again after a signal and after a short move. A step that moves nothing
// ends it with `ended` as the failure. False, with `failure` set, on an error.
template <typename Step>
bool move_all(std::size_t count, const char* ended, std::string& failure, Step step) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = step(done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            failure = "cannot read: " + reason_of(errno);
            return false;
        }
        if (n == 0) {
            failure = ended;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

class PosixInput : public RawInput {
  public:
    explicit PosixInput(int fd) : fd_(fd) {}
    ~PosixInput() override { close(fd_); }
    bool read_at(std::uint64_t offset, std::uint8_t* out, std::size_t count,
                 std::string& failure) override {
        return move_all(count, "cannot read: the file became shorter while it was read", failure,
                        [&](std::size_t done) {
                            return pread(fd_, out + done, count - done,
                                         static_cast<off_t>(offset + done));
                        });
    }
    long long read_next(std::uint8_t* out, std::size_t count, std::string& failure) override {
        for (;;) {
            const ssize_t n = read(fd_, out, count);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                failure = "cannot read: " + reason_of(errno);
            }
            return n;
        }
    }

  private:
    int fd_;
};

} // namespace

namespace {

// An open descriptor, or -1 with errno set, as a raw input.
std::unique_ptr<RawInput> raw_input_of(int fd, bool& regular, std::uint64_t& size,
                                       std::string& failure) {
    if (fd < 0) {
        failure = "cannot open: " + reason_of(errno);
        return nullptr;
    }
    struct stat status {};
    const int stat_error = fstat(fd, &status) == 0 ? 0 : errno;
    if (stat_error != 0 || S_ISDIR(status.st_mode)) {
        failure = "cannot read: " + reason_of(stat_error != 0 ? stat_error : EISDIR);
        close(fd);
        return nullptr;
    }
    regular = S_ISREG(status.st_mode);
    size = regular ? static_cast<std::uint64_t>(status.st_size) : 0;
    return std::make_unique<PosixInput>(fd);
}

} // namespace

std::unique_ptr<RawInput> open_raw_input(const std::string& name, bool& regular,
                                         std::uint64_t& size, std::string& failure) {
    return raw_input_of(open(name.c_str(), O_RDONLY | O_CLOEXEC), regular, size, failure);
}

std::unique_ptr<RawInput> open_raw_standard_input(bool& regular, std::uint64_t& size,
                                                  std::string& failure) {
    return raw_input_of(fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0), regular, size, failure);
}

// ---- The process ------------------------------------------------------------------

// POSIX gives the arguments as they are, and has no text mode.
void start_process(int&, char**&) {}

void prepare_console_output() {}

void guard_interrupts() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        static struct sigaction previous[posix::ENDING_SIGNAL_COUNT];
        posix::install_for_ending_signals(remove_temporary_files_and_end, previous);
    });
}

void fail_writes_past_file_size_limit() {
    std::signal(SIGXFSZ, SIG_IGN);
}

unsigned available_processors() {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return static_cast<unsigned>(CPU_COUNT(&set));
    }
#endif
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1u;
}

// ---- Names and folders ------------------------------------------------------------

std::string folder_of(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

std::string base_name(const std::string& name) {
    return name.substr(folder_of(name).size());
}

bool name_exists(const std::string& name) {
    struct stat status {};
    return !name.empty() && lstat(name.c_str(), &status) == 0;
}

bool make_folders(const std::string& name, std::string& failure) {
    for (std::size_t end = name.find('/', 1);; end = name.find('/', end + 1)) {
        const std::string part = name.substr(0, end);
        if (!part.empty() && mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            failure = "cannot create the folder: " + reason_of(errno);
            return false;
        }
        if (end == std::string::npos) {
            break;
        }
    }
    struct stat status {};
    if (stat(name.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        failure = "cannot create the folder: " + reason_of(ENOTDIR);
        return false;
    }
    return true;
}

// ---- Reading --------------------------------------------------------------------

std::FILE* open_input(const std::string& name) {
    std::FILE* file = std::fopen(name.c_str(), "rb");
    struct stat status {};
    if (file != nullptr && fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}

namespace {

// A thread's guarded read of mapped bytes: where the bus error that a byte
// past a cut file's end gives falls within [from, to), the handler goes
// back to `back` with the place it fell on.
struct GuardedRead {
    sigjmp_buf back;
    const std::uint8_t* from = nullptr;
    const std::uint8_t* to = nullptr;
    const std::uint8_t* fault = nullptr;
};
thread_local GuardedRead* guarded_read = nullptr;
struct sigaction bus_error_before;

void on_bus_error(int signal_number, siginfo_t* info, void* context) {
    GuardedRead* read = guarded_read;
    const auto* at = static_cast<const std::uint8_t*>(info->si_addr);
    if (read != nullptr && at >= read->from && at < read->to) {
        read->fault = at;
        siglongjmp(read->back, 1);
    }
    // Any other bus error ends the process as it would have without us.
    if ((bus_error_before.sa_flags & SA_SIGINFO) != 0 && bus_error_before.sa_sigaction != nullptr) {
        bus_error_before.sa_sigaction(signal_number, info, context);
        return;
    }
    sigaction(SIGBUS, &bus_error_before, nullptr);
    raise(SIGBUS);
}

bool catch_bus_errors() {
    static const bool caught = [] {
        struct sigaction action {};
        action.sa_sigaction = on_bus_error;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        return sigaction(SIGBUS, &action, &bus_error_before) == 0;
    }();
    return caught;
}

class PosixMapping : public MappedInput {
  public:
    PosixMapping(int fd, void* base, std::size_t mapped, std::size_t skip, std::uint64_t length)
        : fd_(fd), base_(base), mapped_(mapped), skip_(skip), length_(length) {}
    ~PosixMapping() override { munmap(base_, mapped_); }
    const std::uint8_t* bytes() const override {
        return static_cast<const std::uint8_t*>(base_) + skip_;
    }
    std::uint64_t length() const override { return length_; }
    bool read_guarded(const std::function<void()>& read, std::uint64_t& cut_at) const override {
        GuardedRead guard;
        guard.from = bytes();
        guard.to = bytes() + length_;
        if (sigsetjmp(guard.back, 1) != 0) {
            guarded_read = nullptr;
            cut_at = static_cast<std::uint64_t>(guard.fault - guard.from);
            return false;
        }
        guarded_read = &guard;
        read();
        guarded_read = nullptr;
        return true;
    }
    std::uint64_t file_length() const override {
        struct stat status {};
        return fstat(fd_, &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
    }

  private:
    int fd_;
    void* base_;
    std::size_t mapped_;
    std::size_t skip_;
    std::uint64_t length_;
};

} // namespace

std::unique_ptr<MappedInput> MappedInput::map(std::FILE* stream, std::uint64_t offset,
                                              std::uint64_t length) {
    const int fd = fileno(stream);
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || !catch_bus_errors()) {
        return nullptr;
    }
    const auto size = static_cast<std::uint64_t>(status.st_size);
    length = offset >= size ? 0 : std::min(length, size - offset);
    const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    const std::uint64_t start = offset / page * page;
    const std::uint64_t mapped = offset - start + length;
    if (length == 0 || mapped > SIZE_MAX) {
        return nullptr;
    }
    void* base = mmap(nullptr, static_cast<std::size_t>(mapped), PROT_READ, MAP_SHARED, fd,
                      static_cast<off_t>(start));
    if (base == MAP_FAILED) {
        return nullptr;
    }
    madvise(base, static_cast<std::size_t>(mapped), MADV_SEQUENTIAL);
    return std::make_unique<PosixMapping>(fd, base, static_cast<std::size_t>(mapped),
                                          static_cast<std::size_t>(offset - start), length);
}

bool is_regular_file(std::FILE* stream) {
    struct stat status {};
    return fstat(fileno(stream), &status) == 0 && S_ISREG(status.st_mode);
}

std::size_t read_at(std::FILE* stream, std::uint64_t offset, std::uint8_t* out, std::size_t count) {
    std::size_t have = 0;
    while (have < count && offset + have <= static_cast<std::uint64_t>(INT64_MAX)) {
        const ssize_t got =
            pread(fileno(stream), out + have, count - have, static_cast<off_t>(offset + have));
        if (got > 0) {
            have += static_cast<std::size_t>(got);
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    return have;
}

bool seek(std::FILE* stream, std::uint64_t offset) {
    return offset <= static_cast<std::uint64_t>(INT64_MAX) &&
           fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0;
}

// ---- Console ------------------------------------------------------------------------

bool read_line(std::string& line) {
    line.clear();
    int c = std::getchar();
    if (c == EOF) {
        return false;
    }
    while (c != EOF && c != '\n') {
        line.push_back(static_cast<char>(c));
        c = std::getchar();
    }
    return true;
}

int read_key() {
    std::fflush(stdout);
    if (isatty(STDIN_FILENO)) {
        return read_terminal_key();
    }
    int c = std::getchar();
    return c == EOF ? -1 : c;
}

} // namespace tarven::platform
