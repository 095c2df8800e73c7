// libtarven, the C interface of libtarven.h over the format library: handles
// in the caller's memory, results and message lines in place of exceptions,
// one source of bytes made afresh for every call so that calls on one font
// share nothing that changes.
#include "libtarven.h"

#include "codepage.h"
#include "decoder.h"
#include "font_files.h"
#include "forms.h"
#include "glyph_decoding.h"
#include "layout.h"
#include "outline.h"
#include "packing.h"
#include "source.h"
#include "unpack.h"
#include "verify.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>

using namespace tarven;
using namespace tarven::core;

namespace {

// ---- Memory ------------------------------------------------------------------

void* default_allocate(void*, std::size_t size) {
    return std::malloc(size);
}

void default_release(void*, void* block) {
    std::free(block);
}

// It needs no user value, so it can stand wherever an allocator is required before the caller's
// own is known: a Block starts out with it and clear_buffer() writes it, so both hold callable
// functions from the start.
constexpr tarven_allocator DEFAULT_ALLOCATOR = {default_allocate, default_release, nullptr};

// The allocator gave no memory.
struct NoMemory {};

// Asks for one byte where none is wanted, because malloc(0) may give null, which here would be
// taken for a lack of memory. A null from the allocator leaves as NoMemory, which guarded() turns
// into TARVEN_ERROR_NO_MEMORY.
void* allocate(const tarven_allocator& allocator, std::size_t size) {
    void* block = allocator.allocate(allocator.user, size == 0 ? 1 : size);
    if (block == nullptr) {
        throw NoMemory{};
    }
    return block;
}

// Builds a T in a block of the allocator; unmake() is the counterpart and must get the same
// allocator. The block has to be aligned for T, as one from malloc is for ordinary types, since
// placement new takes the address as it comes.
template <typename T, typename... Arguments>
T* make(const tarven_allocator& allocator, Arguments&&... arguments) {
    void* block = allocate(allocator, sizeof(T));
    try {
        return new (block) T(std::forward<Arguments>(arguments)...);
    } catch (...) {
        // The constructor failed, so no destructor will run and nobody else knows the block: it
        // goes back here before the exception travels on.
        allocator.release(allocator.user, block);
        throw;
    }
}

// Takes the allocator by reference and still reads it after the destructor has run. An allocator
// that lies inside `object` must therefore be copied first, as tarven_close() and
// tarven_builder_free() do.
template <typename T> void unmake(const tarven_allocator& allocator, T* object) {
    if (object != nullptr) {
        object->~T();
        allocator.release(allocator.user, object);
    }
}

// `count` values of a trivial type from the allocator, released with it.
template <typename T> class Block {
  public:
    Block() = default;
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block() { reset(); }
    // Lets the old values go first, so a failing allocator leaves an empty block. The allocator is
    // recorded after it has delivered, which keeps reset() releasing through the one that gave the
    // block. The new values are not initialised: the caller has to fill them before reading any.
    void allocate(const tarven_allocator& allocator, std::size_t count) {
        reset();
        data_ = static_cast<T*>(::allocate(allocator, count * sizeof(T)));
        allocator_ = allocator;
        size_ = count;
    }
    void reset() {
        if (data_ != nullptr) {
            allocator_.release(allocator_.user, data_);
        }
        data_ = nullptr;
        size_ = 0;
    }
    // The allocators change places along with the blocks. BufferSink::write() relies on it: the
    // block it swaps out is released by its destructor, which must use the allocator those bytes
    // came from.
    void swap(Block& other) {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(allocator_, other.allocator_);
    }
    // Gives up the values, which the caller releases from now on.
    T* release() {
        // The allocator is not handed out with the pointer, so whoever takes the values must know
        // it already; BufferSink::give() stores it beside them. The nulled data_ keeps the
        // destructor from releasing the block a second time.
        T* data = data_;
        data_ = nullptr;
        size_ = 0;
        return data;
    }
    T* data() const { return data_; }
    std::size_t size() const { return size_; }
    T& operator[](std::size_t i) const { return data_[i]; }

  private:
    T* data_ = nullptr;
    std::size_t size_ = 0;
    tarven_allocator allocator_ = DEFAULT_ALLOCATOR;
};

// ---- Results -----------------------------------------------------------------

// The message cut to fit, never inside a UTF-8 sequence.
void set_message(tarven_error* error, const std::string& message) {
    // One byte of the field stays reserved for the closing zero, so the text itself gets at most
    // TARVEN_MESSAGE_SIZE - 1 bytes.
    std::size_t length =
        std::min(message.size(), static_cast<std::size_t>(TARVEN_MESSAGE_SIZE - 1));
    // message[length] is the first byte cut off. If it is a continuation byte, its sequence began
    // before the cut, so the cut moves back to the leading byte. With E2 82 AC cut after E2, the
    // byte looked at is 82, then E2, where the loop stops and leaves the whole sequence out.
    if (length < message.size()) {
        while (length > 0 && (static_cast<unsigned char>(message[length]) & 0xC0) == 0x80) {
            --length;
        }
    }
    std::memcpy(error->message, message.data(), length);
    error->message[length] = '\0';
}

// A file name as one line of UTF-8 in a message: a line break, another
// control character or a byte that is no part of a UTF-8 sequence becomes
// \n, \r or \xHH, so that the message stays one line that says which bytes
// the name holds.
std::string shown_name(const std::string& name) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string out;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(name[i]); };
    for (std::size_t i = 0; i < name.size();) {
        const unsigned char c = byte(i);
        // The length of a well-formed sequence that starts here, or 0.
        std::size_t length = 0;
        if (c >= 0x20 && c < 0x7F) {
            length = 1;
        } else if (c >= 0xC2 && c <= 0xF4) {
            // The leading byte tells the length: E2 asks for three bytes, F0 for four. C0, C1 and
            // F5 upwards do not come here, since no well-formed sequence starts with them, and are
            // spelled out as hexadecimal below.
            const std::size_t wanted = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            length = wanted;
            for (std::size_t j = 1; j < wanted; ++j) {
                // The end is tested before the byte is fetched, so a name that stops in the middle
                // of a sequence is not read past its end; the leading byte then counts as
                // malformed.
                if (i + j >= name.size() || (byte(i + j) & 0xC0) != 0x80) {
                    length = 0;
                    break;
                }
            }
            // No overlong forms, no surrogates, nothing past U+10FFFF.
            if (length > 2) {
                // The second byte alone settles these cases: E0 80 80 would be a longer spelling
                // of U+0000, ED A0 80 the surrogate U+D800 and F4 90 80 80 the value U+110000. The
                // loop above has already shown that this byte exists.
                const unsigned char d = byte(i + 1);
                if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d > 0x9F) || (c == 0xF0 && d < 0x90) ||
                    (c == 0xF4 && d > 0x8F)) {
                    length = 0;
                }
            }
        }
        if (length > 0) {
            out.append(name, i, length);
            i += length;
        } else if (c == '\n') {
            out += "\\n";
            ++i;
        } else if (c == '\r') {
            out += "\\r";
            ++i;
        } else {
            // One byte is consumed here, not the length its leading byte promised, so the bytes
            // behind it get a look of their own: E2 followed by 41 gives the escape for E2 and
            // then a plain A.
            out += "\\x";
            out += HEX[c >> 4];
            out += HEX[c & 0xF];
            ++i;
        }
    }
    return out;
}

// Gives `result` back unchanged, so a caller can report and return in one statement. A null
// `error` is allowed and drops the message; the pen functions of the builder depend on that.
tarven_result report(tarven_error* error, tarven_result result, const std::string& message) {
    if (error != nullptr) {
        error->result = result;
        set_message(error, message);
    }
    return result;
}

// Success is written to `error` as well, so the result and message of an earlier failed call do
// not linger in a struct that is used again.
tarven_result succeed(tarven_error* error) {
    return report(error, TARVEN_OK, "");
}

// BAD_GLYPH and BAD_SOURCE share one result. The switch has no default, so a compiler that checks
// enums can point out a kind added later; until it is mapped, such a kind comes out as
// TARVEN_ERROR_INTERNAL.
tarven_result result_of(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::TRUNCATED:
        return TARVEN_ERROR_TRUNCATED;
    case ErrorKind::BAD_MAGIC:
        return TARVEN_ERROR_BAD_MAGIC;
    case ErrorKind::BAD_HEADER:
        return TARVEN_ERROR_BAD_HEADER;
    case ErrorKind::BAD_POINTER_TABLE:
        return TARVEN_ERROR_BAD_POINTER_TABLE;
    case ErrorKind::BAD_CODING_TABLE:
        return TARVEN_ERROR_BAD_CODING_TABLE;
    case ErrorKind::BAD_GLYPH:
    case ErrorKind::BAD_SOURCE:
        return TARVEN_ERROR_BAD_GLYPH;
    case ErrorKind::MISMATCH:
        return TARVEN_ERROR_MISMATCH;
    case ErrorKind::CANNOT_READ:
        return TARVEN_ERROR_CANNOT_READ;
    case ErrorKind::CANNOT_WRITE:
        return TARVEN_ERROR_CANNOT_WRITE;
    case ErrorKind::EXISTS:
        return TARVEN_ERROR_EXISTS;
    case ErrorKind::NO_DRAWING:
        return TARVEN_ERROR_NO_DRAWING;
    case ErrorKind::STOPPED:
        return TARVEN_ERROR_PEN_STOPPED;
    case ErrorKind::BAD_DRAWING:
        return TARVEN_ERROR_BAD_DRAWING;
    }
    return TARVEN_ERROR_INTERNAL;
}

tarven_result report(tarven_error* error, const Error& fault) {
    return report(error, result_of(fault.kind), fault.message);
}

// Runs the body of a call: no exception leaves the library.
template <typename Body> tarven_result guarded(tarven_error* error, Body&& body) {
    // The order of the handlers matters: std::bad_alloc is itself a std::exception and must be
    // caught before it, and NoMemory is not one, so it needs a handler of its own to avoid ending
    // as an internal error.
    try {
        return body();
    } catch (const NoMemory&) {
        return report(error, TARVEN_ERROR_NO_MEMORY, "out of memory");
    } catch (const std::bad_alloc&) {
        return report(error, TARVEN_ERROR_NO_MEMORY, "out of memory");
    } catch (const std::exception& fault) {
        return report(error, TARVEN_ERROR_INTERNAL, std::string("internal error: ") + fault.what());
    } catch (...) {
        return report(error, TARVEN_ERROR_INTERNAL, "internal error");
    }
}

