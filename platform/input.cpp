// What is the same on every system: reading by offset over the raw files of
// raw_input.h, and the words for a refusal.
#include "platform.h"
#include "raw_input.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tarven::platform {
namespace {

std::string bytes_text(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// FileInput gives the size found at opening, StreamInput the number of bytes kept once its stream
// has ended.
std::string past_the_end(std::uint64_t size) {
    return "cannot read past its end (" + bytes_text(size) + ")";
}

// A regular file, read at any offset through a window that is read ahead.
class FileInput : public Input {
  public:
    // The size is the one found at opening and is not looked up again, so length() and the bounds
    // of each read stay the same.
    FileInput(std::shared_ptr<RawInput> raw, std::uint64_t size)
        : raw_(std::move(raw)), size_(size) {}
    bool regular() const override { return true; }
    bool length(std::uint64_t& bytes) override {
        bytes = size_;
        return true;
    }
    bool read(std::uint64_t offset, std::uint8_t* out, std::size_t count) override {
        // Subtracting after the first test keeps offset + count from wrapping round. With 100
        // bytes, offset 90 and count 20 fail since 20 > 10, while offset 100 and count 0 pass.
        if (offset > size_ || count > size_ - offset) {
            failure_ = past_the_end(size_);
            return false;
        }
        // A read as large as the window goes straight into the caller's buffer and leaves the
        // window as it is.
        if (count >= WINDOW) {
            return raw_->read_at(offset, out, count, failure_);
        }
        // The window serves only a read that lies wholly inside it. In a file of 300000 bytes, 8
        // bytes at 262140 run past a window that starts at 0 (262148 > 262144), so the next window
        // starts at 262140 and holds the 37860 bytes left.
        if (offset < window_start_ || offset + count > window_start_ + window_.size()) {
            window_.resize(
                static_cast<std::size_t>(std::min<std::uint64_t>(WINDOW, size_ - offset)));
            if (!raw_->read_at(offset, window_.data(), window_.size(), failure_)) {
                // The failed read may have overwritten part of the buffer while window_start_
                // still tells the old place. Emptied, the window serves no wrong bytes, and the
                // next read that needs it fills it again.
                window_.clear();
                return false;
            }
            window_start_ = offset;
        }
        // An empty vector may give a null pointer, which memcpy must not get even for zero bytes.
        if (count > 0) {
            std::memcpy(out, window_.data() + (offset - window_start_), count);
        }
        return true;
    }
    std::string failure() const override { return failure_; }
    // Reading at an offset moves no position of the file: readers share it.
    std::unique_ptr<Input> another() override { return std::make_unique<FileInput>(raw_, size_); }

  private:
    static constexpr std::size_t WINDOW = 1u << 18;

    // Shared among the readers that another() makes, so it lives until the last of them is gone.
    std::shared_ptr<RawInput> raw_;
    std::uint64_t size_;
    std::vector<std::uint8_t> window_;
    std::uint64_t window_start_ = 0;
    std::string failure_;
};

// Anything else that can be read (a pipe, a device): its bytes from the start
// on, as far as asked, kept for reading again, up to the limit.
class StreamInput : public Input {
  public:
    StreamInput(std::unique_ptr<RawInput> raw, std::uint64_t limit)
        : raw_(std::move(raw)), limit_(limit) {}
    bool regular() const override { return false; }
    bool length(std::uint64_t& bytes) override {
        // Only a read that gives nothing shows the end, so one byte more than the limit is asked
        // for. A stream of exactly limit_ bytes then reaches its end here, and a longer one leaves
        // ended_ false.
        if (!take(limit_ + 1)) {
            return false;
        }
        if (!ended_) {
            failure_ = too_long();
            return false;
        }
        bytes = kept_.size();
        return true;
    }
    bool read(std::uint64_t offset, std::uint8_t* out, std::size_t count) override {
        // Tested before anything is read, so that an offset far out does not first draw the stream
        // into memory.
        if (offset > limit_ || count > limit_ - offset) {
            failure_ = too_long();
            return false;
        }
        if (!take(offset + count)) {
            return false;
        }
        // take() also succeeds when the stream ends early, so the bytes kept are compared again
        // before the copy.
        if (offset + count > kept_.size()) {
            failure_ = past_the_end(kept_.size());
            return false;
        }
        if (count > 0) {
            std::memcpy(out, kept_.data() + offset, count);
        }
        return true;
    }
    std::string failure() const override { return failure_; }

  private:
    std::string too_long() const {
        return "not a regular file, and longer than " + std::to_string(limit_ >> 20) + " MiB";
    }
    // Reads on until `size` bytes are kept or the stream ends.
    bool take(std::uint64_t size) {
        constexpr std::size_t STEP = 1u << 16;
        // A read of fewer than STEP bytes is not the end, since a pipe gives what it holds at the
        // moment; only 0 is. Whole steps are asked for, so kept_ may pass `size` by up to STEP - 1
        // bytes.
        while (!ended_ && kept_.size() < size) {
            const std::size_t old = kept_.size();
            kept_.resize(old + STEP);
            const long long got = raw_->read_next(kept_.data() + old, STEP, failure_);
            // Cuts off the room that the read did not fill, all of it after an error, so that
            // kept_ holds nothing but bytes of the stream.
            kept_.resize(old + static_cast<std::size_t>(got < 0 ? 0 : got));
            if (got < 0) {
                return false;
            }
            ended_ = got == 0;
        }
        return true;
    }

    std::unique_ptr<RawInput> raw_;
    std::uint64_t limit_;
    std::vector<std::uint8_t> kept_;
    bool ended_ = false;
    std::string failure_;
};

} // namespace

std::unique_ptr<Input> Input::open(const std::string& name, std::uint64_t limit,
                                   std::string& failure) {
    bool regular = false;
    std::uint64_t size = 0;
    std::unique_ptr<RawInput> raw = open_raw_input(name, regular, size, failure);
    return of_raw(std::move(raw), regular, size, limit);
}

std::unique_ptr<Input> Input::standard_input(std::uint64_t limit, std::string& failure) {
    bool regular = false;
    std::uint64_t size = 0;
    std::unique_ptr<RawInput> raw = open_raw_standard_input(regular, size, failure);
    return of_raw(std::move(raw), regular, size, limit);
}

std::unique_ptr<Input> Input::of_raw(std::unique_ptr<RawInput> raw, bool regular,
                                     std::uint64_t size, std::uint64_t limit) {
    if (!raw) {
        return nullptr;
    }
    if (regular) {
        return std::make_unique<FileInput>(std::move(raw), size);
    }
    return std::make_unique<StreamInput>(std::move(raw), limit);
}

std::string describe(Refusal refusal) {
    switch (refusal) {
    case Refusal::NONE:
        // Goes on to the empty text below. Without a default label, compilers can warn when
        // Refusal gains a value that has no words here.
        break;
    case Refusal::NO_NAME:
        return "is no name";
    case Refusal::EXISTS:
        return "already exists";
    case Refusal::FOLDER:
        return "is a folder";
    case Refusal::NOT_A_FILE:
        return "is a FIFO, pipe or socket, which cannot take a font";
    case Refusal::LINK_LOOP:
        return "leads through too many links";
    case Refusal::UNSAFE_LINK:
        return "is a link of another user in a sticky folder that anyone may write to, "
               "which is not followed";
    case Refusal::UNSAFE_FOLDER_LINK:
        return "leads through a link of another user in a sticky folder that anyone may write "
               "to, which is not followed";
    case Refusal::MISSING_FOLDER:
        return "its folder does not exist";
    case Refusal::NAME_TOO_LONG:
        return "its name is too long for its folder";
    case Refusal::CANNOT_LOOK:
        return "cannot be looked at";
    case Refusal::OTHER_FOLDER:
        return "is a folder of another kind, which is not replaced";
    case Refusal::NOT_A_FOLDER:
        return "is a file, FIFO, socket or device, which a folder does not replace";
    case Refusal::DANGLING_LINK:
        return "is a link to a name that does not exist, which a folder does not take";
    }
    return "";
}

} // namespace tarven::platform
