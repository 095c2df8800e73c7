// Reading fonts piece by piece, and writing through a temporary file that
// takes the destination's name only once it is complete: what is the same
// on every system, over the raw files of file_system.h.
#include "files.h"
#include "file_system.h"
#include "library.h"

#include <algorithm>
#include <cstring>

namespace kit {
namespace {

Error read_failure(const std::string& message) {
    return Error{ErrorKind::CANNOT_READ, message};
}

std::string too_long_stream() {
    return "not a regular file, and longer than " + std::to_string(MAX_WHOLE_FILE >> 20) + " MiB";
}

// A regular file, read at any offset through a window that is read ahead,
// since the library reads a font front to back in small pieces.
class FileSource : public Source {
  public:
    FileSource(std::unique_ptr<RawInput> raw, std::uint64_t size)
        : raw_(std::move(raw)), size_(size) {}
    bool length(std::uint64_t& bytes) override {
        bytes = size_;
        return true;
    }
    bool read(std::uint64_t offset, std::uint8_t* out, std::size_t count) override {
        if (offset > size_ || count > size_ - offset) {
            failure_ = "cannot read past its end (" + count_of(size_, "byte", "bytes") + ")";
            return false;
        }
        if (count >= WINDOW) {
            return raw_->read_at(offset, out, count, failure_);
        }
        if (offset < window_start_ || offset + count > window_start_ + window_.size()) {
            window_.resize(
                static_cast<std::size_t>(std::min<std::uint64_t>(WINDOW, size_ - offset)));
            if (!raw_->read_at(offset, window_.data(), window_.size(), failure_)) {
                window_.clear();
                return false;
            }
            window_start_ = offset;
        }
        if (count > 0) {
            std::memcpy(out, window_.data() + (offset - window_start_), count);
        }
        return true;
    }
    std::string failure() const override { return failure_; }

  private:
    static constexpr std::size_t WINDOW = 1u << 18;

    std::unique_ptr<RawInput> raw_;
    std::uint64_t size_;
    Bytes window_;
    std::uint64_t window_start_ = 0;
    std::string failure_;
};

// Anything else that can be read (a pipe, a device): its bytes from the start
// on, as far as asked, kept for reading again, up to MAX_WHOLE_FILE.
class StreamSource : public Source {
  public:
    explicit StreamSource(std::unique_ptr<RawInput> raw) : raw_(std::move(raw)) {}
    bool length(std::uint64_t& bytes) override {
        if (!take(MAX_WHOLE_FILE + 1)) {
            return false;
        }
        if (!ended_) {
            failure_ = too_long_stream();
            return false;
        }
        bytes = kept_.size();
        return true;
    }
    bool read(std::uint64_t offset, std::uint8_t* out, std::size_t count) override {
        if (offset > MAX_WHOLE_FILE || count > MAX_WHOLE_FILE - offset) {
            failure_ = too_long_stream();
            return false;
        }
        if (!take(offset + count)) {
            return false;
        }
        if (offset + count > kept_.size()) {
            failure_ = "cannot read past its end (" + count_of(kept_.size(), "byte", "bytes") + ")";
            return false;
        }
        if (count > 0) {
            std::memcpy(out, kept_.data() + offset, count);
        }
        return true;
    }
    std::string failure() const override { return failure_; }

  private:
    // Reads on until `size` bytes are kept or the stream ends.
    bool take(std::uint64_t size) {
        constexpr std::size_t STEP = 1u << 16;
        while (!ended_ && kept_.size() < size) {
            const std::size_t old = kept_.size();
            kept_.resize(old + STEP);
            const long long got = raw_->read_next(kept_.data() + old, STEP, failure_);
            kept_.resize(old + static_cast<std::size_t>(got < 0 ? 0 : got));
            if (got < 0) {
                return false;
            }
            ended_ = got == 0;
        }
        return true;
    }

    std::unique_ptr<RawInput> raw_;
    Bytes kept_;
    bool ended_ = false;
    std::string failure_;
};

} // namespace

std::unique_ptr<Source> open_source(const std::string& path, Error& error) {
    bool regular = false;
    std::uint64_t size = 0;
    std::unique_ptr<RawInput> raw = open_input(path, regular, size, error);
    if (!raw) {
        return nullptr;
    }
    if (regular) {
        return std::make_unique<FileSource>(std::move(raw), size);
    }
    return std::make_unique<StreamSource>(std::move(raw));
}

bool read_file(const std::string& path, Bytes& bytes, Error& error) {
    std::unique_ptr<Source> source = open_source(path, error);
    if (!source) {
        return false;
    }
    std::uint64_t size = 0;
    if (!source->length(size)) {
        error = read_failure(source->failure());
        return false;
    }
    if (size > MAX_WHOLE_FILE) {
        error = read_failure("longer than " + std::to_string(MAX_WHOLE_FILE >> 20) + " MiB (" +
                             std::to_string(size) + " bytes)");
        return false;
    }
    bytes.resize(static_cast<std::size_t>(size));
    if (size > 0 && !source->read(0, bytes.data(), bytes.size())) {
        error = read_failure(source->failure());
        return false;
    }
    return true;
}

OutputFile::OutputFile() = default;
OutputFile::~OutputFile() = default;

bool OutputFile::create(const std::string& path, bool force, Error& error) {
    pending_.clear();
    failure_.clear();
    raw_ = create_output(path, force, error);
    return raw_ != nullptr;
}

bool OutputFile::flush() {
    if (!pending_.empty() && !raw_->append(pending_.data(), pending_.size(), failure_)) {
        return false;
    }
    pending_.clear();
    return true;
}

bool OutputFile::write(const std::uint8_t* bytes, std::size_t count) {
    constexpr std::size_t BUFFER = 1u << 20;
    if (!raw_) {
        failure_ = "cannot write: no file is open";
        return false;
    }
    if (pending_.size() + count > BUFFER && !flush()) {
        return false;
    }
    if (count >= BUFFER) {
        return raw_->append(bytes, count, failure_);
    }
    pending_.insert(pending_.end(), bytes, bytes + count);
    return true;
}

bool OutputFile::write_at(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) {
    if (!raw_) {
        failure_ = "cannot write: no file is open";
        return false;
    }
    return flush() && raw_->write_at(offset, bytes, count, failure_);
}

std::string OutputFile::failure() const {
    return failure_;
}

bool OutputFile::commit(Error& error) {
    if (!raw_ || !flush()) {
        error = Error{ErrorKind::CANNOT_WRITE, raw_ ? failure_ : "cannot write: no file is open"};
        raw_.reset();
        return false;
    }
    const bool settled = raw_->settle(error);
    raw_.reset();
    return settled;
}

bool write_file_safely(const std::string& path, const Bytes& bytes, bool force, Error& error) {
    OutputFile file;
    if (!file.create(path, force, error)) {
        return false;
    }
    if (!file.write(bytes.data(), bytes.size())) {
        error = Error{ErrorKind::CANNOT_WRITE, file.failure()};
        return false;
    }
    return file.commit(error);
}

} // namespace kit