tarven_result invalid(tarven_error* error, const char* what) {
    return report(error, TARVEN_ERROR_INVALID_ARGUMENT, what);
}

// The allocator to use: the caller's, or malloc and free.
bool choose_allocator(const tarven_allocator* given, tarven_allocator& chosen) {
    if (given == nullptr) {
        chosen = DEFAULT_ALLOCATOR;
        return true;
    }
    // `chosen` is filled even when the answer is false, and then holds a null function. It may be
    // used only after a true answer.
    chosen = *given;
    return given->allocate != nullptr && given->release != nullptr;
}

// ---- Output into the caller's memory ------------------------------------------

// Bytes gathered in the allocator's memory, growing by doubling.
class BufferSink : public Sink {
  public:
    explicit BufferSink(const tarven_allocator& allocator) : allocator_(allocator) {}
    bool write(const std::uint8_t* bytes, std::size_t count) override {
        // size_ never exceeds the block's size, so the difference is the room left and cannot
        // wrap, and the test needs no sum that might overflow.
        if (count > bytes_.size() - size_) {
            Block<std::uint8_t> larger;
            // An empty sink asked to take 10 bytes gets a block of max(0, 10) + 64 = 74. If 100
            // more follow, 64 bytes are free, so the next block has max(148, 110) + 64 = 212.
            // Doubling keeps the copying in proportion to the bytes written.
            larger.allocate(allocator_, std::max(2 * bytes_.size(), size_ + count) + 64);
            if (size_ > 0) {
                std::memcpy(larger.data(), bytes_.data(), size_);
            }
            bytes_.swap(larger);
        }
        if (count > 0) {
            std::memcpy(bytes_.data() + size_, bytes, count);
        }
        size_ += count;
        return true;
    }
    bool write_at(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) override {
        // Changes bytes already written and cannot extend them. With 10 bytes held, 3 bytes at
        // offset 8 are refused. The offset is compared first, so that size_ - offset cannot wrap
        // below zero.
        if (offset > size_ || count > size_ - offset) {
            return false;
        }
        if (count > 0) {
            std::memcpy(bytes_.data() + offset, bytes, count);
        }
        return true;
    }
    // One fixed text is enough, since write_at() is the sole call that answers false; a lack of
    // memory in write() leaves as NoMemory.
    std::string failure() const override { return "cannot write behind the end"; }
    // Hands the bytes to `buffer`.
    void give(tarven_buffer& buffer) {
        if (bytes_.data() == nullptr) {
            // An empty buffer still has a block, so that every buffer looks alike.
            bytes_.allocate(allocator_, 1);
        }
        // The allocator goes into the buffer with the data because tarven_buffer_free() has
        // nothing else to release the block with. size_ is read here before it is set back to 0,
        // after which the sink is empty and could gather again.
        buffer.allocator = allocator_;
        buffer.size = size_;
        buffer.data = bytes_.release();
        size_ = 0;
    }

  private:
    tarven_allocator allocator_;
    Block<std::uint8_t> bytes_;
    std::size_t size_ = 0;
};

// Copies the bytes into memory of the allocator, because the buffer is later released through that
// allocator, which knows nothing of the memory that `bytes` manages itself.
void give_bytes(const tarven_allocator& allocator, const Bytes& bytes, tarven_buffer& buffer) {
    BufferSink sink(allocator);
    sink.write(bytes.data(), bytes.size());
    sink.give(buffer);
}

// Overwrites the fields without releasing anything, since an output buffer may arrive
// uninitialised. A buffer that still owns bytes has to go through tarven_buffer_free() before it
// is passed as an output again.
void clear_buffer(tarven_buffer* buffer) {
    if (buffer != nullptr) {
        buffer->data = nullptr;
        buffer->size = 0;
        buffer->allocator = DEFAULT_ALLOCATOR;
    }
}

} // namespace

// ---- Fonts -------------------------------------------------------------------

namespace {

// A font file, read by one call at a time: the platform's reader keeps a
// window of what it read last.
struct FontFile {
    std::unique_ptr<Source> source;
    std::mutex lock;
};

} // namespace

struct tarven_font {
    // A copy of the caller's struct, so the struct itself need not outlive the opening call. The
    // functions and the user value in it must work until the font is closed.
    tarven_allocator allocator;
    const std::uint8_t* data = nullptr; // the font's bytes, or
    FontFile* file = nullptr;           // the file they are read from
    // The length of the font's bytes whichever way they are held, in memory or in a file.
    // FontSource checks each read against it.
    std::uint64_t file_size = 0;
    HeaderFields header;
    // Glyph k occupies the bytes from pointers[k] up to pointers[k + 1], both counted from the
    // start of the font, so the table has one entry more than there are glyphs.
    Block<std::uint32_t> pointers; // entry_count entries
    // Null for an outline font. decoded_form() uses it without a test, so its callers look at
    // header.packed first.
    Decoder* decoder = nullptr;    // a packed font's
    std::uint32_t largest_glyph = 0;
    std::uint32_t coding_table_entries = 0;

    // Bytes the font took over, given back when it closes.
    void (*release)(void* user, void* data) = nullptr;
    void* release_user = nullptr;

    explicit tarven_font(const tarven_allocator& chosen) : allocator(chosen) {}
    ~tarven_font() {
        // The decoder and the file go back to the allocator first, which also closes a caller's
        // reader, and the caller's own bytes are given back last. The pointer table follows after
        // this body, through the allocator its Block remembers.
        unmake(allocator, decoder);
        unmake(allocator, file);
        if (release != nullptr) {
            release(release_user, const_cast<std::uint8_t*>(data));
        }
    }
    // Holds once keep_pointers() has run; with an empty table the subtraction would wrap to a huge
    // count.
    std::size_t glyph_count() const { return pointers.size() - 1; }
};

namespace {

// The bytes of one font for the length of one call.
class FontSource : public Source {
  public:
    explicit FontSource(const tarven_font& font) : font_(font) {}
    bool length(std::uint64_t& bytes) override {
        bytes = font_.file_size;
        return true;
    }
    bool read(std::uint64_t offset, std::uint8_t* out, std::size_t count) override {
        // Both ways of reading pass this test, so neither the file nor the memory is asked for
        // bytes past the end. Comparing count with the remainder avoids offset + count, which
        // could overflow.
        if (offset > font_.file_size || count > font_.file_size - offset) {
            failure_ = "the bytes end at " + std::to_string(font_.file_size);
            return false;
        }
        if (font_.file != nullptr) {
            // Held over the read and over the fetching of the failure text. Another call on the
            // same font could otherwise read in between and replace the text before it is copied.
            const std::lock_guard<std::mutex> hold(font_.file->lock);
            if (!font_.file->source->read(offset, out, count)) {
                failure_ = font_.file->source->failure();
                return false;
            }
            return true;
        }
        // memcpy must not get a null pointer even for zero bytes, so an empty read leaves without
        // touching either address.
        if (count > 0) {
            std::memcpy(out, font_.data + offset, count);
        }
        return true;
    }
    std::string failure() const override { return failure_; }

  private:
    const tarven_font& font_;
    std::string failure_;
};

// Copies the table into the font's own allocator and finds the largest glyph on the way. Pointers
// 0, 12, 12, 40 give lengths 12, 0 and 28, so largest_glyph becomes 28. The differences are
// unsigned, so the table must not descend by the time it gets here.
void keep_pointers(tarven_font& font, const std::vector<std::uint32_t>& pointers) {
    font.pointers.allocate(font.allocator, pointers.size());
    std::copy(pointers.begin(), pointers.end(), font.pointers.data());
    for (std::size_t k = 0; k + 1 < pointers.size(); ++k) {
        font.largest_glyph = std::max(font.largest_glyph, pointers[k + 1] - pointers[k]);
    }
}

// Reads and checks the tables of the font's bytes.
std::optional<Error> read_tables(tarven_font& font) {
    FontSource source(font);
    // The header is read on its own first because it tells which of the two readers below applies;
    // that reader then delivers the header that the font keeps. coding_table_entries and the
    // decoder stay 0 and null for an outline font.
    Result<HeaderFields> header = read_header(source);
    if (!header.ok()) {
        return header.error();
    }
    if (header.value().packed) {
        Result<PackedFont> packed = read_packed_font(source);
        if (!packed.ok()) {
            return packed.error();
        }
        font.header = packed.value().header;
        keep_pointers(font, packed.value().pointers);
        // Made last among the steps that can fail, straight into the font: if anything throws
        // before or after, open_font() closes the font, and its destructor copes with a decoder
        // that is still null.
        font.decoder = make<Decoder>(font.allocator, packed.value().coding_table);
        font.coding_table_entries = static_cast<std::uint32_t>(packed.value().coding_table.size());
        return std::nullopt;
    }
    Result<OutlineFile> outline = read_outline_file(source);
    if (!outline.ok()) {
        return outline.error();
    }
    font.header = outline.value().header;
    keep_pointers(font, outline.value().pointers);
    return std::nullopt;
}

// The caller's reader as a source; closed with it.
class ReaderSource final : public Source {
  public:
    explicit ReaderSource(const tarven_reader& reader) : reader_(reader) {}
    // Closing belongs to the destructor, so it happens once, wherever the source ends: with the
    // font that took it over, or on an error path where no font ever did. `close` may be null.
    ~ReaderSource() override {
        if (reader_.close != nullptr) {
            reader_.close(reader_.user);
        }
    }
    ReaderSource(const ReaderSource&) = delete;
    ReaderSource& operator=(const ReaderSource&) = delete;
    bool length(std::uint64_t& bytes) override {
        bytes = size_;
        return true;
    }
    bool read(std::uint64_t offset, std::uint8_t* out, std::size_t count) override {
        // The caller's function is not bothered with empty reads, so it need not handle a count of
        // 0.
        if (count == 0) {
            return true;
        }
        if (reader_.read(reader_.user, offset, out, count) != 0) {
            failure_ = "the reader could not read " + std::to_string(count) + " bytes at byte " +
                       std::to_string(offset);
            return false;
        }
        return true;
    }
    std::string failure() const override { return failure_; }
    // The reader has no call that tells its size, so the caller's figure is handed in here; until
    // then length() answers 0.
    void set_size(std::uint64_t size) { size_ = size; }

