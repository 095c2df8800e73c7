// The platform layer on POSIX systems, with Linux's unnamed files and its
// /proc links where they exist.
#include "platform.h"

#include "posix_signals.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif

namespace tarven::platform {

namespace {

// ---- Names ----------------------------------------------------------------

// The folder part of a name, with its trailing slash; empty for a bare name.
std::string folder_of(const std::string& name) {
    std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

std::string base_of(const std::string& name) {
    std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// A folder part as a name that can be opened.
std::string openable(const std::string& folder) {
    return folder.empty() ? std::string(".") : folder;
}

// A link in the process file system (/proc/self/fd/1, where /dev/stdout
// leads) stands for an open file rather than for a name: what it reaches
// can only be written in place.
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

// ---- Signals --------------------------------------------------------------

using posix::ENDING_SIGNAL_COUNT;
using posix::ENDING_SIGNALS;
using posix::SignalsHeld;

// ---- The packed font ------------------------------------------------------

enum class Placing { NONE, REPLACING, IN_PLACE };

Placing placing = Placing::NONE;
std::string target;         // the name replaced, or the name written in place
std::string target_folder;  // target's folder part
bool target_absent = false; // nothing stood under target when the file was made

// The packed font's name while it has one of its own: a named file where
// the file system has no unnamed ones, or the name it is given just before
// the rename. The signal handler reads the C string, which stays put while
// it is set.
std::string temporary_name;
const char* volatile temporary_name_for_signals = nullptr;

struct sigaction actions_before_guard[ENDING_SIGNAL_COUNT];
bool guarded = false;

void remove_temporary_file_and_reraise(int signal_number) {
    const char* name = temporary_name_for_signals;
    if (name != nullptr) {
        unlink(name);
    }
    posix::end_as_by_default(signal_number);
}

// Call with the ending signals held.
void set_temporary_name(const std::string& name) {
    temporary_name = name;
    temporary_name_for_signals = temporary_name.c_str();
    if (!guarded) {
        posix::install_for_ending_signals(remove_temporary_file_and_reraise, actions_before_guard);
        guarded = true;
    }
}

// Removes the file under the temporary name, if it has one, before letting
// go of the name. Call with the ending signals held.
void remove_temporary_name() {
    if (temporary_name_for_signals != nullptr) {
        unlink(temporary_name.c_str());
    }
    temporary_name_for_signals = nullptr;
    temporary_name.clear();
}

// A name beside `folder`'s other entries that no one is likely to use.
std::string fresh_temporary_name(const std::string& folder) {
    static unsigned long long state = 0;
    if (state == 0) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        state = static_cast<unsigned long long>(now.tv_nsec) ^
                static_cast<unsigned long long>(now.tv_sec) << 20 ^
                static_cast<unsigned long long>(getpid()) << 40;
        state |= 1;
    }
    static const char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = folder + ".tarven-";
    for (int i = 0; i < 6; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        name += LETTERS[state % (sizeof LETTERS - 1)];
    }
    return name;
}

constexpr int NAME_ATTEMPTS = 100;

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

// A new named file in the folder, created exclusively; -1 when none can be.
// Call with the ending signals held.
int create_named(const std::string& folder) {
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        std::string name = fresh_temporary_name(folder);
        int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            set_temporary_name(name);
            return fd;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    return -1;
}

// The file replaced passes its mode, owner and group on to the new file, as
// far as the run may set them. A set-user or set-group bit stays only with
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
// place; -1 unless it can be positioned for the pointer update.
int open_in_place() {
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
    close(fd);
    return synced;
}

bool make_durable(int fd) {
    if (fsync(fd) == 0) {
        return true;
    }
    // A device such as /dev/null has nothing to make durable.
    return placing == Placing::IN_PLACE && (errno == EINVAL || errno == ENOTSUP);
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

// Gives the unnamed file a name of its own in the target's folder; false
// when it cannot have one. Call with the ending signals held.
bool link_unnamed(int fd) {
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        std::string name = fresh_temporary_name(target_folder);
        if (link_unnamed_as(fd, name) == 0) {
            set_temporary_name(name);
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

// True while the temporary name still names the packed font: nothing has
// put another file under it meanwhile.
bool temporary_name_is(const struct stat& packed) {
    struct stat named {};
    return lstat(temporary_name.c_str(), &named) == 0 && named.st_dev == packed.st_dev &&
           named.st_ino == packed.st_ino;
}

Finish replace(std::FILE* stream) {
    int fd = fileno(stream);
    struct stat packed {};
    bool ready = fstat(fd, &packed) == 0;
    SignalsHeld held;
    if (ready && temporary_name_for_signals == nullptr) {
        // Where nothing stands under the output name, the unnamed file takes
        // it in one step, so no instant leaves a name of ours behind. Should
        // a file have appeared there meanwhile, it is replaced as any other.
        if (target_absent && link_unnamed_as(fd, target) == 0) {
            bool closed = std::fclose(stream) == 0;
            if (!closed) {
                unlink(target.c_str());
                return Finish::FAILED;
            }
            return sync_folder(target_folder) ? Finish::DONE : Finish::NOT_DURABLE;
        }
        ready = (!target_absent || errno == EEXIST) && link_unnamed(fd);
    }
    bool closed = std::fclose(stream) == 0;
    if (!ready || !closed || !temporary_name_is(packed)) {
        if (ready && closed) {
            // Someone else's file under our temporary name: not ours to
            // remove.
            temporary_name_for_signals = nullptr;
            temporary_name.clear();
        }
        remove_temporary_name();
        return Finish::FAILED;
    }
    if (std::rename(temporary_name.c_str(), target.c_str()) != 0) {
        remove_temporary_name();
        return Finish::FAILED;
    }
    temporary_name_for_signals = nullptr;
    temporary_name.clear();
    return sync_folder(target_folder) ? Finish::DONE : Finish::NOT_DURABLE;
}

// ---- Console --------------------------------------------------------------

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
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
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
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal_number); // the process stops here until it is continued
    sigprocmask(SIG_BLOCK, &set, nullptr);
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

} // namespace

// POSIX gives the arguments as they are, and has no text mode.
void start_process(int&, char**&) {}

std::FILE* open_input(const std::string& name) {
    std::FILE* file = std::fopen(name.c_str(), "rb");
    struct stat status {};
    if (file != nullptr && fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}

bool name_exists(const std::string& name) {
    struct stat status {};
    return !name.empty() && lstat(name.c_str(), &status) == 0;
}

bool seek(std::FILE* stream, std::uint64_t offset) {
    return offset <= static_cast<std::uint64_t>(INT64_MAX) &&
           fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool prepare_output(const std::string& name) {
    placing = Placing::NONE;
    if (name.empty()) {
        return false;
    }
    constexpr int MAX_LINKS = 40;
    std::string current = name;
    struct stat status {};
    bool exists = false;
    for (int links = 0;; ++links) {
        if (lstat(current.c_str(), &status) != 0) {
            if (errno != ENOENT) {
                return false;
            }
            break;
        }
        exists = true;
        if (!S_ISLNK(status.st_mode)) {
            break;
        }
        if (is_open_file_link(current)) {
            if (stat(current.c_str(), &status) != 0 || S_ISDIR(status.st_mode) ||
                S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) {
                return false;
            }
            target = current;
            target_folder = folder_of(current);
            placing = Placing::IN_PLACE;
            return true;
        }
        std::string next;
        if (links == MAX_LINKS || !read_link(current, next)) {
            return false;
        }
        current = next;
        exists = false;
    }
    target = current;
    target_folder = folder_of(current);
    if (exists) {
        if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) {
            placing = Placing::IN_PLACE;
            return true;
        }
        if (!S_ISREG(status.st_mode)) {
            return false;
        }
    } else {
        struct stat folder {};
        if (stat(openable(target_folder).c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
            return false;
        }
    }
    long longest = pathconf(openable(target_folder).c_str(), _PC_NAME_MAX);
    if (longest > 0 && base_of(target).size() > static_cast<std::size_t>(longest)) {
        return false;
    }
    placing = Placing::REPLACING;
    return true;
}

std::FILE* create_output() {
    int fd = -1;
    if (placing == Placing::IN_PLACE) {
        fd = open_in_place();
    } else if (placing == Placing::REPLACING) {
        SignalsHeld held;
        fd = create_unnamed(target_folder);
        if (fd < 0 && lacks_unnamed_files(errno)) {
            fd = create_named(target_folder);
        }
        struct stat old {};
        target_absent = false;
        if (fd >= 0 && lstat(target.c_str(), &old) == 0) {
            if (S_ISREG(old.st_mode)) {
                take_over_attributes(fd, old);
            }
        } else if (fd >= 0) {
            target_absent = errno == ENOENT;
        }
    }
    if (fd < 0) {
        return nullptr;
    }
    // Past a file size limit a write fails and the run says so; the signal
    // would end it without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    std::FILE* stream = fdopen(fd, "w+b");
    if (stream == nullptr) {
        close(fd);
        SignalsHeld held;
        remove_temporary_name();
    }
    return stream;
}

Finish finish_output(std::FILE* stream) {
    bool written = std::fflush(stream) == 0 && std::ferror(stream) == 0;
    if (!written || !make_durable(fileno(stream))) {
        discard_output(stream);
        return Finish::FAILED;
    }
    if (placing != Placing::REPLACING) {
        return std::fclose(stream) == 0 ? Finish::DONE : Finish::FAILED;
    }
    return replace(stream);
}

void start_write_back(std::FILE* stream) {
#if defined(__linux__)
    // Everything up to the stream's position: earlier ranges already on
    // their way cost nothing more.
    const off_t end = ftello(stream);
    if (end > 0) {
        sync_file_range(fileno(stream), 0, end, SYNC_FILE_RANGE_WRITE);
    }
#else
    (void)stream;
#endif
}

void discard_output(std::FILE* stream) {
    if (stream != nullptr) {
        std::fclose(stream);
    }
    SignalsHeld held;
    remove_temporary_name();
}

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
