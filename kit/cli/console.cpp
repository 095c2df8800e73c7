/*
 * Tells whether a stream is a terminal, and passes a sink's writes on to stdout, keeping the
 * reason of a failed one in failure_.
 */
#include "console.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace kit {

bool is_terminal(std::FILE* stream) {
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return ::isatty(::fileno(stream)) != 0;
#endif
}

bool StandardOutput::write(const std::uint8_t* bytes, std::size_t count) {
    if (count == 0) {
        return true;
    }
    // Cleared first because fwrite need not set errno, and an older value would pass for the
    // reason.
    errno = 0;
    if (std::fwrite(bytes, 1, count, stdout) == count) {
        return true;
    }
    const int reason = errno;
    failure_ = reason != 0 ? std::string("cannot write: ") + std::strerror(reason)
                           : std::string("cannot write");
    return false;
}

bool StandardOutput::write_at(std::uint64_t, const std::uint8_t*, std::size_t) {
    failure_ = "cannot write: standard output cannot be positioned";
    return false;
}

} // namespace kit