  private:
    tarven_reader reader_;
    std::uint64_t size_ = 0;
    std::string failure_;
};

// Opens the font of `size` bytes at `data`, of the file `path` or of
// `given` (`size` bytes).
tarven_result open_font(const std::uint8_t* data, std::uint64_t size, const char* path,
                        std::unique_ptr<Source> given, const tarven_allocator* allocator,
                        tarven_font** font, tarven_error* error) {
    tarven_allocator chosen;
    // Leaves before anything is made. `given` is a parameter, so a caller's reader is closed on
    // this way out too.
    if (!choose_allocator(allocator, chosen)) {
        return invalid(error, "the allocator lacks allocate or release");
    }
    // The first `chosen` is the allocator that provides the block, the second is the argument for
    // the font's constructor.
    tarven_font* opened = make<tarven_font>(chosen, chosen);
    std::optional<Error> fault;
    try {
        opened->data = data;
        opened->file_size = size;
        if (path != nullptr) {
            Error failure{ErrorKind::CANNOT_READ, ""};
            std::unique_ptr<Source> source = open_source(path, failure);
            // Writes the length straight into the font, replacing the 0 that tarven_open_file()
            // passes as size. A source whose length cannot be had is dropped, so that the branch
            // below treats it like a file that would not open.
            if (source && !source->length(opened->file_size)) {
                failure.message = source->failure();
                source.reset();
            }
            if (source) {
                // The FontFile is made before the source moves into it. If memory runs out here,
                // `source` still owns the file and closes it while the exception passes.
                opened->file = make<FontFile>(chosen);
                opened->file->source = std::move(source);
            } else {
                fault = Error{ErrorKind::CANNOT_READ, failure.message};
            }
        } else if (given) {
            opened->file = make<FontFile>(chosen);
            opened->file->source = std::move(given);
        }
        if (!fault) {
            // Must come after the bytes, the file and the size are in place, since read_tables()
            // reads through a FontSource on this very font.
            fault = read_tables(*opened);
        }
    } catch (...) {
        // `opened` is a plain pointer that nothing releases by itself, so it is closed by hand
        // before the exception goes on to guarded(). `release` is not set yet, so the caller's
        // bytes are not given back here.
        tarven_close(opened);
        throw;
    }
    if (fault) {
        tarven_close(opened);
        // The caller's *font has not been touched on this path. A file name goes in front of the
        // message where there is one, made printable by shown_name(); memory and readers have no
        // name to show.
        return report(error, result_of(fault->kind),
                      path != nullptr ? shown_name(path) + ": " + fault->message : fault->message);
    }
    *font = opened;
    return succeed(error);
}

// Writes what `write` puts into a sink to the file `path` as a whole or not
// at all.
template <typename Write>
tarven_result write_file(const char* path, int flags, tarven_error* error, Write&& write) {
    // Masking off the one known flag leaves a non-zero value for any other bit, so an unknown flag
    // is refused at once and not silently passed over.
    if (path == nullptr || (flags & ~TARVEN_REPLACE) != 0) {
        return invalid(error, "no name, or an unknown flag");
    }
    const std::string name = shown_name(path);
    OutputFile out;
    Error failure{ErrorKind::CANNOT_WRITE, ""};
    if (!out.create(path, (flags & TARVEN_REPLACE) != 0, failure)) {
        return report(error, result_of(failure.kind), name + ": " + failure.message);
    }
    if (std::optional<Error> fault = write(out)) {
        // A fault in writing gets the name of the file being written. Any other fault lies in the
        // font that is being converted, and that name would point at the wrong file.
        return report(error, result_of(fault->kind),
                      fault->kind == ErrorKind::CANNOT_WRITE ? name + ": " + fault->message
                                                             : fault->message);
    }
    // Closing the file can still fail, so success is reported after the commit. The returns above
    // leave `out` uncommitted to its destructor.
    if (!out.commit(failure)) {
        return report(error, result_of(failure.kind), name + ": " + failure.message);
    }
    return succeed(error);
}

Grid grid_of(const tarven_font& font) {
    return Grid{font.header.type, font.header.width, font.header.height};
}

std::string label(const tarven_font& font, std::size_t k) {
    return glyph_label(static_cast<int>(k), font.header.first_code);
}

// The glyph index of `code`, or NO_SUCH_GLYPH.
tarven_result index_of(const tarven_font& font, int code, std::size_t& k, tarven_error* error) {
    // `k` is written only on success. With codes 32 to 126, code 65 gives index 33, and 127 is
    // refused with the range in the message.
    if (code < font.header.first_code || code > font.header.last_code) {
        return report(error, TARVEN_ERROR_NO_SUCH_GLYPH,
                      "code " + std::to_string(code) + " is outside the font's codes " +
                          std::to_string(font.header.first_code) + " to " +
                          std::to_string(font.header.last_code));
    }
    k = static_cast<std::size_t>(code - font.header.first_code);
    return TARVEN_OK;
}

// Glyph k's bytes as this font stores them.
std::optional<Error> stored_glyph(const tarven_font& font, Source& source, std::size_t k,
                                  std::uint8_t* out) {
    const std::uint32_t start = font.pointers[k];
    const std::uint32_t length = font.pointers[k + 1] - start;
    // An empty glyph is no fault and causes no read, so `out` may be null for it. For the rest
    // `out` needs room for the full length, which is the caller's duty to check.
    if (length > 0 && !source.read(start, out, length)) {
        return Error{ErrorKind::CANNOT_READ, label(font, k) + ": " + source.failure()};
    }
    return std::nullopt;
}

std::optional<Error> outline_glyph(const tarven_font& font, Source& source, std::size_t k,
                                   Bytes& glyph) {
    // Sized from the pointer table before the read, as stored_glyph() writes through the bare
    // pointer without knowing how much room there is.
    glyph.resize(font.pointers[k + 1] - font.pointers[k]);
    return stored_glyph(font, source, k, glyph.data());
}

// A packed glyph decoded into its packed-stream form.
std::optional<Error> decoded_form(const tarven_font& font, Source& source, std::size_t k,
                                  DecodedGlyph& decoded) {
    GlyphBits bits;
    if (!load_glyph_bits(*font.decoder, source, font.pointers[k],
                         font.pointers[k + 1] - font.pointers[k], bits)) {
        return Error{ErrorKind::CANNOT_READ, label(font, k) + ": " + source.failure()};
    }
    if (std::optional<Error> fault =
            decode_packed_glyph(*font.decoder, font.header.type, bits, decoded)) {
        // The glyph's label is put in front here, once. raw_glyph() hands such a fault on as it is
        // and adds a label only to the faults of its own second step.
        return Error{fault->kind, label(font, k) + ": " + fault->message};
    }
    return std::nullopt;
}

// Glyph k's outline stream: stored, or given back by its packed glyph.
std::optional<Error> raw_glyph(const tarven_font& font, Source& source, std::size_t k,
                               Bytes& glyph) {
    // An outline font stores the stream itself. A packed font needs two steps, first decoding the
    // bits into the packed-stream form, then turning that form back into the outline stream.
    if (!font.header.packed) {
        return outline_glyph(font, source, k, glyph);
    }
    DecodedGlyph decoded;
    if (std::optional<Error> fault = decoded_form(font, source, k, decoded)) {
        return fault;
    }
    InverseGlyph inverse;
    if (std::optional<Error> fault =
            inverse_transform(grid_of(font), decoded.form, static_cast<int>(k), inverse)) {
        return Error{fault->kind, label(font, k) + ": " + fault->message};
    }
    glyph = std::move(inverse.glyph);
    return std::nullopt;
}

// The bytes of the glyph of `code` and its index, for a drawing of it: a
// CUBIC_OUTLINE_NEW glyph has none.
tarven_result drawing_of(const tarven_font& font, int code, std::size_t& k, Bytes& glyph,
                         tarven_error* error) {
    // Works as a test because TARVEN_OK is zero: any other result is true and ends the call, with
    // `error` already filled in by index_of().
    if (tarven_result result = index_of(font, code, k, error)) {
        return result;
    }
    if (font.header.type == CUBIC_OUTLINE_NEW) {
        return report(error, TARVEN_ERROR_NO_DRAWING,
                      label(font, k) + ": a CUBIC_OUTLINE_NEW glyph is scrambled bytes "
                                       "without a drawing grammar");
    }
    FontSource source(font);
    if (std::optional<Error> fault = raw_glyph(font, source, k, glyph)) {
        return report(error, *fault);
    }
    return TARVEN_OK;
}

// A tarven_pen as the format library's pen; null callbacks are passed over.
// The format library ends a contour closed where it comes back to its
// start. Here strokes (LINEAR_OUTLINE) stay open, with every point, unless
// TARVEN_DRAW_CLOSE_STROKES asks otherwise; a contour that is closed does
// not repeat its start: the line back to it is left to the close, unless
// it is all the contour has or starts at the start itself. A callback's
// non-zero value, or an exception it throws, ends the drawing and is kept.
class CallbackPen final : public Pen {
  public:
    // Keeps a reference to the caller's pen, not a copy, so the pen must live as long as the
    // adapter; tarven_draw_glyph_flags() makes one for a single call.
    CallbackPen(const tarven_pen& pen, bool strokes, int flags)
        : pen_(pen), strokes_(strokes), close_strokes_((flags & TARVEN_DRAW_CLOSE_STROKES) != 0) {}
    bool move_to(GridPoint p) override {
        // The line held back must go out before current_ changes, since flush() draws to current_.
        // The same order holds in line_to() and cubic_to().
        if (!flush()) {
            return false;
        }
        start_ = p;
        current_ = p;
        return pen_.move_to == nullptr || call([&] { return pen_.move_to(pen_.user, p.x, p.y); });
    }
    bool line_to(GridPoint p) override {
        if (!flush()) {
            return false;
        }
        // A line is not drawn when it comes, because it may be the last of a closed contour and
        // then have to be left out. It waits until the next call shows whether something follows.
        // before_held_ keeps the point where it starts.
        held_ = true;
        before_held_ = current_;
        current_ = p;
        return true;
    }
    bool cubic_to(GridPoint c0, GridPoint c1, GridPoint end) override {
        if (!flush()) {
            return false;
        }
        current_ = end;
        return pen_.cubic_to == nullptr ||
               call([&] { return pen_.cubic_to(pen_.user, c0.x, c0.y, c1.x, c1.y, end.x, end.y); });
    }
    bool end_contour(bool closed) override {
        // For strokes the format library's `closed` is overruled unless the flag asks for closing;
        // a contour that is open to begin with stays open in either case.
        const bool close = closed && (!strokes_ || close_strokes_);
        // After a move to (0,0) and lines to (10,0), (10,10) and (0,0), the line to (0,0) is held
        // and starts at (10,10), so it is dropped and the close draws it. After a move to (0,0)
        // and a line to (0,0), it starts at the start itself and is kept.
        if (close && held_ && current_ == start_ && before_held_ != start_) {
            held_ = false;
        }
        if (!flush()) {
            return false;
        }
        return pen_.end_contour == nullptr ||
               call([&] { return pen_.end_contour(pen_.user, close ? 1 : 0); });
    }
    // The value of the callback that stopped the drawing, 0 for none.
    int stopped_with() const { return stopped_with_; }
    // What the callback threw, empty where it threw nothing.
    const std::string& thrown() const { return thrown_; }

