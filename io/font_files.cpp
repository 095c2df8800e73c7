// The format library's sources and sinks over the platform library's files.
#include "font_files.h"

#include <cstdio>

namespace tarven {
namespace core {

namespace {

Error read_failure(const std::string& message) {
    return Error{ErrorKind::CANNOT_READ, message};
}

// The prefix is added here, so a reason passed in must not already carry it. The text of
// OutputFile::failure() does, and is put into an Error directly instead.
Error write_failure(const std::string& reason) {
    return Error{ErrorKind::CANNOT_WRITE, "cannot write: " + reason};
}

// The error of an output that refused its name before any work.
Error refused(platform::Refusal refusal, const std::string& reason) {
    // A name that is taken keeps a kind of its own, EXISTS, so a caller can tell it from other
    // write failures. The reason is used for CANNOT_LOOK alone; other refusals are worded by the
    // platform library.
    return refusal == platform::Refusal::EXISTS ? Error{ErrorKind::EXISTS, "already exists"}
           : refusal == platform::Refusal::CANNOT_LOOK
               ? write_failure(reason)
               : Error{ErrorKind::CANNOT_WRITE, platform::describe(refusal)};
}

// The error of an output's finish, if any.
bool finished(platform::Finish finish, const std::string& reason, Error& error) {
    // False does not always mean that nothing was written: with NOT_DURABLE the output is in place
    // and just its survival of a power loss is in doubt. DONE leaves the error as it was, and
    // FAILED goes on to the general write failure below.
    switch (finish) {
    case platform::Finish::DONE:
        return true;
    case platform::Finish::EXISTS:
        error = Error{ErrorKind::EXISTS, "already exists"};
        return false;
    case platform::Finish::NOT_DURABLE:
        error = Error{ErrorKind::CANNOT_WRITE,
                      "written, but its folder could not be synced, so a power loss may still "
                      "undo it: " +
                          reason};
        return false;
    case platform::Finish::FAILED:
        break;
    }
    error = write_failure(reason);
    return false;
}

// A font file through the platform's reader.
class FileSource : public Source {
  public:
    explicit FileSource(std::unique_ptr<platform::Input> input) : input_(std::move(input)) {}
    bool length(std::uint64_t& bytes) override { return input_->length(bytes); }
    bool read(std::uint64_t offset, std::uint8_t* out, std::size_t count) override {
        return input_->read(offset, out, count);
    }
    std::string failure() const override { return input_->failure(); }
    std::unique_ptr<Source> reader() override {
        std::unique_ptr<platform::Input> another = input_->another();
        // The second reader owns its own Input. When the platform gives none the answer is null,
        // which the caller has to test for.
        return another ? std::make_unique<FileSource>(std::move(another)) : nullptr;
    }

