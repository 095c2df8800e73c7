// Whole-file reading, and writing through a temporary file beside the
// destination that takes the destination's name only once it is complete:
// the POSIX implementation.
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

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return "";
    }
    return path.substr(0, slash + 1);
}

std::string base_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool write_all(int fd, const Bytes& bytes, int& error_number) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error_number = errno;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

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

} // namespace

std::vector<std::string> start_program(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool read_file(const std::string& path, Bytes& bytes, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open: " + reason(errno);
        return false;
    }
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        ::close(fd);
        error = "cannot read: " + reason(EISDIR);
        return false;
    }
    bytes.clear();
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = "cannot read: " + reason(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) {
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return true;
}

bool write_file_safely(const std::string& path, const Bytes& bytes, bool force,
                       std::string& error) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            error = "is a folder";
            return false;
        }
        if (!force) {
            error = "already exists";
            return false;
        }
    }
    // Mode 0666 before the umask: the permissions that any new file gets.
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = folder_of(path) + "." + base_of(path) + "." + std::to_string(::getpid()) + "-" +
                    std::to_string(attempt) + ".tmp";
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            error = "cannot create a temporary file beside it: " + reason(errno);
            return false;
        }
    }
    if (fd < 0) {
        error = "cannot create a temporary file beside it: " + reason(EEXIST);
        return false;
    }
    int error_number = 0;
    bool written = write_all(fd, bytes, error_number);
    if (written && ::fsync(fd) != 0) {
        error_number = errno;
        written = false;
    }
    if (::close(fd) != 0 && written) {
        error_number = errno;
        written = false;
    }
    if (!written) {
        ::unlink(temporary.c_str());
        error = "cannot write: " + reason(error_number);
        return false;
    }
    if (!move_into_place(temporary, path, force, error_number)) {
        ::unlink(temporary.c_str());
        error = error_number == EEXIST ? "already exists" : "cannot write: " + reason(error_number);
        return false;
    }
    return true;
}

} // namespace kit