  private:
    // The line held back, drawn now.
    bool flush() {
        if (!held_) {
            return true;
        }
        // Cleared before the callback runs, so the line goes out once, whatever the callback
        // returns or throws.
        held_ = false;
        return pen_.line_to == nullptr ||
               call([&] { return pen_.line_to(pen_.user, current_.x, current_.y); });
    }
    template <typename Callback> bool call(Callback&& callback) {
        try {
            // The value is stored even when it is 0, which tells that the drawing goes on. If the
            // callback throws, the assignment does not happen and stopped_with_ keeps the 0 of the
            // calls before, so thrown_ alone marks that case.
            stopped_with_ = callback();
        } catch (const std::exception& fault) {
            thrown_ = std::string("a pen callback threw an exception: ") + fault.what();
        } catch (...) {
            thrown_ = "a pen callback threw an exception";
        }
        return stopped_with_ == 0 && thrown_.empty();
    }

    const tarven_pen& pen_;
    bool strokes_;
    bool close_strokes_;
    GridPoint start_;
    GridPoint current_;
    GridPoint before_held_;
    bool held_ = false;
    int stopped_with_ = 0;
    std::string thrown_;
};

// The box of every point a glyph draws, curves' extremes included.
class BoxPen final : public Pen {
  public:
    bool move_to(GridPoint p) override {
        // A move counts as a point of the box even if nothing is drawn from it, and it makes the
        // glyph inked.
        add(p.x, p.y);
        current_ = p;
        return true;
    }
    bool line_to(GridPoint p) override { return move_to(p); }
    bool cubic_to(GridPoint c0, GridPoint c1, GridPoint end) override {
        // Needs current_ to be the curve's start, so it runs before move_to() replaces that with
        // the end. It also widens the box directly, without the any_ test, and so relies on an
        // earlier move_to() having set the first point.
        add_extremes(current_.x, c0.x, c1.x, end.x, left_, right_);
        add_extremes(current_.y, c0.y, c1.y, end.y, top_, bottom_);
        // The two control points are not added: a curve usually does not reach them, and taking
        // them in would make the box too large. The end point and the turning points found above
        // are enough.
        return move_to(end);
    }
    bool end_contour(bool) override { return true; }
    void fill(tarven_glyph_metrics& metrics) const {
        metrics.inked = any_ ? 1 : 0;
        if (any_) {
            metrics.left = left_;
            metrics.right = right_;
            metrics.top = top_;
            metrics.bottom = bottom_;
        }
    }

  private:
    void add(double x, double y) {
        // The first point sets all four sides. Starting from the zeros of the fields would stretch
        // the box to the origin for a glyph that lies away from it.
        if (!any_) {
            left_ = right_ = x;
            top_ = bottom_ = y;
            any_ = true;
        }
        take(x, left_, right_);
        take(y, top_, bottom_);
    }
    static void take(double v, double& low, double& high) {
        low = std::min(low, v);
        high = std::max(high, v);
    }
    // Where the cubic p0..p3 turns back between its ends.
    static void add_extremes(double p0, double p1, double p2, double p3, double& low,
                             double& high) {
        // A cubic's derivative is quadratic, so each coordinate turns back at most twice and two
        // places suffice. The loop reads just as many as cubic_extremes() reports.
        double turns[2];
        for (int k = 0, count = cubic_extremes(p0, p1, p2, p3, turns); k < count; ++k) {
            take(turns[k], low, high);
        }
    }

    bool any_ = false;
    double left_ = 0;
    double right_ = 0;
    double top_ = 0;
    double bottom_ = 0;
    GridPoint current_;
};

// Thrown out of the work when the caller's progress callback asks to
// stop; everything the work holds is let go on the way out, and the call
// that caught it ends with STOPPED.
struct Stopped {};

// The caller's progress callback, told `done` of `total` and never the same
// step twice; done only rises, and finish() makes the last step total.
class Progress {
  public:
    // A struct without a callback counts as no progress at all, so the other methods have a single
    // null test to make.
    explicit Progress(const tarven_progress* given)
        : given_(given != nullptr && given->callback != nullptr ? given : nullptr) {}
    bool wanted() const { return given_ != nullptr; }
    void tell(std::uint64_t done, std::uint64_t total) {
        if (given_ == nullptr) {
            return;
        }
        // `done` is cut to the total first and then compared with the last step told. Steps 0, 1,
        // 1, 2 reach the callback as 0, 1, 2. told_ is needed because a first step of 0 would
        // otherwise look like a repetition of the initial last_.
        done = std::min(done, total);
        if (told_ && done <= last_) {
            return;
        }
        told_ = true;
        last_ = done;
        // The callback can end the work right up to the final step. Throwing gets out of the
        // format library's loops without each of them having to pass a request to stop along.
        if (given_->callback(given_->user, done, total) != 0) {
            throw Stopped{};
        }
    }
    void finish(std::uint64_t total) { tell(total, total); }
    // The function returned holds a pointer to this object, so it may be used only while the
    // Progress lives. Without a callback it is empty, like the ProgressCall{} that callers pass
    // when they want no reports.
    ProgressCall call() {
        if (given_ == nullptr) {
            return {};
        }
        return [this](std::uint64_t done, std::uint64_t total) { tell(done, total); };
    }

  private:
    const tarven_progress* given_;
    bool told_ = false;
    std::uint64_t last_ = 0;
};

// The packed font of an outline font into `out`; `progress`, if given, is
// told of each glyph read, the packer reading every glyph once per pass.
std::optional<Error> pack_into(const tarven_font& outline, Sink& out,
                               Progress* progress = nullptr) {
    FontSource source(outline);
    // Two steps for each glyph, one per pass. For 95 glyphs the total is 190: the reads are told
    // as 0 to 189 before they happen, and finish() adds step 190 when all is done.
    const std::uint64_t total = 2 * static_cast<std::uint64_t>(outline.glyph_count());
    std::uint64_t read_so_far = 0;
    const GlyphReader read = [&](std::size_t k, Bytes& glyph) {
        if (progress != nullptr) {
            progress->tell(read_so_far++, total);
        }
        return outline_glyph(outline, source, k, glyph);
    };
    std::optional<Error> fault = pack_font(outline.header, outline.glyph_count(), read, out);
    // The last step is told only after the packer has succeeded, so a callback that sees done
    // equal to total knows that no fault came up in packing.
    if (!fault && progress != nullptr) {
        progress->finish(total);
    }
    return fault;
}

// The outline font of a packed font into `out`, its warning lines counted.
std::optional<Error> unpack_into(const tarven_font& packed, Sink& out, uint32_t* warnings,
                                 Progress* progress = nullptr) {
    FontSource source(packed);
    Result<UnpackReport> unpacked =
        unpack_font(source, out, progress != nullptr ? progress->call() : ProgressCall{});
    // The final step follows the kind of sink: 95 glyphs end at 95 where the sink takes
    // write_at(), and at 190 where it is a plain stream.
    if (unpacked.ok() && progress != nullptr) {
        progress->finish(static_cast<std::uint64_t>(unpacked.value().glyph_count) *
                         (out.positioned() ? 1 : 2));
    }
    if (!unpacked.ok()) {
        return unpacked.error();
    }
    // The lines are counted by walking through them and dropping the text. On a fault `*warnings`
    // is not written here; the public functions have set the caller's count to 0 beforehand.
    if (warnings != nullptr) {
        std::uint32_t lines = 0;
        for_each_warning_line(unpacked.value(), [&lines](const std::string&) { ++lines; });
        *warnings = lines;
    }
    return std::nullopt;
}

// The caller's writer as a stream: bytes are taken in order, never
// written over.
class WriterSink final : public Sink {
  public:
    explicit WriterSink(const tarven_writer& writer) : writer_(writer) {}
    bool write(const std::uint8_t* bytes, std::size_t count) override {
        // Empty writes are not passed on, so the caller's function sees a count of at least 1.
        if (count == 0) {
            return true;
        }
        if (writer_.write(writer_.user, bytes, count) != 0) {
            // Names the byte where the refused piece would have begun. written_ grows only after a
            // piece is taken, so it is the length of what the writer has accepted.
            failure_ = "the writer could not take " + std::to_string(count) + " bytes at byte " +
                       std::to_string(written_);
            return false;
        }
        written_ += count;
        return true;
    }
    bool write_at(std::uint64_t, const std::uint8_t*, std::size_t) override {
        failure_ = "a writer is written in order";
        return false;
    }
    std::string failure() const override { return failure_; }
    // Tells the format library beforehand that write_at() will be refused, so it can choose a way
    // of working that needs only writes in order.
    bool positioned() const override { return false; }

