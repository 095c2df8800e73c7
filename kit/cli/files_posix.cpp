// Raw files and their names: the POSIX implementation of file_system.h.
#include "file_system.h"
#include "files.h"
#include "library.h"
#include "posix_signals.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif

namespace kit {
namespace {

std::string reason(int error_number) {
    return std::strerror(error_number);
}

// Moves all `count` bytes by calls of `step(done)`, each of which moves some
// of the bytes behind the first `done` and returns how many, or -1 with
// errno set; again after a signal and after a short move. A step that moves
// nothing ends it with `ended` as the failure, or is tried again where
// `ended` is null. False, with `failure` set, on an error.
template <typename Step>
bool move_all(std::size_t count, const char* verb, const char* ended, std::string& failure,
              Step step) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = step(done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            const int error_number = errno;
            failure = std::string("cannot ") + verb + ": " + reason(error_number);
            return false;
        }
        if (n == 0 && ended != nullptr) {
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
    ~PosixInput() override { ::close(fd_); }
    bool read_at(std::uint64_t offset, std::uint8_t* out, std::size_t count,
                 std::string& failure) override {
        return move_all(count, "read", "cannot read: the file became shorter while it was read",
                        failure, [&](std::size_t done) {
                            return ::pread(fd_, out + done, count - done,
                                           static_cast<off_t>(offset + done));
                        });
    }
    long long read_next(std::uint8_t* out, std::size_t count, std::string& failure) override {
        for (;;) {
            const ssize_t n = ::read(fd_, out, count);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                failure = "cannot read: " + reason(errno);
            }
            return n;
        }
    }

  private:
    int fd_;
};

// ---- Writing a new file ----------------------------------------------------
//
// A new file is written without a name where the file system allows
// (O_TMPFILE), so that however the program ends before the file is complete,
// nothing is left behind; it is linked in under its name once complete.
// Elsewhere it is a named temporary file beside the destination, removed by
// a signal handler when a signal ends the program meanwhile.

using tarven::posix::SignalsHeld;

// The temporary file's name while it has one; the handler reads the C
// string, which stays put while it is set.
std::string temporary_name;
const char* volatile temporary_name_for_signals = nullptr;

void remove_temporary_file_and_reraise(int signal_number) {
    const char* name = temporary_name_for_signals;
    if (name != nullptr) {
        ::unlink(name);
    }
    tarven::posix::end_as_by_default(signal_number);
}

// Call with the ending signals held.
void guard_temporary_name(const std::string& name) {
    static bool installed = false;
    if (!installed) {
        static struct sigaction previous[tarven::posix::ENDING_SIGNAL_COUNT];
        tarven::posix::install_for_ending_signals(remove_temporary_file_and_reraise, previous);
        installed = true;
    }
    temporary_name = name;
    temporary_name_for_signals = temporary_name.c_str();
}

// Removes the file under the temporary name, if asked, and lets go of the
// name. Call with the ending signals held.
void release_temporary_name(bool remove) {
    if (remove && temporary_name_for_signals != nullptr) {
        ::unlink(temporary_name.c_str());
    }
    temporary_name_for_signals = nullptr;
    temporary_name.clear();
}

std::string temporary_name_for(const std::string& path, int attempt) {
    return folder_of(path) + "." + base_name(path) + "." + std::to_string(::getpid()) + "-" +
           std::to_string(attempt) + ".tmp";
}

// Gives the unnamed file `fd` the name `name`; false with errno set.
bool link_unnamed(int fd, const std::string& name) {
    const std::string fd_link = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, fd_link.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return true;
    }
#ifdef AT_EMPTY_PATH
    if (errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0) {
        return ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
    }
#endif
    return false;
}

// Puts the named temporary file in the place of `path`: atomically refusing
// an existing `path` unless `force`.
bool move_into_place(const std::string& temporary, const std::string& path, bool force,
                     int& error_number) {
    if (force) {
        if (std::rename(temporary.c_str(), path.c_str()) == 0) {
            return true;
        }
        error_number = errno;
        return false;
    }
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        error_number = errno;
        return false;
    }
#endif
    // A system or file system without that rename: a hard link fails on an
    // existing name just as well.
    if (::link(temporary.c_str(), path.c_str()) != 0) {
        error_number = errno;
        return false;
    }
    ::unlink(temporary.c_str());
    return true;
}

// Puts the unnamed file `fd` in the place of `path`, as move_into_place
// does. Without `force` the link itself refuses an existing `path`; with it,
// the file is linked under a temporary name and renamed over `path`.
bool link_into_place(int fd, const std::string& path, bool force, int& error_number) {
    if (!force) {
        if (link_unnamed(fd, path)) {
            return true;
        }
        error_number = errno;
        return false;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temporary = temporary_name_for(path, attempt);
        if (link_unnamed(fd, temporary)) {
            guard_temporary_name(temporary);
            if (std::rename(temporary.c_str(), path.c_str()) == 0) {
                release_temporary_name(false);
                return true;
            }
            error_number = errno;
            release_temporary_name(true);
            return false;
        }
        if (errno != EEXIST) {
            error_number = errno;
            return false;
        }
    }
    error_number = EEXIST;
    return false;
}

