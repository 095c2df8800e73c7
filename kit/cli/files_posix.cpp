// Raw files and their names: the POSIX implementation of file_system.h.
#include "file_system.h"
#include "files.h"

#include <cerrno>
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

class PosixInput : public RawInput {
  public:
    explicit PosixInput(int fd) : fd_(fd) {}
    ~PosixInput() override { ::close(fd_); }
    bool read_at(std::uint64_t offset, std::uint8_t* out, std::size_t count,
                 std::string& failure) override {
        std::size_t done = 0;
        while (done < count) {
            const ssize_t n =
                ::pread(fd_, out + done, count - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                failure = "cannot read: " + reason(errno);
                return false;
            }
            if (n == 0) {
                failure = "cannot read: the file became shorter while it was read";
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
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

// Puts `temporary` in the place of `path`: atomically refusing an existing
// `path` unless `force`.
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

class PosixOutput : public RawOutput {
  public:
    PosixOutput(int fd, std::string temporary, std::string path, bool force)
        : fd_(fd), temporary_(std::move(temporary)), path_(std::move(path)), force_(force) {}
    ~PosixOutput() override {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (!temporary_.empty()) {
            ::unlink(temporary_.c_str());
        }
    }
    bool append(const std::uint8_t* bytes, std::size_t count, std::string& failure) override {
        std::size_t done = 0;
        while (done < count) {
            const ssize_t n = ::write(fd_, bytes + done, count - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                failure = "cannot write: " + reason(errno);
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    bool write_at(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count,
                  std::string& failure) override {
        std::size_t done = 0;
        while (done < count) {
            const ssize_t n =
                ::pwrite(fd_, bytes + done, count - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                failure = "cannot write: " + reason(errno);
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    bool settle(Error& error) override {
        int error_number = 0;
        bool written = true;
        if (::fsync(fd_) != 0) {
            error_number = errno;
            written = false;
        }
        if (::close(fd_) != 0 && written) {
            error_number = errno;
            written = false;
        }
        fd_ = -1;
        if (written && !move_into_place(temporary_, path_, force_, error_number)) {
            written = false;
        }
        if (!written) {
            error = error_number == EEXIST
                        ? Error{ErrorKind::EXISTS, "already exists"}
                        : Error{ErrorKind::CANNOT_WRITE, "cannot write: " + reason(error_number)};
            return false;
        }
        temporary_.clear();
        return true;
    }

  private:
    int fd_;
    std::string temporary_;
    std::string path_;
    bool force_;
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
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temporary = folder_of(path) + "." + base_name(path) + "." +
                                std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            return std::make_unique<PosixOutput>(fd, std::move(temporary), path, force);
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