  private:
    tarven_writer writer_;
    std::uint64_t written_ = 0;
    std::string failure_;
};

// The body's result, or STOPPED where the caller's progress callback
// stopped it.
template <typename Body> tarven_result stoppable(tarven_error* error, Body&& body) {
    // Has to sit inside guarded(). Stopped is no std::exception, and if it got that far the last
    // handler there would report it as an internal error.
    try {
        return body();
    } catch (const Stopped&) {
        return report(error, TARVEN_ERROR_STOPPED, "stopped by the progress callback");
    }
}

// Whether `packed` is the packed font of `outline`, `progress` told of
// each glyph of both passes where given.
tarven_result verify_fonts(const tarven_font& outline, const tarven_font& packed,
                           Progress* progress, tarven_error* error) {
    FontSource outline_source(outline);
    // Each font gets a source of its own, so the failure text of one cannot be mistaken for that
    // of the other.
    FontSource packed_source(packed);
    const VerifyOutcome outcome = verify_pair(
        outline_source, packed_source, progress != nullptr ? progress->call() : ProgressCall{});
    if (outcome.ok) {
        if (progress != nullptr) {
            // verify_pair() may end without telling the last step; Progress drops this one if it
            // was told already.
            progress->finish(2 * static_cast<std::uint64_t>(outline.glyph_count()));
        }
        return succeed(error);
    }
    // A fault without a culprit, such as two fonts that merely differ, gets no prefix.
    const char* culprit = outcome.culprit == Culprit::OUTLINE  ? "outline font: "
                          : outcome.culprit == Culprit::PACKED ? "packed font: "
                                                               : "";
    return report(error, result_of(outcome.error.kind), culprit + outcome.error.message);
}

tarven_result wrong_kind(tarven_error* error, bool packed_wanted) {
    return report(error, TARVEN_ERROR_WRONG_KIND,
                  packed_wanted ? "an outline font, where a packed font is needed"
                                : "a packed font, where an outline font is needed");
}

// Every field of the font's information.
void fill_info(const tarven_font* font, tarven_font_info* info) {
    // Called on an opened font, whose tables are complete; glyph_count() depends on that.
    const HeaderFields& header = font->header;
    info->type = static_cast<tarven_font_type>(header.type);
    info->packed = header.packed ? 1 : 0;
    info->magic = header.magic;
    info->first_code = header.first_code;
    info->last_code = header.last_code;
    info->width = header.width;
    info->height = header.height;
    info->glyph_count = static_cast<std::uint32_t>(font->glyph_count());
    info->file_size = font->file_size;
    info->largest_glyph = font->largest_glyph;
    info->coding_table_entries = font->coding_table_entries;
    info->strokes = header.type == LINEAR_OUTLINE ? 1 : 0;
}

} // namespace