// After a new name, its folder made durable, so that the name survives a
// power loss. A file system that has nothing to sync for folders is no
// failure.
bool sync_folder(const std::string& path, int& error_number) {
    const std::string folder = folder_of(path).empty() ? "." : folder_of(path);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error_number = errno;
        return false;
    }
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
    error_number = errno;
    ::close(fd);
    return synced;
}

Error write_failure(int error_number) {
    return error_number == EEXIST
               ? Error{ErrorKind::EXISTS, "already exists"}
               : Error{ErrorKind::CANNOT_WRITE, "cannot write: " + reason(error_number)};
}

class PosixOutput : public RawOutput {
  public:
    // `named`: the file has the temporary name of the guard; otherwise it
    // has none.
    PosixOutput(int fd, bool named, std::string path, bool force)
        : fd_(fd), named_(named), path_(std::move(path)), force_(force) {}
    ~PosixOutput() override {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (named_) {
            SignalsHeld held;
            release_temporary_name(true);
        }
    }
    bool append(const std::uint8_t* bytes, std::size_t count, std::string& failure) override {
        if (!move_all(count, "write", nullptr, failure,
                      [&](std::size_t done) { return ::write(fd_, bytes + done, count - done); })) {
            return false;
        }
        appended_ += count;
#if defined(__linux__)
        // The bytes start on their way to the disk every 8 MB, as the packer
        // does, so that making the file durable at the end has little left
        // to wait for.
        if (appended_ - written_back_ >= (8u << 20)) {
            ::sync_file_range(fd_, 0, static_cast<off_t>(appended_), SYNC_FILE_RANGE_WRITE);
            written_back_ = appended_;
        }
#endif
        return true;
    }
    bool write_at(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count,
                  std::string& failure) override {
        return move_all(count, "write", nullptr, failure, [&](std::size_t done) {
            return ::pwrite(fd_, bytes + done, count - done, static_cast<off_t>(offset + done));
        });
    }
    bool settle(Error& error) override {
        int error_number = 0;
        if (::fsync(fd_) != 0) {
            error = write_failure(errno);
            return false;
        }
        SignalsHeld held;
        bool placed = false;
        if (named_) {
            const bool closed = ::close(fd_) == 0;
            error_number = errno;
            fd_ = -1;
            placed = closed && move_into_place(temporary_name, path_, force_, error_number);
            release_temporary_name(!placed);
            named_ = false;
        } else {
            placed = link_into_place(fd_, path_, force_, error_number);
            ::close(fd_);
            fd_ = -1;
        }
        if (!placed) {
            error = write_failure(error_number);
            return false;
        }
        if (!sync_folder(path_, error_number)) {
            error = Error{ErrorKind::CANNOT_WRITE,
                          "written, but its folder could not be synced, so a power loss may "
                          "still undo it: " +
                              reason(error_number)};
            return false;
        }
        return true;
    }

  private:
    int fd_;
    bool named_;
    std::string path_;
    bool force_;
    std::uint64_t appended_ = 0;
    std::uint64_t written_back_ = 0;
};

} // namespace

std::vector<std::string> start_program(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string base_name(const std::string& path) {
    return path.substr(folder_of(path).size());
}

std::unique_ptr<RawInput> open_input(const std::string& path, bool& regular, std::uint64_t& size,
                                     Error& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = Error{ErrorKind::CANNOT_READ, "cannot open: " + reason(errno)};
        return nullptr;
    }
    struct stat status {};
    const int stat_error = ::fstat(fd, &status) == 0 ? 0 : errno;
    if (stat_error != 0 || S_ISDIR(status.st_mode)) {
        error = Error{ErrorKind::CANNOT_READ,
                      "cannot read: " + reason(stat_error != 0 ? stat_error : EISDIR)};
        ::close(fd);
        return nullptr;
    }
    regular = S_ISREG(status.st_mode);
    size = regular ? static_cast<std::uint64_t>(status.st_size) : 0;
    return std::make_unique<PosixInput>(fd);
}

std::unique_ptr<RawOutput> create_output(const std::string& path, bool force, Error& error) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            error = Error{ErrorKind::CANNOT_WRITE, "is a folder"};
            return nullptr;
        }
        if (!force) {
            error = Error{ErrorKind::EXISTS, "already exists"};
            return nullptr;
        }
    }
    // Mode 0666 before the umask: the permissions that any new file gets.
    const std::string folder = folder_of(path).empty() ? "." : folder_of(path);
#ifdef O_TMPFILE
    const int unnamed = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (unnamed >= 0) {
        return std::make_unique<PosixOutput>(unnamed, false, path, force);
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        error = Error{ErrorKind::CANNOT_WRITE,
                      "cannot create a temporary file beside it: " + reason(errno)};
        return nullptr;
    }
#endif
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temporary = temporary_name_for(path, attempt);
        SignalsHeld held;
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            guard_temporary_name(temporary);
            return std::make_unique<PosixOutput>(fd, true, path, force);
        }
        if (errno != EEXIST) {
            error = Error{ErrorKind::CANNOT_WRITE,
                          "cannot create a temporary file beside it: " + reason(errno)};
            return nullptr;
        }
    }
    error = Error{ErrorKind::CANNOT_WRITE,
                  "cannot create a temporary file beside it: " + reason(EEXIST)};
    return nullptr;
}

} // namespace kit