  private:
    std::unique_ptr<platform::Input> input_;
};

} // namespace

std::unique_ptr<Source> open_source(const std::string& path, Error& error) {
    std::string failure;
    // "-": standard input.
    std::unique_ptr<platform::Input> input =
        path == "-" ? platform::Input::standard_input(MAX_WHOLE_FILE, failure)
                    : platform::Input::open(path, MAX_WHOLE_FILE, failure);
    if (!input) {
        error = read_failure(failure);
        return nullptr;
    }
    return std::make_unique<FileSource>(std::move(input));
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
    // Tested before the resize, so an oversized file costs no memory and the cast to size_t below
    // cannot cut the size short. A file of exactly 25165824 bytes (24 MiB) is read; one of
    // 26214400 is refused as "longer than 24 MiB (26214400 bytes)".
    if (size > MAX_WHOLE_FILE) {
        error = read_failure("longer than " + std::to_string(MAX_WHOLE_FILE >> 20) + " MiB (" +
                             std::to_string(size) + " bytes)");
        return false;
    }
    bytes.resize(static_cast<std::size_t>(size));
    // An empty file succeeds without a read. After a failed read the bytes are already resized, so
    // their content means nothing when false is returned.
    if (size > 0 && !source->read(0, bytes.data(), bytes.size())) {
        error = read_failure(source->failure());
        return false;
    }
    return true;
}

OutputFile::OutputFile() = default;
OutputFile::~OutputFile() = default;

bool OutputFile::create(const std::string& path, bool force, Error& error) {
    // An object used again starts clean, or bytes still pending from an earlier file would end up
    // in this one. open_ stays false until the last step has worked, so a write after a failed
    // create is refused.
    pending_.clear();
    failure_.clear();
    open_ = false;
    if (!out_.prepare(path, force ? platform::Existing::REPLACE : platform::Existing::KEEP)) {
        error = refused(out_.refusal(), out_.reason());
        return false;
    }
    std::FILE* stream = out_.create();
    if (stream == nullptr) {
        error = write_failure(out_.reason());
        return false;
    }
    // Whole pieces reach the stream: its own buffer would only copy them.
    if (std::setvbuf(stream, nullptr, _IONBF, 0) != 0) {
        // The stream is open by now, unlike at the two returns above, so the output has to be
        // discarded here.
        out_.discard();
        error = write_failure("the file cannot be written unbuffered");
        return false;
    }
    open_ = true;
    return true;
}

bool OutputFile::flush() {
    if (!pending_.empty() && !out_.write(pending_.data(), pending_.size())) {
        failure_ = "cannot write: " + out_.reason();
        return false;
    }
    pending_.clear();
    return true;
}

bool OutputFile::write(const std::uint8_t* bytes, std::size_t count) {
    constexpr std::size_t BUFFER = 1u << 20;
    if (!open_) {
        failure_ = "cannot write: no file is open";
        return false;
    }
    // pending_ holds at most 1 MiB. With 700000 bytes pending, a piece of 400000 would make
    // 1100000, more than 1048576, so the 700000 are written first and the 400000 then start a new
    // buffer.
    if (pending_.size() + count > BUFFER && !flush()) {
        return false;
    }
    // A piece this large skips the buffer. The order of bytes is kept because nothing can be
    // pending here: any pending byte plus such a piece is over the limit and was flushed above.
    if (count >= BUFFER) {
        if (!out_.write(bytes, count)) {
            failure_ = "cannot write: " + out_.reason();
            return false;
        }
        return true;
    }
    pending_.insert(pending_.end(), bytes, bytes + count);
    return true;
}

bool OutputFile::write_at(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) {
    if (!open_) {
        failure_ = "cannot write: no file is open";
        return false;
    }
    // Bytes written earlier must reach the file before the patch. If a 16-byte header were still
    // pending while its first 4 bytes are rewritten, a later flush could put the old ones over the
    // new.
    if (!flush()) {
        return false;
    }
    if (!out_.write_at(offset, bytes, count)) {
        failure_ = "cannot write: " + out_.reason();
        return false;
    }
    return true;
}

std::string OutputFile::failure() const {
    return failure_;
}

bool OutputFile::commit(Error& error) {
    // The buffered tail is written here, so a full disk may first show up at commit. Either
    // failure discards the output and closes the object.
    if (!open_ || !flush()) {
        error = Error{ErrorKind::CANNOT_WRITE, open_ ? failure_ : "cannot write: no file is open"};
        out_.discard();
        open_ = false;
        return false;
    }
    open_ = false;
    return finished(out_.finish(), out_.reason(), error);
}

OutputFolder::OutputFolder() = default;
OutputFolder::~OutputFolder() = default;

bool OutputFolder::create(const std::string& path, bool force, const std::string& marker,
                          Error& error) {
    failure_.clear();
    open_ = false;
    if (!out_.prepare(path, force ? platform::Existing::REPLACE : platform::Existing::KEEP,
                      marker)) {
        error = refused(out_.refusal(), out_.reason());
        return false;
    }
    if (!out_.create()) {
        error = Error{ErrorKind::CANNOT_WRITE,
                      "cannot create a temporary folder beside it: " + out_.reason()};
        return false;
    }
    open_ = true;
    return true;
}

bool OutputFolder::add_folder(const std::string& name) {
    // A closed object is answered without touching out_, and the text then names that cause
    // instead of the platform's reason. The entry's name leads, as one folder can take many
    // entries.
    if (!open_ || !out_.add_folder(name)) {
        failure_ = name + ": cannot write: " + (open_ ? out_.reason() : "no folder is open");
        return false;
    }
    return true;
}

bool OutputFolder::add_file(const std::string& name, const Bytes& bytes) {
    if (!open_ || !out_.add_file(name, bytes.data(), bytes.size())) {
        failure_ = name + ": cannot write: " + (open_ ? out_.reason() : "no folder is open");
        return false;
    }
    return true;
}

bool OutputFolder::commit(Error& error) {
    if (!open_) {
        error = write_failure("no folder is open");
        return false;
    }
    open_ = false;
    if (!finished(out_.finish(), out_.reason(), error)) {
        return false;
    }
    // The new folder already stands under its name here; false reports the remains of the old one.
    if (!out_.left_over().empty()) {
        error = Error{ErrorKind::CANNOT_WRITE,
                      "written, but the old folder could not all be removed: what is left of "
                      "it is " +
                          out_.left_over()};
        return false;
    }
    return true;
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

} // namespace core
} // namespace tarven