extern "C" {

const char* tarven_version(void) {
    return TARVEN_VERSION_STRING;
}

unsigned tarven_version_number(void) {
    return TARVEN_VERSION_NUMBER;
}

const char* tarven_result_name(tarven_result result) {
    switch (result) {
    case TARVEN_OK:
        return "TARVEN_OK";
    case TARVEN_ERROR_INVALID_ARGUMENT:
        return "TARVEN_ERROR_INVALID_ARGUMENT";
    case TARVEN_ERROR_NO_MEMORY:
        return "TARVEN_ERROR_NO_MEMORY";
    case TARVEN_ERROR_BUFFER_TOO_SMALL:
        return "TARVEN_ERROR_BUFFER_TOO_SMALL";
    case TARVEN_ERROR_CANNOT_READ:
        return "TARVEN_ERROR_CANNOT_READ";
    case TARVEN_ERROR_CANNOT_WRITE:
        return "TARVEN_ERROR_CANNOT_WRITE";
    case TARVEN_ERROR_EXISTS:
        return "TARVEN_ERROR_EXISTS";
    case TARVEN_ERROR_TRUNCATED:
        return "TARVEN_ERROR_TRUNCATED";
    case TARVEN_ERROR_BAD_MAGIC:
        return "TARVEN_ERROR_BAD_MAGIC";
    case TARVEN_ERROR_BAD_HEADER:
        return "TARVEN_ERROR_BAD_HEADER";
    case TARVEN_ERROR_BAD_POINTER_TABLE:
        return "TARVEN_ERROR_BAD_POINTER_TABLE";
    case TARVEN_ERROR_BAD_CODING_TABLE:
        return "TARVEN_ERROR_BAD_CODING_TABLE";
    case TARVEN_ERROR_BAD_GLYPH:
        return "TARVEN_ERROR_BAD_GLYPH";
    case TARVEN_ERROR_MISMATCH:
        return "TARVEN_ERROR_MISMATCH";
    case TARVEN_ERROR_WRONG_KIND:
        return "TARVEN_ERROR_WRONG_KIND";
    case TARVEN_ERROR_NO_SUCH_GLYPH:
        return "TARVEN_ERROR_NO_SUCH_GLYPH";
    case TARVEN_ERROR_NO_DRAWING:
        return "TARVEN_ERROR_NO_DRAWING";
    case TARVEN_ERROR_PEN_STOPPED:
        return "TARVEN_ERROR_PEN_STOPPED";
    case TARVEN_ERROR_BAD_DRAWING:
        return "TARVEN_ERROR_BAD_DRAWING";
    case TARVEN_ERROR_INTERNAL:
        return "TARVEN_ERROR_INTERNAL";
    case TARVEN_ERROR_STOPPED:
        return "TARVEN_ERROR_STOPPED";
    case TARVEN_RESULT_MAX_ENUM:
        break;
    }
    return "unknown result";
}

void tarven_buffer_free(tarven_buffer* buffer) {
    // Freeing twice does no harm: the first call clears the buffer, and the second then finds no
    // data and leaves.
    if (buffer == nullptr || buffer->data == nullptr) {
        return;
    }
    buffer->allocator.release(buffer->allocator.user, buffer->data);
    clear_buffer(buffer);
}

tarven_result tarven_open_memory(const void* data, size_t size, const tarven_allocator* allocator,
                                 tarven_font** font, tarven_error* error) {
    return guarded(error, [&] {
        if (font == nullptr) {
            return invalid(error, "no place for the font");
        }
        *font = nullptr;
        // Null with size 0 is allowed and goes on to the format checks, so an empty input gets the
        // same kind of answer as any other input that is too short.
        if (data == nullptr && size > 0) {
            return invalid(error, "no bytes");
        }
        static const std::uint8_t none = 0;
        // The bytes are not copied, and later calls read from them again, so they have to stay in
        // place and unchanged until the font is closed. The static byte gives an empty input a
        // real address that is not read, as the size is 0.
        return open_font(data != nullptr ? static_cast<const std::uint8_t*>(data) : &none, size,
                         nullptr, nullptr, allocator, font, error);
    });
}

tarven_result tarven_open_file(const char* path, const tarven_allocator* allocator,
                               tarven_font** font, tarven_error* error) {
    return guarded(error, [&] {
        if (font == nullptr) {
            return invalid(error, "no place for the font");
        }
        *font = nullptr;
        if (path == nullptr) {
            return invalid(error, "no name");
        }
        return open_font(nullptr, 0, path, nullptr, allocator, font, error);
    });
}

tarven_result tarven_open_memory_owned(void* data, size_t size,
                                       void (*release)(void* user, void* data), void* user,
                                       const tarven_allocator* allocator, tarven_font** font,
                                       tarven_error* error) {
    // The bytes are given back on every way out but the font's opening.
    struct Held {
        void* data;
        void (*release)(void*, void*);
        void* user;
        ~Held() {
            // `data` doubles as the mark of who owns the bytes. It is set to null once the font
            // has taken them over, and this destructor then does nothing.
            if (data != nullptr && release != nullptr) {
                release(user, data);
            }
        }
    } held{data, release, user};
    if (font != nullptr) {
        *font = nullptr;
    }
    if (release == nullptr) {
        return invalid(error, "no call to release the bytes with");
    }
    const tarven_result result = tarven_open_memory(data, size, allocator, font, error);
    // The font gets the release function only after it has opened. A failed opening thus closes
    // its half-made font without touching the bytes, and `held` gives them back, once in either
    // case.
    if (result == TARVEN_OK && data != nullptr) {
        (*font)->release = release;
        (*font)->release_user = user;
        held.data = nullptr;
    }
    return result;
}

tarven_result tarven_open_reader(const tarven_reader* reader, uint64_t size,
                                 const tarven_allocator* allocator, tarven_font** font,
                                 tarven_error* error) {
    // Made first, so that the reader is closed on every way out.
    std::unique_ptr<ReaderSource> source;
    // A null reader is not refused yet; that happens below, together with the other argument
    // checks, where there is nothing to close.
    if (reader != nullptr) {
        try {
            source = std::make_unique<ReaderSource>(*reader);
        } catch (...) {
            // No ReaderSource came into being whose destructor could close the reader, so it is
            // done by hand. This runs outside guarded(), which is why the error is also reported
            // here.
            if (reader->close != nullptr) {
                reader->close(reader->user);
            }
            if (font != nullptr) {
                *font = nullptr;
            }
            return report(error, TARVEN_ERROR_NO_MEMORY, "out of memory");
        }
        source->set_size(size);
    }
    return guarded(error, [&] {
        if (font == nullptr) {
            return invalid(error, "no place for the font");
        }
        *font = nullptr;
        if (reader == nullptr || reader->read == nullptr) {
            return invalid(error, "no reader, or a reader without read");
        }
        // Ownership moves into open_font(). On the returns above, `source` still holds the reader
        // and closes it when this function ends.
        return open_font(nullptr, size, nullptr, std::move(source), allocator, font, error);
    });
}

void tarven_close(tarven_font* font) {
    if (font != nullptr) {
        const tarven_allocator allocator = font->allocator;
        unmake(allocator, font);
    }
}

tarven_result tarven_get_info(const tarven_font* font, tarven_font_info* info,
                              tarven_error* error) {
    // Passing the offset of `strokes` as the size makes the copy stop before that field, so this
    // function writes nothing beyond the layout its callers were built with.
    return tarven_get_font_info(font, info, offsetof(tarven_font_info, strokes), error);
}

tarven_result tarven_get_font_info(const tarven_font* font, tarven_font_info* info, size_t size,
                                   tarven_error* error) {
    if (font == nullptr || info == nullptr || size < offsetof(tarven_font_info, strokes)) {
        return invalid(error, "no font, no place for its information, or too small a place");
    }
    // The fields of the caller's size, which a program built with an older
    // header gives: those of the 1.0 layout and any that it has room for.
    tarven_font_info all{};
    fill_info(font, &all);
    // Copies the smaller of the two sizes. A smaller struct gets the leading fields it knows; a
    // larger one keeps its bytes beyond this layout unchanged. This works as long as new fields
    // are added at the end.
    std::memcpy(info, &all, std::min(size, sizeof all));
    return succeed(error);
}

tarven_result tarven_draw_glyph(const tarven_font* font, int code, const tarven_pen* pen,
                                tarven_error* error) {
    return tarven_draw_glyph_flags(font, code, pen, 0, nullptr, error);
}

tarven_result tarven_draw_glyph_flags(const tarven_font* font, int code, const tarven_pen* pen,
                                      int flags, int* pen_value, tarven_error* error) {
    // Set before any check, so the value is 0 after every failure except a callback that returned
    // something else.
    if (pen_value != nullptr) {
        *pen_value = 0;
    }
    return guarded(error, [&] {
        if (font == nullptr || pen == nullptr || (flags & ~TARVEN_DRAW_CLOSE_STROKES) != 0) {
            return invalid(error, "no font or no pen, or an unknown flag");
        }
        std::size_t k = 0;
        Bytes glyph;
        // The whole stream is in `glyph` before the pen is called for the first time, so a glyph
        // that cannot be read or decoded draws nothing.
        if (tarven_result result = drawing_of(*font, code, k, glyph, error)) {
            return result;
        }
        CallbackPen adapter(*pen, font->header.type == LINEAR_OUTLINE, flags);
        if (std::optional<Error> fault = draw_glyph(font->header.type, glyph, adapter)) {
            // Both a non-zero return and an exception in a callback arrive as STOPPED. A thrown
            // exception leaves pen_value at 0, and the message carries its text instead of a
            // number.
            if (fault->kind == ErrorKind::STOPPED) {
                if (pen_value != nullptr) {
                    *pen_value = adapter.stopped_with();
                }
                return report(error, TARVEN_ERROR_PEN_STOPPED,
                              label(*font, k) + ": " +
                                  (adapter.thrown().empty()
                                       ? "the pen stopped the drawing, its callback returned " +
                                             std::to_string(adapter.stopped_with())
                                       : adapter.thrown()));
            }
            return report(error, result_of(fault->kind), label(*font, k) + ": " + fault->message);
        }
        return succeed(error);
    });
}

tarven_result tarven_get_glyph_bytes(const tarven_font* font, int code, tarven_glyph_form form,
                                     void* buffer, size_t capacity, size_t* size,
                                     tarven_error* error) {
    return guarded(error, [&] {
        if (font == nullptr || size == nullptr || (buffer == nullptr && capacity > 0)) {
            return invalid(error, "no font, no place for the size or no buffer");
        }
        if (form != TARVEN_GLYPH_RAW && form != TARVEN_GLYPH_FORM && form != TARVEN_GLYPH_PACKED) {
            return invalid(error, "no such glyph form");
        }
        std::size_t k = 0;
        if (tarven_result result = index_of(*font, code, k, error)) {
            return result;
        }
        // The size needed goes to the caller along with the error, so a first call with a null
        // buffer and capacity 0 asks for the size and a second one fetches the bytes.
        const auto too_small = [&](std::size_t needed) {
            *size = needed;
            return report(error, TARVEN_ERROR_BUFFER_TOO_SMALL,
                          label(*font, k) + ": " + count_of(needed, "byte", "bytes") +
                              ", room for " + std::to_string(capacity));
        };
        FontSource source(*font);
        auto* out = static_cast<std::uint8_t*>(buffer);
        if (form == TARVEN_GLYPH_PACKED) {
            if (!font->header.packed) {
                return wrong_kind(error, true);
            }
            // The length comes from the pointer table, so a buffer that is too small is turned
            // away before anything is read. The other two forms have to be worked out in full
            // before their size is known.
            const std::size_t length = font->pointers[k + 1] - font->pointers[k];
            if (length > capacity) {
                return too_small(length);
            }
            if (std::optional<Error> fault = stored_glyph(*font, source, k, out)) {
                return report(error, *fault);
            }
            *size = length;
            return succeed(error);
        }
        Bytes bytes;
        std::optional<Error> fault;
        if (form == TARVEN_GLYPH_RAW) {
            fault = raw_glyph(*font, source, k, bytes);
        } else if (font->header.packed) {
            // The packed font stores this form in coded shape, so decoding is enough. An outline
            // font takes the branch below and computes the form from its stored stream.
            DecodedGlyph decoded;
            fault = decoded_form(*font, source, k, decoded);
            bytes = std::move(decoded.form);
        } else if (!(fault = outline_glyph(*font, source, k, bytes))) {
            // Input and output of the transform must be separate vectors, so the stored stream
            // moves into `glyph` and `bytes`, now empty, receives the form.
            Bytes glyph = std::move(bytes);
            fault = forward_transform(grid_of(*font), glyph, static_cast<int>(k), bytes);
            if (fault) {
                fault->message = label(*font, k) + ": " + fault->message;
            }
        }
        if (fault) {
            return report(error, *fault);
        }
        if (bytes.size() > capacity) {
            return too_small(bytes.size());
        }
        // An empty result with a null buffer and capacity 0 is a success, and memcpy must not see
        // that null pointer.
        if (!bytes.empty()) {
            std::memcpy(out, bytes.data(), bytes.size());
        }
        *size = bytes.size();
        return succeed(error);
    });
}

tarven_result tarven_get_glyph_metrics(const tarven_font* font, int code, int spacing,
                                       tarven_glyph_metrics* metrics, tarven_error* error) {
    return guarded(error, [&] {
        if (font == nullptr || metrics == nullptr || spacing < 0 || spacing > 256) {
            return invalid(error, "no font or no place for the metrics, or a spacing outside 0 "
                                  "to 256");
        }
        *metrics = tarven_glyph_metrics{};
        // The box of the calls that any pen gets.
        BoxPen box;
        // The metrics are zeroed by now, so a failure from here on leaves zeros in them and no
        // leftovers of an earlier glyph.
        std::size_t k = 0;
        Bytes glyph;
        if (tarven_result result = drawing_of(*font, code, k, glyph, error)) {
            return result;
        }
        if (std::optional<Error> fault = draw_glyph(font->header.type, glyph, box)) {
            return report(error, result_of(fault->kind), label(*font, k) + ": " + fault->message);
        }
        box.fill(*metrics);
        // A glyph without ink has no box to measure, so half the grid's width serves as both
        // advances; `spacing` is not added to it.
        const double half = font->header.width / 2.0;
        if (metrics->inked) {
            // With left -2.5, right 10.25 and spacing 1, text_advance is 13.75. For export the box
            // is widened to whole units: floor gives -3, so the shift is 3, and the advance is 11
            // + 3 + 1 = 15.
            const double start = std::floor(metrics->left);
            metrics->text_advance = metrics->right - metrics->left + spacing;
            metrics->export_shift = static_cast<int>(-start);
            metrics->export_advance = std::ceil(metrics->right) - start + spacing;
        } else {
            metrics->text_advance = half;
            metrics->export_advance = half;
        }
        return succeed(error);
    });
}

tarven_result tarven_code_to_unicode(tarven_codepage codepage, int code, uint32_t* code_point,
                                     tarven_error* error) {
    if (code_point == nullptr ||
        (codepage != TARVEN_CODEPAGE_LATIN1 && codepage != TARVEN_CODEPAGE_CP437 &&
         codepage != TARVEN_CODEPAGE_NONE)) {
        return invalid(error, "no place for the code point, or an unknown code page");
    }
    // The limits are those of a signed 16-bit number, the range in which font codes lie. They also
    // keep the sums for TARVEN_CODEPAGE_NONE inside the two private-use planes.
    if (code < -32768 || code > 32767) {
        return report(error, TARVEN_ERROR_NO_SUCH_GLYPH,
                      "code " + std::to_string(code) + " is outside -32768 to 32767");
    }
    // Without a code page each code gets a private-use character: 65 becomes U+F0041, and -1
    // becomes U+107FFF. The two ranges do not overlap, so tarven_unicode_to_code() can go back
    // without loss.
    if (codepage == TARVEN_CODEPAGE_NONE) {
        *code_point = static_cast<uint32_t>(code >= 0 ? 0xF0000 + code : 0x108000 + code);
        return succeed(error);
    }
    const Codepage page = codepage == TARVEN_CODEPAGE_CP437 ? Codepage::CP437 : Codepage::LATIN1;
    const std::optional<char32_t> found = code_point_of(page, code);
    if (!found) {
        return report(error, TARVEN_ERROR_NO_SUCH_GLYPH,
                      std::string(codepage == TARVEN_CODEPAGE_CP437 ? "cp437" : "latin1") +
                          " has no character for code " + std::to_string(code));
    }
    *code_point = static_cast<uint32_t>(*found);
    return succeed(error);
}

tarven_result tarven_unicode_to_code(tarven_codepage codepage, uint32_t code_point, int* code,
                                     tarven_error* error) {
    if (code == nullptr ||
        (codepage != TARVEN_CODEPAGE_LATIN1 && codepage != TARVEN_CODEPAGE_CP437 &&
         codepage != TARVEN_CODEPAGE_NONE)) {
        return invalid(error, "no place for the code, or an unknown code page");
    }
    std::optional<int> found;
    if (codepage == TARVEN_CODEPAGE_NONE) {
        // The inverse of the mapping in tarven_code_to_unicode(). U+F0000 to U+F7FFF give 0 to
        // 32767, and U+100000 to U+107FFF give -32768 to -1; whatever lies between or outside them
        // stands for no code.
        if (code_point >= 0xF0000 && code_point <= 0xF0000 + 32767) {
            found = static_cast<int>(code_point - 0xF0000);
        } else if (code_point >= 0x108000 - 32768 && code_point < 0x108000) {
            found = static_cast<int>(code_point) - 0x108000;
        }
    } else if (code_point <= 0x10FFFF) {
        found = code_of(codepage == TARVEN_CODEPAGE_CP437 ? Codepage::CP437 : Codepage::LATIN1,
                        static_cast<char32_t>(code_point));
    }
    if (!found) {
        // Room enough for any 32-bit value: the longest text is U+ with eight digits, 11 bytes
        // with the closing zero.
        char text[16];
        std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code_point));
        return report(error, TARVEN_ERROR_NO_SUCH_GLYPH,
                      std::string("no code stands for ") + text + " in " +
                          (codepage == TARVEN_CODEPAGE_CP437  ? "cp437"
                           : codepage == TARVEN_CODEPAGE_NONE ? "none"
                                                              : "latin1"));
    }
    *code = *found;
    return succeed(error);
}

