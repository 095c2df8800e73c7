// Names, and the start of the program, by the platform library; the files
// of a folder that an import reads, held inside that folder.
#include "files.h"
#include "library.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#ifndef _WIN32
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kit {
namespace platform = tarven::platform;

std::string folder_of(const std::string& path) {
    return platform::folder_of(path);
}

std::string base_name(const std::string& path) {
    return platform::base_name(path);
}

bool names_folder(const std::string& path) {
    return platform::is_folder(path);
}

namespace {

Error cannot_read(const std::string& why) {
    return Error{ErrorKind::CANNOT_READ, why};
}

std::string size_text(std::uint64_t bytes) {
    constexpr std::uint64_t MIB = 1u << 20;
    return bytes >= MIB && bytes % MIB == 0 ? std::to_string(bytes / MIB) + " MiB"
                                            : std::to_string(bytes) + " bytes";
}

Error longer_than(std::uint64_t limit, std::uint64_t size) {
    return cannot_read("longer than " + size_text(limit) + " (" + std::to_string(size) +
                       " bytes), more than such a file holds");
}

const char* const NOT_REGULAR = "not a regular file (a FIFO, device or socket is not read)";

#ifndef _WIN32
// Opened without following a last link and without waiting for a writer,
// then looked at again through the open file: what was checked by name may
// have been swapped meanwhile.
bool read_regular_file(const std::filesystem::path& path, std::uint64_t limit, Bytes& bytes,
                       Error& error) {
    const int file =
        ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0) {
        error = cannot_read(std::string("cannot open: ") + std::strerror(errno));
        return false;
    }
    struct stat status {};
    bool ok = ::fstat(file, &status) == 0;
    if (!ok) {
        error = cannot_read(std::string("cannot read: ") + std::strerror(errno));
    } else if (!S_ISREG(status.st_mode)) {
        error = cannot_read(NOT_REGULAR);
        ok = false;
    } else if (static_cast<std::uint64_t>(status.st_size) > limit) {
        error = longer_than(limit, static_cast<std::uint64_t>(status.st_size));
        ok = false;
    }
    bytes.clear();
    // One byte past the limit tells a file that grew since.
    while (ok) {
        std::uint8_t piece[65536];
        const ssize_t got = ::read(file, piece, sizeof piece);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = cannot_read(std::string("cannot read: ") + std::strerror(errno));
            ok = false;
        } else if (got == 0) {
            break;
        } else if (bytes.size() + static_cast<std::size_t>(got) > limit) {
            error = longer_than(limit, bytes.size() + static_cast<std::size_t>(got));
            ok = false;
        } else {
            bytes.insert(bytes.end(), piece, piece + got);
        }
    }
    ::close(file);
    return ok;
}
#else
// Windows keeps its pipes out of folders: a file by name is read as any.
bool read_regular_file(const std::filesystem::path& path, std::uint64_t limit, Bytes& bytes,
                       Error& error) {
    std::error_code code;
    const std::uintmax_t size = std::filesystem::file_size(path, code);
    if (!code && size > limit) {
        error = longer_than(limit, size);
        return false;
    }
    if (!tarven::core::read_file(path.u8string(), bytes, error)) {
        return false;
    }
    if (bytes.size() > limit) {
        error = longer_than(limit, bytes.size());
        return false;
    }
    return true;
}
#endif

} // namespace

bool read_file_in_folder(const std::string& folder, const std::string& name, std::uint64_t limit,
                         Bytes& bytes, Error& error) {
    namespace fs = std::filesystem;
    std::error_code code;
    const fs::path root = fs::canonical(fs::u8path(folder), code);
    if (code) {
        error = cannot_read("cannot open: " + code.message());
        return false;
    }
    const fs::path target = fs::canonical(fs::u8path(folder) / fs::u8path(name), code);
    if (code) {
        error = cannot_read("cannot open: " + code.message());
        return false;
    }
    const fs::path inside = target.lexically_relative(root);
    if (inside.empty() || *inside.begin() == "..") {
        error = cannot_read("a link that leads out of the folder");
        return false;
    }
    // Nothing but a regular file is opened: opening a FIFO would wait for a
    // writer, and opening a device may do more than reading.
    const fs::file_status status = fs::status(target, code);
    if (code) {
        error = cannot_read("cannot open: " + code.message());
        return false;
    }
    if (!fs::is_regular_file(status)) {
        error = cannot_read(NOT_REGULAR);
        return false;
    }
    return read_regular_file(target, limit, bytes, error);
}

void run_without_standard_error(const std::function<void()>& call) {
    platform::run_without_standard_error(
        [](void* context) { (*static_cast<const std::function<void()>*>(context))(); },
        const_cast<std::function<void()>*>(&call));
}

std::vector<std::string> start_program(int argc, char** argv) {
    platform::start_process(argc, argv);
    platform::guard_interrupts();
    platform::fail_writes_past_file_size_limit();
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

} // namespace kit