tarven_result tarven_pack(const tarven_font* outline, tarven_buffer* packed, tarven_error* error) {
    return tarven_pack_with_progress(outline, packed, nullptr, error);
}

tarven_result tarven_pack_to_file(const tarven_font* outline, const char* path, int flags,
                                  tarven_error* error) {
    return guarded(error, [&] {
        if (outline == nullptr) {
            return invalid(error, "no font");
        }
        if (outline->header.packed) {
            return wrong_kind(error, false);
        }
        // The name and the flags are checked inside write_file(), so a packed font given by
        // mistake is reported before a bad name.
        return write_file(path, flags, error, [&](Sink& out) { return pack_into(*outline, out); });
    });
}

tarven_result tarven_unpack(const tarven_font* packed, tarven_buffer* outline, uint32_t* warnings,
                            tarven_error* error) {
    return tarven_unpack_with_progress(packed, outline, warnings, nullptr, error);
}

tarven_result tarven_unpack_to_file(const tarven_font* packed, const char* path, int flags,
                                    uint32_t* warnings, tarven_error* error) {
    if (warnings != nullptr) {
        *warnings = 0;
    }
    return guarded(error, [&] {
        if (packed == nullptr) {
            return invalid(error, "no font");
        }
        if (!packed->header.packed) {
            return wrong_kind(error, true);
        }
        return write_file(path, flags, error,
                          [&](Sink& out) { return unpack_into(*packed, out, warnings); });
    });
}

tarven_result tarven_pack_to_writer(const tarven_font* outline, const tarven_writer* writer,
                                    tarven_error* error) {
    return guarded(error, [&] {
        if (outline == nullptr || writer == nullptr || writer->write == nullptr) {
            return invalid(error, "no font, or no writer");
        }
        if (outline->header.packed) {
            return wrong_kind(error, false);
        }
        // WriterSink refuses write_at(), which a BufferSink accepts, so the packed font is first
        // built whole in memory. A fault while packing therefore reaches the caller before the
        // writer has been given a single byte.
        BufferSink gathered(outline->allocator);
        if (std::optional<Error> fault = pack_into(*outline, gathered)) {
            return report(error, *fault);
        }
        tarven_buffer packed{};
        gathered.give(packed);
        WriterSink out(*writer);
        // In pieces, so that a writer of a fixed block size is never given
        // the whole font at once.
        constexpr std::size_t PIECE = std::size_t{1} << 20;
        bool written = true;
        // A font of 2.5 MiB goes out as two pieces of 1 MiB and one of 0.5 MiB. The first refusal
        // ends the loop.
        for (std::size_t at = 0; written && at < packed.size; at += PIECE) {
            written = out.write(packed.data + at, std::min(PIECE, packed.size - at));
        }
        // Released before the outcome is looked at, so both returns below leave nothing behind.
        // out.failure() is a text of its own and does not depend on these bytes.
        tarven_buffer_free(&packed);
        if (!written) {
            return report(error, TARVEN_ERROR_CANNOT_WRITE, out.failure());
        }
        return succeed(error);
    });
}

tarven_result tarven_unpack_to_writer(const tarven_font* packed, const tarven_writer* writer,
                                      uint32_t* warnings, tarven_error* error) {
    if (warnings != nullptr) {
        *warnings = 0;
    }
    return guarded(error, [&] {
        if (packed == nullptr || writer == nullptr || writer->write == nullptr) {
            return invalid(error, "no font, or no writer");
        }
        if (!packed->header.packed) {
            return wrong_kind(error, true);
        }
        WriterSink out(*writer);
        // Here the bytes go to the writer while the font is being unpacked. A fault midway can
        // find part of the outline font already taken, which the caller has to discard.
        if (std::optional<Error> fault = unpack_into(*packed, out, warnings)) {
            return report(error, *fault);
        }
        return succeed(error);
    });
}

tarven_result tarven_verify(const tarven_font* outline, const tarven_font* packed,
                            tarven_error* error) {
    return tarven_verify_with_progress(outline, packed, nullptr, error);
}

tarven_result tarven_pack_with_progress(const tarven_font* outline, tarven_buffer* packed,
                                        const tarven_progress* progress, tarven_error* error) {
    // Done before the checks, so that after any failure the caller can pass the buffer to
    // tarven_buffer_free(), which finds it empty.
    clear_buffer(packed);
    return guarded(error, [&] {
        if (outline == nullptr || packed == nullptr) {
            return invalid(error, "no font or no buffer");
        }
        if (outline->header.packed) {
            return wrong_kind(error, false);
        }
        return stoppable(error, [&] {
            // Lives inside the body that stoppable() runs, longer than the work that reports to
            // it. `sink` is local too, so a stop releases the bytes gathered so far.
            Progress told(progress);
            BufferSink sink(outline->allocator);
            if (std::optional<Error> fault =
                    pack_into(*outline, sink, told.wanted() ? &told : nullptr)) {
                return report(error, *fault);
            }
            // Reached only after finish() has told the last step. If the callback asks to stop
            // even then, the call ends as stopped and the caller's buffer stays empty.
            sink.give(*packed);
            return succeed(error);
        });
    });
}

tarven_result tarven_unpack_with_progress(const tarven_font* packed, tarven_buffer* outline,
                                          uint32_t* warnings, const tarven_progress* progress,
                                          tarven_error* error) {
    clear_buffer(outline);
    if (warnings != nullptr) {
        *warnings = 0;
    }
    return guarded(error, [&] {
        if (packed == nullptr || outline == nullptr) {
            return invalid(error, "no font or no buffer");
        }
        if (!packed->header.packed) {
            return wrong_kind(error, true);
        }
        return stoppable(error, [&] {
            Progress told(progress);
            // Counted into a local value first and copied at the end, so a stopped or failed call
            // leaves the 0 set above.
            uint32_t counted = 0;
            BufferSink sink(packed->allocator);
            if (std::optional<Error> fault =
                    unpack_into(*packed, sink, &counted, told.wanted() ? &told : nullptr)) {
                return report(error, *fault);
            }
            sink.give(*outline);
            if (warnings != nullptr) {
                *warnings = counted;
            }
            return succeed(error);
        });
    });
}

tarven_result tarven_verify_with_progress(const tarven_font* outline, const tarven_font* packed,
                                          const tarven_progress* progress, tarven_error* error) {
    return guarded(error, [&] {
        if (outline == nullptr || packed == nullptr) {
            return invalid(error, "no outline font or no packed font");
        }
        if (outline->header.packed) {
            // The kinds are checked one after the other, outline first, so two fonts given in the
            // wrong order are reported as a packed font in the outline's place.
            return wrong_kind(error, false);
        }
        if (!packed->header.packed) {
            return wrong_kind(error, true);
        }
        return stoppable(error, [&] {
            Progress told(progress);
            return verify_fonts(*outline, *packed, told.wanted() ? &told : nullptr, error);
        });
    });
}

} // extern "C"

// ---- Building ----------------------------------------------------------------

struct tarven_builder {
    tarven_allocator allocator;
    HeaderFields header;
    // Glyph k's stream: glyphs[k], sizes[k] bytes, from the allocator.
    Block<std::uint8_t*> glyphs;
    // Meaningful where glyphs[k] is not null. A glyph that was never given has a null pointer and
    // size 0 and is written as an empty one.
    Block<std::uint32_t> sizes;
    // The glyph begun, and its drawing so far.
    std::optional<std::size_t> begun;
    // Filled by tarven_builder_begin_glyph() and emptied by tarven_builder_end_glyph(), together
    // with `begun`.
    std::optional<GlyphBuilder> drawing;

    explicit tarven_builder(const tarven_allocator& chosen) : allocator(chosen) {}
    ~tarven_builder() {
        // Runs over as many pointers as `glyphs` has, which is none if its memory could not be
        // had. The pointers must have been set to null before this, or it would release garbage.
        for (std::size_t k = 0; k < glyphs.size(); ++k) {
            if (glyphs[k] != nullptr) {
                allocator.release(allocator.user, glyphs[k]);
            }
        }
    }
    // Keeps `size` bytes as glyph k's stream.
    void store(std::size_t k, const std::uint8_t* bytes, std::size_t size) {
        // The new block is made and filled before the old one goes. If memory runs out, the glyph
        // keeps its former bytes, and a glyph given twice ends up with the later stream.
        auto* kept = static_cast<std::uint8_t*>(allocate(allocator, size));
        if (size > 0) {
            std::memcpy(kept, bytes, size);
        }
        if (glyphs[k] != nullptr) {
            allocator.release(allocator.user, glyphs[k]);
        }
        glyphs[k] = kept;
        sizes[k] = static_cast<std::uint32_t>(size);
    }
};

namespace {

tarven_result builder_index(const tarven_builder& builder, int code, std::size_t& k,
                            tarven_error* error) {
    if (code < builder.header.first_code || code > builder.header.last_code) {
        return report(error, TARVEN_ERROR_NO_SUCH_GLYPH,
                      "code " + std::to_string(code) + " is outside the font's codes " +
                          std::to_string(builder.header.first_code) + " to " +
                          std::to_string(builder.header.last_code));
    }
    k = static_cast<std::size_t>(code - builder.header.first_code);
    return TARVEN_OK;
}

// One pen call into the glyph begun.
template <typename Call>
tarven_result pen_call(tarven_builder* builder, tarven_error* error, Call&& call) {
    return guarded(error, [&] {
        if (builder == nullptr) {
            return invalid(error, "no builder");
        }
        // The pen calls do nothing without a glyph begun, so a move, line, curve or end of contour
        // outside begin and end is reported as a bad drawing.
        if (!builder->drawing) {
            return report(error, TARVEN_ERROR_BAD_DRAWING, "no glyph begun");
        }
        if (!call(*builder->drawing)) {
            // A refused call leaves the glyph begun. The caller still has to end it with
            // tarven_builder_end_glyph() before another can start.
            return report(error, *builder->drawing->fault());
        }
        return succeed(error);
    });
}

// A pen callback has no place for a message, so the error pointer is null and the result itself is
// the return value: TARVEN_OK is 0 and goes on, anything else stops the drawing and can come back
// to the caller through pen_value.
int pen_move_to(void* user, int x, int y) {
    return tarven_builder_move_to(static_cast<tarven_builder*>(user), x, y, nullptr);
}

int pen_line_to(void* user, int x, int y) {
    return tarven_builder_line_to(static_cast<tarven_builder*>(user), x, y, nullptr);
}

int pen_cubic_to(void* user, int x1, int y1, int x2, int y2, int x, int y) {
    return tarven_builder_cubic_to(static_cast<tarven_builder*>(user), x1, y1, x2, y2, x, y,
                                   nullptr);
}

int pen_end_contour(void* user, int closed) {
    return tarven_builder_end_contour(static_cast<tarven_builder*>(user), closed, nullptr);
}

} // namespace

extern "C" {

tarven_result tarven_builder_new(tarven_font_type type, int first_code, int last_code, int width,
                                 int height, const tarven_allocator* allocator,
                                 tarven_builder** builder, tarven_error* error) {
    return guarded(error, [&] {
        if (builder == nullptr) {
            return invalid(error, "no place for the builder");
        }
        *builder = nullptr;
        // Must come before the type is used below as an index into OUTLINE_MAGIC, which has no
        // place for a stray value.
        if (type != TARVEN_LINEAR_OUTLINE && type != TARVEN_CUBIC_OUTLINE &&
            type != TARVEN_CUBIC_OUTLINE_NEW) {
            return invalid(error, "no such font type");
        }
        tarven_allocator chosen;
        if (!choose_allocator(allocator, chosen)) {
            return invalid(error, "the allocator lacks allocate or release");
        }
        HeaderFields header;
        header.type = static_cast<FontType>(type);
        header.magic = OUTLINE_MAGIC[header.type];
        const auto in_16_bits = [](int value) { return value >= -32768 && value <= 32767; };
        // The casts can change a value that does not fit, but the fields are not used before
        // in_16_bits() has judged the original numbers.
        header.first_code = static_cast<std::int16_t>(first_code);
        header.last_code = static_cast<std::int16_t>(last_code);
        // Clamped so that a size too large for 16 bits cannot turn into a small one in the cast:
        // 65540 would become 4, but arrives as MAX_GRID_SIZE + 1 and is still recognisable as too
        // large. Anything negative arrives as -1.
        header.width = static_cast<std::int16_t>(std::clamp(width, -1, MAX_GRID_SIZE + 1));
        header.height = static_cast<std::int16_t>(std::clamp(height, -1, MAX_GRID_SIZE + 1));
        if (!in_16_bits(first_code) || !in_16_bits(last_code)) {
            return report(error, TARVEN_ERROR_BAD_HEADER, "codes are signed 16-bit numbers");
        }
        if (std::optional<Error> fault = check_header_fields(header)) {
            return report(error, *fault);
        }
        tarven_builder* made = make<tarven_builder>(chosen, chosen);
        try {
            made->header = header;
            // The table has one entry more than there are glyphs, as the end of the last glyph
            // needs an entry too.
            const auto glyph_count = static_cast<std::size_t>(header.entry_count - 1);
            made->glyphs.allocate(chosen, glyph_count);
            // Has to happen before `sizes` is allocated. If that fails, tarven_builder_free() runs
            // the destructor, which looks at every pointer in `glyphs`.
            std::fill(made->glyphs.data(), made->glyphs.data() + glyph_count, nullptr);
            made->sizes.allocate(chosen, glyph_count);
            std::fill(made->sizes.data(), made->sizes.data() + glyph_count, 0u);
        } catch (...) {
            tarven_builder_free(made);
            throw;
        }
        *builder = made;
        return succeed(error);
    });
}

void tarven_builder_free(tarven_builder* builder) {
    if (builder != nullptr) {
        const tarven_allocator allocator = builder->allocator;
        unmake(allocator, builder);
    }
}

tarven_result tarven_builder_begin_glyph(tarven_builder* builder, int code, tarven_error* error) {
    return guarded(error, [&] {
        if (builder == nullptr) {
            return invalid(error, "no builder");
        }
        std::size_t k = 0;
        if (tarven_result result = builder_index(*builder, code, k, error)) {
            return result;
        }
        // One glyph at a time: the glyph begun must be ended before another, or the same one
        // again, can be started. The message names its code, worked back from the index.
        if (builder->begun) {
            return report(
                error, TARVEN_ERROR_BAD_DRAWING,
                "the glyph of code " +
                    std::to_string(builder->header.first_code + static_cast<int>(*builder->begun)) +
                    " is begun and not ended");
        }
        // The drawing comes first and `begun` second. If making the drawing throws, `begun` is
        // still empty and the builder is as it was.
        builder->drawing.emplace(builder->header.type, builder->header.width,
                                 builder->header.height);
        builder->begun = k;
        return succeed(error);
    });
}

tarven_result tarven_builder_move_to(tarven_builder* builder, int x, int y, tarven_error* error) {
    return pen_call(builder, error, [&](GlyphBuilder& drawing) {
        return drawing.move_to(GridPoint{x, y});
    });
}

tarven_result tarven_builder_line_to(tarven_builder* builder, int x, int y, tarven_error* error) {
    return pen_call(builder, error, [&](GlyphBuilder& drawing) {
        return drawing.line_to(GridPoint{x, y});
    });
}

tarven_result tarven_builder_cubic_to(tarven_builder* builder, int x1, int y1, int x2, int y2,
                                      int x, int y, tarven_error* error) {
    return pen_call(builder, error, [&](GlyphBuilder& drawing) {
        return drawing.cubic_to(GridPoint{x1, y1}, GridPoint{x2, y2}, GridPoint{x, y});
    });
}

tarven_result tarven_builder_end_contour(tarven_builder* builder, int closed, tarven_error* error) {
    return pen_call(builder, error,
                    [&](GlyphBuilder& drawing) { return drawing.end_contour(closed != 0); });
}

tarven_pen tarven_builder_pen(tarven_builder* builder) {
    // The pen carries the builder as its user value and owns nothing, so it is good only while the
    // builder lives. Passed to tarven_draw_glyph(), it copies a glyph of an opened font into the
    // glyph begun here.
    return tarven_pen{builder, pen_move_to, pen_line_to, pen_cubic_to, pen_end_contour};
}

tarven_result tarven_builder_end_glyph(tarven_builder* builder, tarven_error* error) {
    return guarded(error, [&] {
        if (builder == nullptr) {
            return invalid(error, "no builder");
        }
        if (!builder->begun) {
            return report(error, TARVEN_ERROR_BAD_DRAWING, "no glyph begun");
        }
        // Copied out because `begun` is reset below, while the index is still needed for the
        // message and for storing the stream.
        const std::size_t k = *builder->begun;
        Result<Bytes> glyph = builder->drawing->finish();
        // The glyph counts as ended even if its drawing is faulty. The caller can begin it again,
        // and a stream stored for it earlier stays in place, since store() is not reached.
        builder->begun.reset();
        builder->drawing.reset();
        const std::string where =
            "code " + std::to_string(builder->header.first_code + static_cast<int>(k)) + ": ";
        if (!glyph.ok()) {
            return report(error, result_of(glyph.error().kind), where + glyph.error().message);
        }
        builder->store(k, glyph.value().data(), glyph.value().size());
        return succeed(error);
    });
}

tarven_result tarven_builder_set_glyph_bytes(tarven_builder* builder, int code, const void* bytes,
                                             size_t size, tarven_error* error) {
    return guarded(error, [&] {
        if (builder == nullptr || (bytes == nullptr && size > 0)) {
            return invalid(error, "no builder or no bytes");
        }
        std::size_t k = 0;
        if (tarven_result result = builder_index(*builder, code, k, error)) {
            return result;
        }
        // A stream of exactly GLYPH_BUFFER_SIZE bytes is accepted. The message spells the limit
        // out as a number, so the two have to change together. Only the length is checked here,
        // not the contents.
        if (size > static_cast<std::size_t>(GLYPH_BUFFER_SIZE)) {
            return report(error, TARVEN_ERROR_BAD_GLYPH,
                          "code " + std::to_string(code) + ": " + std::to_string(size) +
                              " bytes, more than 16384");
        }
        // Independent of a glyph that is begun: if that one has the same code, ending it replaces
        // these bytes.
        builder->store(k, static_cast<const std::uint8_t*>(bytes), size);
        return succeed(error);
    });
}

tarven_result tarven_builder_write(const tarven_builder* builder, tarven_buffer* outline,
                                   tarven_error* error) {
    clear_buffer(outline);
    return guarded(error, [&] {
        if (builder == nullptr || outline == nullptr) {
            return invalid(error, "no builder or no buffer");
        }
        // Works on a copy and leaves the builder unchanged, so more glyphs can be added and the
        // font written again. A glyph begun and not ended is not in the output, which takes the
        // stored streams alone.
        OutlineFont font = font_of(builder->header);
        font.glyphs.resize(builder->glyphs.size());
        for (std::size_t k = 0; k < font.glyphs.size(); ++k) {
            const std::uint8_t* stored = builder->glyphs[k];
            if (stored != nullptr) {
                font.glyphs[k].assign(stored, stored + builder->sizes[k]);
            }
        }
        // The buffer gets the builder's allocator by value and can be freed after the builder is
        // gone.
        give_bytes(builder->allocator, write_outline_font(font), *outline);
        return succeed(error);
    });
}

} // extern "C"
