// The Python module `tarven`: libtarven's fonts, glyphs drawn through
// fontTools-style pens, packing, unpacking and verifying, outline fonts
// built from pen calls or bytes, errors as exceptions. A thin layer over the
// C interface and nothing else. The library's work (opening, decoding,
// packing, unpacking, verifying) runs with the GIL released; only the calls
// into Python pens hold it.
#include "libtarven.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

// tarven.Error, and tarven.NoDrawingError below it; set up with the module.
struct LibraryFailure {};
// These are borrowed pointers with no reference count of their own: the static py::exception and
// the module's attributes keep the types alive. They are null until the module body has run, so
// raise() depends on that setup.
PyObject* error_type = nullptr;
PyObject* no_drawing_type = nullptr;
// tarven.StoppedError, below tarven.Error: a progress callback stopped a call.
PyObject* stopped_type = nullptr;
// tarven.Unpacked, the bytes of unpack with their warning count.
PyObject* unpacked_type = nullptr;

// Turns a library failure into a Python exception and leaves by a C++ throw, so the caller must
// hold the GIL and must be back in code that pybind11 called.
[[noreturn]] void raise(const tarven_error& error) {
    // Two results have a class of their own and the rest fall to tarven.Error. Both special
    // classes derive from it, so `except tarven.Error` catches all three.
    PyObject* type = error.result == TARVEN_ERROR_NO_DRAWING ? no_drawing_type
                     : error.result == TARVEN_ERROR_STOPPED  ? stopped_type
                                                             : error_type;
    // The exception is made as an object first, not just set with a message, because the `result`
    // attribute has to be put on the instance before it is raised.
    py::object exception = py::reinterpret_borrow<py::object>(type)(std::string(error.message));
    exception.attr("result") = tarven_result_name(error.result);
    // error_already_set takes over whatever Python error is pending when it is constructed, so the
    // error must be set before the throw.
    PyErr_SetObject(type, exception.ptr());
    throw py::error_already_set();
}

// The usual end of a library call. On success it touches no Python object; on failure it raises,
// so call it after the GIL has been taken back.
void check(tarven_result result, const tarven_error& error) {
    if (result != TARVEN_OK) {
        raise(error);
    }
}

// Copies the library's buffer into a Python object and then gives the buffer back, so the caller
// must not use it again. It is called after the result was checked, when the buffer holds a
// finished font.
py::bytes bytes_of(tarven_buffer& buffer) {
    py::bytes out(reinterpret_cast<const char*>(buffer.data), buffer.size);
    tarven_buffer_free(&buffer);
    return out;
}

// Gives the names that Python sees, and type_of compares against the same strings. A new font type
// needs a case here, an entry in type_of's list and a mention in its message.
const char* type_name(tarven_font_type type) {
    switch (type) {
    case TARVEN_LINEAR_OUTLINE:
        return "LINEAR_OUTLINE";
    case TARVEN_CUBIC_OUTLINE:
        return "CUBIC_OUTLINE";
    case TARVEN_CUBIC_OUTLINE_NEW:
        return "CUBIC_OUTLINE_NEW";
    default:
        // This name is for display; type_of never matches it, because it tries the three known
        // types and not this fallback.
        return "unknown";
    }
}

// The inverse of type_name, found by trying each known type. The match is exact, so
// "linear_outline" in lower case raises ValueError.
tarven_font_type type_of(const std::string& name) {
    for (tarven_font_type type :
         {TARVEN_LINEAR_OUTLINE, TARVEN_CUBIC_OUTLINE, TARVEN_CUBIC_OUTLINE_NEW}) {
        if (name == type_name(type)) {
            return type;
        }
    }
    throw py::value_error("font type " + name +
                          ": not LINEAR_OUTLINE, CUBIC_OUTLINE or CUBIC_OUTLINE_NEW");
}

// The bytes of a font given as bytes, an object with the buffer protocol
// or a binary file object; nullopt for a path.
std::optional<py::bytes> bytes_of_source(const py::object& source) {
    // Paths are told apart first, so that a str is never taken for content. Font::open repeats
    // this test when it decides about streaming, and the two must agree.
    if (py::isinstance<py::str>(source) || py::hasattr(source, "__fspath__")) {
        return std::nullopt;
    }
    if (py::isinstance<py::bytes>(source)) {
        // A bytes object cannot change, so it is shared by reference and not copied.
        return py::reinterpret_borrow<py::bytes>(source);
    }
    if (PyObject_CheckBuffer(source.ptr()) != 0) {
        // A bytearray, memoryview or other buffer could be changed by its owner later, so its
        // content is copied into new bytes. An object with both a buffer and read(), such as an
        // mmap, is taken here, whole, whatever its read position.
        return py::bytes(py::module_::import("builtins").attr("bytes")(source));
    }
    if (py::hasattr(source, "read")) {
        // Reads from where the file stands to its end, so a font that follows other data can be
        // opened by seeking to it first.
        py::object read = source.attr("read")();
        // A file opened in text mode gives str, which is neither bytes nor a buffer. It is refused
        // here with a hint, since bytes(str) would fail with a message about encodings.
        if (!py::isinstance<py::bytes>(read) && PyObject_CheckBuffer(read.ptr()) == 0) {
            throw py::type_error("the file object gave " +
                                 py::str(py::type::of(read).attr("__name__")).cast<std::string>() +
                                 ", not bytes: open it in binary mode ('rb')");
        }
        return py::bytes(py::module_::import("builtins").attr("bytes")(read));
    }
    throw py::type_error("a font is a path (str or os.PathLike), bytes or a binary file object, "
                         "not " +
                         py::str(py::type::of(source).attr("__name__")).cast<std::string>());
}

// A seekable binary file object that a font reads as it goes, from where
// the file stood when it was opened. The font reads it under its own lock,
// and every call on such a font is made without the GIL, which the reader
// takes: the GIL is never waited for while that lock is wanted.
struct FileReader {
    // This reference keeps the file object alive for as long as the library may read from it. It
    // does not keep the file open; that is up to the caller.
    py::object file;
    std::uint64_t start = 0;

    // The library's read callback: 0 when `out` holds exactly `count` bytes, 1 for failure. It may
    // be called from a thread that has let go of the GIL, so it takes the GIL before it touches
    // any Python object.
    static int read(void* user, std::uint64_t offset, void* out, std::size_t count) {
        py::gil_scoped_acquire locked;
        auto& self = *static_cast<FileReader*>(user);
        try {
            // The library counts from the font's first byte, the file from its own: with start
            // 100, a read at offset 20 seeks to 120. Seeking before each read also makes up for
            // other users of the file having moved its position.
            self.file.attr("seek")(self.start + offset);
            py::object got = self.file.attr("read")(count);
            char* data = nullptr;
            Py_ssize_t size = 0;
            // A short read counts as a failure, because the library expects the full count. The
            // type is tested first, so that PyBytes_AsStringAndSize does not leave a Python error
            // pending for an object that is not bytes.
            if (!py::isinstance<py::bytes>(got) ||
                PyBytes_AsStringAndSize(got.ptr(), &data, &size) != 0 ||
                static_cast<std::size_t>(size) != count) {
                return 1;
            }
            std::memcpy(out, data, count);
            return 0;
        } catch (py::error_already_set&) {
            return 1; // the library's CANNOT_READ says it
        }
    }
    // Called by the library when it is done with the reader; this is where the object released in
    // Font::open is deleted. The GIL is needed because the delete drops a reference to the Python
    // file.
    static void close(void* user) {
        py::gil_scoped_acquire locked;
        delete static_cast<FileReader*>(user);
    }
};

// A binary file object that pack_to and unpack_to write through; the
// first exception of its write is raised once the call is done.
struct FileWriter {
    py::object file;
    std::optional<py::error_already_set> failure;

    // The library's write callback: 0 once all `count` bytes are taken, 1 to make the library give
    // up. A Python exception cannot be raised here, so it is put aside in `failure` for
    // check_result.
    static int write(void* user, const void* bytes, std::size_t count) {
        py::gil_scoped_acquire locked;
        auto& self = *static_cast<FileWriter*>(user);
        try {
            const char* at = static_cast<const char*>(bytes);
            while (count > 0) {
                // A raw file may take less than it is given.
                py::object taken = self.file.attr("write")(py::bytes(at, count));
                // A write that returns None, as simple file-like objects do, is counted as having
                // taken the whole piece. Otherwise the number returned says how far to move on: of
                // 10 bytes with 4 taken, the next round offers the last 6.
                const std::size_t n = taken.is_none() ? count : taken.cast<std::size_t>();
                // A count of 0 would repeat this loop without end, and one larger than was offered
                // would wrap the unsigned `count` around to a huge number.
                if (n == 0 || n > count) {
                    return 1;
                }
                at += n;
                count -= n;
            }
            return 0;
        } catch (py::error_already_set& e) {
            // Moving the exception out of the catch keeps its type, value and traceback until the
            // library has returned and the GIL is held again.
            self.failure = std::move(e);
            return 1;
        }
    }
    // The writer carries a plain pointer to this object, so the FileWriter must stay where it is
    // and outlive the library call that uses the writer.
    tarven_writer writer() { return tarven_writer{&FileWriter::write, this}; }
    // The file's own exception, or the library's failure.
    void check_result(tarven_result result, const tarven_error& error) {
        // The exception comes first, because the library's own failure is then just the echo of
        // the 1 that write() returned. It is moved out, so check_result is meant to be called once
        // for a call.
        if (failure) {
            throw std::move(*failure);
        }
        check(result, error);
    }
};

// A Python callable told progress(done, total) by a long call, with the
// GIL; a true value it returns stops the call (tarven.StoppedError), and
// an exception it raises stops it and is raised once the call is done.
struct PythonProgress {
    py::object call;
    std::optional<py::error_already_set> failure;

    // The library's progress callback: 0 goes on, 1 stops. It may run while the calling thread has
    // let go of the GIL, so it takes the GIL for the Python call.
    static int tell(void* user, std::uint64_t done, std::uint64_t total) {
        py::gil_scoped_acquire locked;
        auto& self = *static_cast<PythonProgress*>(user);
        try {
            // The answer is judged by Python truth: None, False and 0 go on, so a callable that
            // returns nothing never stops the call. If the truth test itself raises, that lands in
            // the catch below as well.
            return py::bool_(self.call(done, total)) ? 1 : 0;
        } catch (py::error_already_set& e) {
            self.failure = std::move(e);
            return 1;
        }
    }
    // c_ keeps the address of this object, so a PythonProgress has to be used in place: a copy or
    // a moved one would still report to the old address.
    explicit PythonProgress(py::object given) : call(std::move(given)), c_{&tell, this} {}
    // None where no callable is given.
    const tarven_progress* given() const { return call.is_none() ? nullptr : &c_; }
    void check_result(tarven_result result, const tarven_error& error) {
        // An exception from the callable wins over the TARVEN_ERROR_STOPPED that it caused, so the
        // caller sees its own error and not tarven.StoppedError.
        if (failure) {
            throw std::move(*failure);
        }
        check(result, error);
    }

  private:
    tarven_progress c_;
};

// An open font and the bytes it was opened from, which must outlive it;
// kept by each call that uses it, so that close() in another thread frees
// it only once that call is done.
struct Handle {
    // Stays null until one of the open calls in Font::open fills it in.
    tarven_font* font = nullptr;
    py::bytes bytes;
    // Tells later calls whether to let go of the GIL. It is set for a font opened by path or
    // through a FileReader, and stays false for one held in memory.
    bool from_file = false; // its glyphs are read from the file when asked for
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    // The destructor's body runs before the members are destroyed, so the font is closed while
    // `bytes` still holds the memory that it was opened from.
    ~Handle() { tarven_close(font); }
};
using Held = std::shared_ptr<Handle>;

class Font {
  public:
    // Picks one of three ways to open a source: through a FileReader, by path, or from bytes in
    // memory. The Font receives its handle at the very end, so a failure on the way never gives
    // Python a half-opened font.
    static std::shared_ptr<Font> open(const py::object& source, bool stream) {
        auto font = std::make_shared<Font>();
        Held handle = std::make_shared<Handle>();
        tarven_error error{};
        tarven_result result = TARVEN_OK;
        // Streaming is a wish, not a demand: a path, a buffer or a file that cannot seek is opened
        // the usual way without an error. The tests run left to right, so seekable() is called
        // just for objects that have it.
        const bool streamed =
            stream && !py::isinstance<py::str>(source) && !py::hasattr(source, "__fspath__") &&
            PyObject_CheckBuffer(source.ptr()) == 0 && py::hasattr(source, "read") &&
            py::hasattr(source, "seekable") && source.attr("seekable")().cast<bool>();
        std::optional<py::bytes> bytes;
        if (!streamed) {
            bytes = bytes_of_source(source);
        }
        if (streamed) {
            // The unique_ptr owns the reader while seek may still raise; in that case the reader
            // is deleted here and the library never hears of it.
            auto file = std::make_unique<FileReader>(
                FileReader{source, source.attr("tell")().cast<std::uint64_t>()});
            // Whence 2 is the end of the file, and seek returns the position reached, which gives
            // the end without reading. The next line puts the position back.
            const std::uint64_t end = source.attr("seek")(0, 2).cast<std::uint64_t>();
            source.attr("seek")(file->start);
            // The font is what lies from the start position to the end: start 100 and end 1100
            // give 1000 bytes. A position at or past the end gives 0, where an unsigned
            // subtraction could wrap around.
            const std::uint64_t size = end > file->start ? end - file->start : 0;
            // release() hands ownership over: from here FileReader::close deletes the reader, and
            // nothing on this side may.
            const tarven_reader reader{&FileReader::read, &FileReader::close, file.release()};
            handle->from_file = true;
            py::gil_scoped_release unlocked;
            // The reader is the font's from here on, closed with it or at once.
            result = tarven_open_reader(&reader, size, nullptr, &handle->font, &error);
        } else if (!bytes) {
            // os.fsencode accepts str and os.PathLike and encodes the name the way Python's own
            // file functions do, so unusual file names reach the library unchanged. It needs the
            // GIL, so it runs before the release below.
            const std::string path =
                py::module_::import("os").attr("fsencode")(source).cast<std::string>();
            py::gil_scoped_release unlocked;
            result = tarven_open_file(path.c_str(), nullptr, &handle->font, &error);
            handle->from_file = true;
        } else {
            // The reference is stored in the handle before the open, because the library is given
            // a pointer straight into this object's memory and not a copy.
            handle->bytes = *bytes;
            char* data = nullptr;
            Py_ssize_t size = 0;
            PyBytes_AsStringAndSize(handle->bytes.ptr(), &data, &size);
            py::gil_scoped_release unlocked;
            result =
                tarven_open_memory(data, static_cast<size_t>(size), nullptr, &handle->font, &error);
        }
        // The GIL releases above end with their branches, so it is held again here, as raising
        // needs.
        check(result, error);
        // The facts about the font are copied once, so that later questions about codes or sizes
        // need no library call and no open handle.
        tarven_get_font_info(handle->font, &font->info_, sizeof font->info_, nullptr);
        font->handle_ = std::move(handle);
        return font;
    }
    Font() = default;
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Drops this object's share of the handle. A call still running in another thread has its own
    // share from hold(), and the library's font is closed when the last one goes.
    void close() { handle_.reset(); }
    bool closed() const { return !handle_; }
    // The gate for work that needs the open font. The caller must keep the returned copy in a
    // local until the library call is done; taking just the raw pointer would let close() free the
    // font under it.
    Held hold() const {
        if (!handle_) {
            throw py::value_error("the font is closed");
        }
        return handle_;
    }
    const tarven_font_info& info() const { return info_; }
    // Both ends belong to the font: with codes 32 to 126, 32 and 126 are in, 31 and 127 are not.
    // It reads the stored info, so it also answers for a closed font.
    bool has(int code) const { return code >= info_.first_code && code <= info_.last_code; }

    // Also shows the pattern of the long calls: take what is needed from Python, release the GIL
    // for the library call alone, then check and build the result with it held.
    py::bytes pack(const py::object& progress) const {
        const Held held = hold();
        const tarven_font* font = held->font;
        tarven_buffer buffer{};
        tarven_error error{};
        // Lives outside the inner block, because making and destroying it changes Python reference
        // counts and so needs the GIL.
        PythonProgress told(progress);
        tarven_result result;
        {
            py::gil_scoped_release unlocked;
            result = tarven_pack_with_progress(font, &buffer, told.given(), &error);
        }
        // Must come before bytes_of, so that a call that failed or was stopped raises and gives no
        // partial font.
        told.check_result(result, error);
        return bytes_of(buffer);
    }
    // Works as pack does, and carries the library's warning count back on the returned object.
    py::object unpack(const py::object& progress) const {
        const Held held = hold();
        const tarven_font* font = held->font;
        tarven_buffer buffer{};
        tarven_error error{};
        std::uint32_t warnings = 0;
        PythonProgress told(progress);
        tarven_result result;
        {
            py::gil_scoped_release unlocked;
            result = tarven_unpack_with_progress(font, &buffer, &warnings, told.given(), &error);
        }
        told.check_result(result, error);
        // Calls the Python class with the plain bytes, so the result can be used wherever bytes
        // can.
        py::object out = py::reinterpret_borrow<py::object>(unpacked_type)(bytes_of(buffer));
        // This works because Unpacked is a Python-level subclass whose instances have attributes;
        // a plain bytes object would refuse the assignment.
        out.attr("warnings") = warnings;
        return out;
    }

    // The library hands its output to FileWriter::write piece by piece, which takes the GIL back
    // for the time of each write.
    void pack_to(const py::object& file) const {
        const Held held = hold();
        FileWriter out{file, std::nullopt};
        // Points at `out`, so both must stay in scope until the library call has returned.
        const tarven_writer writer = out.writer();
        tarven_error error{};
        tarven_result result;
        {
            py::gil_scoped_release unlocked;
            result = tarven_pack_to_writer(held->font, &writer, &error);
        }
        out.check_result(result, error);
    }
    std::uint32_t unpack_to(const py::object& file) const {
        const Held held = hold();
        FileWriter out{file, std::nullopt};
        const tarven_writer writer = out.writer();
        tarven_error error{};
        std::uint32_t warnings = 0;
        tarven_result result;
        {
            py::gil_scoped_release unlocked;
            result = tarven_unpack_to_writer(held->font, &writer, &warnings, &error);
        }
        // Raises the file's own exception if there was one, else the library's. Bytes written
        // before a failure part-way stay in the file.
        out.check_result(result, error);
        return warnings;
    }

  private:
    // Empty before open has finished and again after close(); this is what closed() reports.
    Held handle_;
    // Stays filled after close(), so type, codes, sizes and the repr can still be asked of a
    // closed font.
    tarven_font_info info_{};
};

// The pen calls of one glyph, taken down without the GIL and then made on a
// Python pen with it.
struct Recording {
    // 0 x y move, 1 x y line, 2 x1 y1 x2 y2 x y curve, 3 close, 4 end.
    std::vector<int> calls;

    // Gets the object back from the library's user pointer. It must be the same pointer that pen()
    // stored.
    static Recording& of(void* user) { return *static_cast<Recording*>(user); }
    // The callbacks write to this object by address, so it must not move while the library uses
    // them. They touch nothing but a vector of ints, which is why they can run without the GIL.
    tarven_pen pen() {
        tarven_pen callbacks{};
        callbacks.user = this;
        callbacks.move_to = [](void* user, int x, int y) {
            // Calls lie flat in one vector, a tag and then its numbers: a move to (5, 6), a line
            // to (7, 8) and a close become 0 5 6 1 7 8 3. A return of 0 lets the drawing go on.
            of(user).calls.insert(of(user).calls.end(), {0, x, y});
            return 0;
        };
        callbacks.line_to = [](void* user, int x, int y) {
            of(user).calls.insert(of(user).calls.end(), {1, x, y});
            return 0;
        };
        callbacks.cubic_to = [](void* user, int x1, int y1, int x2, int y2, int x, int y) {
            of(user).calls.insert(of(user).calls.end(), {2, x1, y1, x2, y2, x, y});
            return 0;
        };
        callbacks.end_contour = [](void* user, int closed) {
            // The end of a contour has no coordinates, so its tag alone says which kind it was:
            // any nonzero `closed` gives 3, zero gives 4.
            of(user).calls.push_back(closed ? 3 : 4);
            return 0;
        };
        return callbacks;
    }
    // The calls as fontTools' RecordingPen keeps them: (name, points).
    py::list value() const {
        // Makes the (x, y) tuple from the two numbers at index i.
        const auto point = [&](std::size_t i) { return py::make_tuple(calls[i], calls[i + 1]); };
        py::list out;
        // The loop has no step of its own; each case moves i past its tag and numbers. For 0 5 6 1
        // 7 8 3, i goes 0, 3, 6 and then 7, the end. A wrong step would read a coordinate as a
        // tag.
        for (std::size_t i = 0; i < calls.size();) {
            switch (calls[i]) {
            case 0:
                // The inner tuple holds the arguments of the call, so even a single point is
                // wrapped: ("moveTo", ((5, 6),)).
                out.append(py::make_tuple("moveTo", py::make_tuple(point(i + 1))));
                i += 3;
                break;
            case 1:
                out.append(py::make_tuple("lineTo", py::make_tuple(point(i + 1))));
                i += 3;
                break;
            case 2:
                out.append(py::make_tuple(
                    "curveTo", py::make_tuple(point(i + 1), point(i + 3), point(i + 5))));
                i += 7;
                break;
            case 3:
                out.append(py::make_tuple("closePath", py::tuple()));
                i += 1;
                break;
            default:
                out.append(py::make_tuple("endPath", py::tuple()));
                i += 1;
                break;
            }
        }
        return out;
    }
    // The calls made on `pen`; an exception of the pen goes on to the caller.
    void replay(const py::object& pen) const {
        const auto point = [&](std::size_t i) { return py::make_tuple(calls[i], calls[i + 1]); };
        // Walks the vector exactly as value() does, and the two must change together with the tags
        // that pen() writes. If the pen raises, the calls after that point are not made.
        for (std::size_t i = 0; i < calls.size();) {
            switch (calls[i]) {
            case 0:
                pen.attr("moveTo")(point(i + 1));
                i += 3;
                break;
            case 1:
                pen.attr("lineTo")(point(i + 1));
                i += 3;
                break;
            case 2:
                pen.attr("curveTo")(point(i + 1), point(i + 3), point(i + 5));
                i += 7;
                break;
            case 3:
                pen.attr("closePath")();
                i += 1;
                break;
            default:
                pen.attr("endPath")();
                i += 1;
                break;
            }
        }
    }
};

// A light reference to one code of a font. It keeps the Font object alive but not the open handle,
// so after close() its drawing, metrics and bytes raise ValueError, while `code` still answers.
class Glyph {
  public:
    // Does no checking of its own; glyph_of has tested the code by the time it makes one.
    Glyph(std::shared_ptr<Font> font, int code) : font_(std::move(font)), code_(code) {}
    int code() const { return code_; }
    int grid_width() const { return font_->info().width; }

    // Works in two steps: the library's drawing is recorded first and then replayed on the Python
    // pen. No pen code runs inside the library call, so a pen may itself use this font.
    void draw(const py::object& pen, bool close_strokes) const {
        const Held held = font_->hold();
        const tarven_font* font = held->font;
        Recording recording;
        const tarven_pen callbacks = recording.pen();
        tarven_error error{};
        tarven_result result;
        {
            // One glyph from memory takes microseconds: the GIL handed over
            // and taken back would cost more, and stall other threads.
            std::optional<py::gil_scoped_release> unlocked;
            if (held->from_file) {
                unlocked.emplace();
            }
            result = tarven_draw_glyph_flags(font, code_, &callbacks,
                                             close_strokes ? TARVEN_DRAW_CLOSE_STROKES : 0, nullptr,
                                             &error);
        }
        // Comes before the replay, so a glyph that fails to decode part-way leaves the caller's
        // pen untouched.
        check(result, error);
        recording.replay(pen);
    }

    tarven_glyph_metrics metrics(int spacing) const {
        const Held held = font_->hold();
        tarven_glyph_metrics out{};
        tarven_error error{};
        tarven_result result;
        {
            std::optional<py::gil_scoped_release> unlocked; // as for draw
            if (held->from_file) {
                unlocked.emplace();
            }
            result = tarven_get_glyph_metrics(held->font, code_, spacing, &out, &error);
        }
        check(result, error);
        return out;
    }

    // Asks for the size first and then for the content, since the length of the form is not known
    // beforehand.
    py::bytes bytes(tarven_glyph_form form) const {
        const Held held = font_->hold();
        const tarven_font* font = held->font;
        tarven_error error{};
        size_t size = 0;
        // A streamed font's reader takes the GIL: it must not be held here.
        std::optional<py::gil_scoped_release> unlocked;
        if (held->from_file) {
            unlocked.emplace();
        }
        // With a null buffer of size 0, a glyph that has bytes is expected to answer
        // BUFFER_TOO_SMALL and to put the length needed in `size`. That answer is the normal path
        // here and not an error.
        tarven_result result = tarven_get_glyph_bytes(font, code_, form, nullptr, 0, &size, &error);
        if (result == TARVEN_ERROR_BUFFER_TOO_SMALL) {
            // A plain C++ string takes the bytes, because a Python object must not be made while
            // the GIL may be released.
            std::string out(size, '\0');
            result =
                tarven_get_glyph_bytes(font, code_, form, out.data(), out.size(), &size, &error);
            // Takes the GIL back before check, which may raise, and before the bytes object is
            // made. It does nothing for a font in memory, where the GIL was never let go.
            unlocked.reset();
            check(result, error);
            // Uses the size that the second call reported, not the length of the string.
            return py::bytes(out.data(), size);
        }
        // Reached when the first call did not ask for room: either it failed, which raises, or it
        // succeeded with nothing to copy and the result is empty bytes.
        unlocked.reset();
        check(result, error);
        return py::bytes("", 0);
    }

  private:
    std::shared_ptr<Font> font_;
    int code_;
};

// The drawings of many glyphs, decoded with the GIL released once: for each
// code, the pen calls as fontTools' RecordingPen keeps them.
py::list recordings_of(const Font& font, const py::object& codes, bool close_strokes) {
    // Held for the whole batch, so a close() in another thread does not end it halfway.
    const Held held = font.hold();
    std::vector<int> wanted;
    // None stands for all codes of the font. Any other iterable is read here, under the GIL, and
    // its order and duplicates are kept in the result.
    if (codes.is_none()) {
        for (int code = font.info().first_code; code <= font.info().last_code; ++code) {
            wanted.push_back(code);
        }
    } else {
        for (const py::handle code : codes) {
            // The codes are not tested against the font's range here, so one outside it is left to
            // the library's result and does not raise the KeyError of glyph_of.
            wanted.push_back(code.cast<int>());
        }
    }
    // Made at full size before any pen is handed out, because each pen keeps the address of its
    // element and a growing vector would move them.
    std::vector<Recording> drawn(wanted.size());
    tarven_error error{};
    tarven_result result = TARVEN_OK;
    {
        py::gil_scoped_release unlocked;
        // Stops at the first glyph that fails, so `error` still describes that one when it is
        // checked below.
        for (std::size_t i = 0; i < wanted.size() && result == TARVEN_OK; ++i) {
            const tarven_pen callbacks = drawn[i].pen();
            result = tarven_draw_glyph_flags(held->font, wanted[i], &callbacks,
                                             close_strokes ? TARVEN_DRAW_CLOSE_STROKES : 0, nullptr,
                                             &error);
        }
    }
    // One failure raises for the whole batch; the glyphs decoded before it are not returned.
    check(result, error);
    py::list out;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        out.append(py::make_tuple(wanted[i], drawn[i].value()));
    }
    return out;
}

Glyph glyph_of(const std::shared_ptr<Font>& font, int code) {
    // Called just for its exception: a closed font raises ValueError before the code is looked at.
    // The handle it returns is dropped at once, and each glyph call takes its own.
    font->hold();
    if (!font->has(code)) {
        throw py::key_error("code " + std::to_string(code) + " is outside the font's codes " +
                            std::to_string(font->info().first_code) + " to " +
                            std::to_string(font->info().last_code));
    }
    return Glyph(font, code);
}

py::object codes_of(const Font& font) {
    // range leaves out its end, hence the 1 added: codes 32 to 126 give range(32, 127). It is
    // built from the stored info, so it works on a closed font too.
    return py::module_::import("builtins")
        .attr("range")(font.info().first_code, font.info().last_code + 1);
}

// An outline font being built, glyph by glyph.
class Builder {
  public:
    Builder(const std::string& type, int first_code, int last_code, int width, int height) {
        tarven_error error{};
        // An unknown type name raises ValueError from type_of before the library is called. Where
        // this constructor throws, the destructor does not run.
        check(tarven_builder_new(type_of(type), first_code, last_code, width, height, nullptr,
                                 &builder_, &error),
              error);
        type_ = type;
    }
    ~Builder() { tarven_builder_free(builder_); }
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    // Lets BuilderPen reach the library's builder. The pointer is still owned here and must not be
    // freed by the one who asks.
    tarven_builder* handle() const { return builder_; }
    void begin_glyph(int code) {
        tarven_error error{};
        check(tarven_builder_begin_glyph(builder_, code, &error), error);
    }
    void end_glyph() {
        tarven_error error{};
        check(tarven_builder_end_glyph(builder_, &error), error);
    }
    // Passes the memory of the Python object for the length of this call, during which the
    // argument keeps it alive. No pen calls and no begin_glyph are involved.
    void set_glyph_bytes(int code, const py::bytes& bytes) {
        char* data = nullptr;
        Py_ssize_t size = 0;
        PyBytes_AsStringAndSize(bytes.ptr(), &data, &size);
        tarven_error error{};
        check(
            tarven_builder_set_glyph_bytes(builder_, code, data, static_cast<size_t>(size), &error),
            error);
    }
    // Raises if the library cannot write the font, so the caller gets a whole font or none.
    py::bytes to_bytes() const {
        tarven_buffer buffer{};
        tarven_error error{};
        check(tarven_builder_write(builder_, &buffer, &error), error);
        return bytes_of(buffer);
    }

  private:
    tarven_builder* builder_ = nullptr;
    std::string type_;
};

// A fontTools pen into the builder's glyph begun. The builder keeps the
// first error of its calls for end_glyph; the pen raises it at once too.
class BuilderPen {
  public:
    // Shares ownership of the builder, so a pen kept by Python code stays usable after the last
    // other reference to its Builder is gone.
    explicit BuilderPen(std::shared_ptr<Builder> builder) : builder_(std::move(builder)) {}
    void move_to(const std::pair<int, int>& p) {
        tarven_error error{};
        check(tarven_builder_move_to(builder_->handle(), p.first, p.second, &error), error);
    }
    void line_to(const std::pair<int, int>& p) {
        tarven_error error{};
        check(tarven_builder_line_to(builder_->handle(), p.first, p.second, &error), error);
    }
    void curve_to(const py::args& points) {
        // fontTools lets curveTo take other numbers of points, but the builder's call takes one
        // cubic with two control points and an end, so anything but three is refused before the
        // library is reached.
        if (points.size() != 3) {
            throw py::value_error("curveTo takes a cubic curve's three points, not " +
                                  std::to_string(points.size()));
        }
        const auto a = points[0].cast<std::pair<int, int>>();
        const auto b = points[1].cast<std::pair<int, int>>();
        const auto c = points[2].cast<std::pair<int, int>>();
        tarven_error error{};
        check(tarven_builder_cubic_to(builder_->handle(), a.first, a.second, b.first, b.second,
                                      c.first, c.second, &error),
              error);
    }
    // closePath and endPath both arrive here and differ in this flag alone, the counterpart of the
    // tags 3 and 4 in a Recording.
    void end(bool closed) {
        tarven_error error{};
        check(tarven_builder_end_contour(builder_->handle(), closed ? 1 : 0, &error), error);
    }

  private:
    std::shared_ptr<Builder> builder_;
};

// Names are matched exactly, and an unknown one raises ValueError. Both conversion functions of
// the module go through here, so they accept the same names.
tarven_codepage codepage_of(const std::string& name) {
    if (name == "latin1") {
        return TARVEN_CODEPAGE_LATIN1;
    }
    if (name == "cp437") {
        return TARVEN_CODEPAGE_CP437;
    }
    if (name == "none") {
        return TARVEN_CODEPAGE_NONE;
    }
    throw py::value_error("code page " + name + ": not latin1, cp437 or none");
}

// The kit's default spacing: a tenth of the grid's width, at least 1.
int default_spacing(int width) {
    // Adding 5 before the integer division rounds to the nearest tenth: width 24 gives 29 / 10 =
    // 2, and 25 gives 30 / 10 = 3. Width 4 would give 0 and is raised to 1.
    return std::max(1, (width + 5) / 10);
}

} // namespace

PYBIND11_MODULE(tarven, m) {
    m.doc() = "tarven's outline fonts and packed fonts: read, drawn through fontTools pens, "
              "packed, unpacked, verified and built (libtarven)";
    m.attr("__version__") = tarven_version();
    // LibraryFailure just fills in the template argument; failures are raised through raise() and
    // not by throwing it. The object is static so that error_type stays valid after this function
    // ends.
    static py::exception<LibraryFailure> error(m, "Error");
    error_type = error.ptr();
    py::object no_drawing = py::reinterpret_steal<py::object>(
        PyErr_NewException("tarven.NoDrawingError", error.ptr(), nullptr));
    // The module's attribute takes a reference of its own, which keeps the type alive for
    // no_drawing_type when the local goes out of scope. StoppedError and Unpacked below rely on
    // the same.
    m.attr("NoDrawingError") = no_drawing;
    no_drawing_type = no_drawing.ptr();
    py::object stopped = py::reinterpret_steal<py::object>(
        PyErr_NewException("tarven.StoppedError", error.ptr(), nullptr));
    m.attr("StoppedError") = stopped;
    stopped_type = stopped.ptr();
    error.attr("__doc__") =
        "A libtarven call failed; `result` names its result, the text says why.";
    py::object builtins = py::module_::import("builtins");
    py::dict unpacked_body;
    unpacked_body["__doc__"] = "The outline font's bytes that unpack gives; `warnings` counts "
                               "the glyphs whose original the packed form cannot tell exactly.";
    // Set by hand, since a type made by calling type() from C++ has no Python module body from
    // which to take the name; its repr then reads tarven.Unpacked.
    unpacked_body["__module__"] = "tarven";
    // The same as a Python class statement with bytes as its base. As it has no __slots__, its
    // instances can carry the `warnings` attribute that Font::unpack sets.
    py::object unpacked =
        builtins.attr("type")("Unpacked", py::make_tuple(builtins.attr("bytes")), unpacked_body);
    m.attr("Unpacked") = unpacked;
    unpacked_type = unpacked.ptr();

    // Glyph before Font, so that Font's signatures name tarven.Glyph.
    py::class_<tarven_glyph_metrics>(
        m, "Metrics",
        "Where a glyph's ink lies on the grid (y growing downward, curves' extremes included) "
        "and how far text set with it advances, as tarven-kit's render --text and export do.")
        .def_property_readonly(
            "inked", [](const tarven_glyph_metrics& g) { return g.inked != 0; },
            "True where the glyph draws anything; the box is all 0 where not.")
        .def_readonly("left", &tarven_glyph_metrics::left)
        .def_readonly("top", &tarven_glyph_metrics::top)
        .def_readonly("right", &tarven_glyph_metrics::right)
        .def_readonly("bottom", &tarven_glyph_metrics::bottom)
        .def_readonly("text_advance", &tarven_glyph_metrics::text_advance,
                      "render --text --spacing S: right - left + S from where the ink starts; "
                      "width / 2 without ink.")
        .def_readonly("export_shift", &tarven_glyph_metrics::export_shift,
                      "export: grid units added to every x, -floor(left).")
        .def_readonly("export_advance", &tarven_glyph_metrics::export_advance,
                      "export --spacing S: ceil(right) - floor(left) + S; width / 2 without ink.")
        .def("__repr__", [](const tarven_glyph_metrics& g) {
            return "<tarven.Metrics left " + std::to_string(g.left) + " top " +
                   std::to_string(g.top) + " right " + std::to_string(g.right) + " bottom " +
                   std::to_string(g.bottom) + ">";
        });

    py::class_<Glyph>(m, "Glyph", "One glyph of a font.")
        .def(
            "metrics",
            [](const Glyph& g, std::optional<int> spacing) {
                // Tests whether a spacing was given, not whether it is nonzero, so an explicit 0
                // is kept and None takes the default from the grid's width.
                return g.metrics(spacing ? *spacing : default_spacing(g.grid_width()));
            },
            py::arg("spacing") = py::none(),
            "The glyph's Metrics with `spacing` grid units between the ink of two glyphs "
            "(default: the kit's, a tenth of the grid's width).")
        .def_property_readonly("code", &Glyph::code, "The glyph's character code.")
        .def("draw", &Glyph::draw, py::arg("pen"), py::arg("close_strokes") = false,
             "Draws the glyph through a fontTools pen (moveTo, lineTo, curveTo, closePath, "
             "endPath) in grid units, y growing downward. Strokes (LINEAR_OUTLINE) end with "
             "endPath, also where they come back to their start, unless close_strokes is "
             "True; a closed contour ends with closePath, its start not repeated before it.")
        .def_property_readonly(
            "raw", [](const Glyph& g) { return g.bytes(TARVEN_GLYPH_RAW); },
            "The glyph's outline stream.")
        .def_property_readonly(
            "form", [](const Glyph& g) { return g.bytes(TARVEN_GLYPH_FORM); },
            "The glyph's packed-stream form.")
        .def_property_readonly(
            "packed_bytes", [](const Glyph& g) { return g.bytes(TARVEN_GLYPH_PACKED); },
            "The packed glyph's bytes (packed fonts only).");

    py::class_<Font, std::shared_ptr<Font>>(
        m, "Font",
        "An open font, outline or packed: a mapping of character codes to glyphs. "
        "Close it with close() or a with block.")
        .def_property_readonly(
            "type", [](const Font& f) { return type_name(f.info().type); },
            "LINEAR_OUTLINE, CUBIC_OUTLINE or CUBIC_OUTLINE_NEW.")
        .def_property_readonly(
            "packed", [](const Font& f) { return f.info().packed != 0; },
            "True for a packed font, False for an outline font.")
        .def_property_readonly(
            "strokes", [](const Font& f) { return f.info().strokes != 0; },
            "True when the contours are strokes (LINEAR_OUTLINE): single lines, drawn along "
            "and never filled, ended with endPath; False for filled outlines.")
        .def_property_readonly(
            "first_code", [](const Font& f) { return f.info().first_code; },
            "The code of the first glyph.")
        .def_property_readonly(
            "last_code", [](const Font& f) { return f.info().last_code; },
            "The code of the last glyph.")
        .def_property_readonly(
            "width", [](const Font& f) { return f.info().width; }, "Grid positions in x.")
        .def_property_readonly(
            "height", [](const Font& f) { return f.info().height; }, "Grid positions in y.")
        .def_property_readonly(
            "file_size", [](const Font& f) { return f.info().file_size; }, "Bytes of the font.")
        .def_property_readonly("closed", &Font::closed, "True once close() has been called.")
        .def("codes", &codes_of, "The font's character codes, first_code to last_code, a range.")
        .def(
            "__iter__", [](const Font& f) { return codes_of(f).attr("__iter__")(); },
            "The character codes, as codes() gives them.")
        .def(
            "items",
            [](const std::shared_ptr<Font>& f) {
                // Builds the whole list at once. Each entry goes through glyph_of, so this raises
                // on a closed font, unlike codes() and iteration, which need just the stored info.
                py::list out;
                for (int code = f->info().first_code; code <= f->info().last_code; ++code) {
                    out.append(py::make_tuple(code, glyph_of(f, code)));
                }
                return out;
            },
            "(code, glyph) for every code, in order.")
        .def("recordings", &recordings_of, py::arg("codes") = py::none(),
             py::arg("close_strokes") = false,
             "The drawings of many glyphs (all where codes is None), decoded at once with the "
             "GIL released: (code, calls) pairs, calls as fontTools' RecordingPen.value, for "
             "fontTools.pens.recordingPen.replayRecording.")
        .def("__len__", [](const Font& f) { return f.info().glyph_count; })
        .def("__contains__", [](const Font& f, int code) { return f.has(code); })
        .def("__getitem__", &glyph_of, py::arg("code"))
        .def("glyph", &glyph_of, py::arg("code"),
             "The glyph of character code `code`; KeyError outside the font's codes.")
        .def("pack", &Font::pack, py::kw_only(), py::arg("progress") = py::none(),
             "The packed font of this outline font, as the program tarven writes it; "
             "`progress(done, total)`, where given, is told how far it has come and stops it "
             "(tarven.StoppedError) by returning True.")
        .def("unpack", &Font::unpack, py::kw_only(), py::arg("progress") = py::none(),
             "The outline font that this packed font holds, as tarven.Unpacked: bytes with "
             "`warnings`; `progress` as for pack.")
        .def("pack_to", &Font::pack_to, py::arg("file"),
             "Writes the packed font of this outline font to a binary file object, once the "
             "whole of it is made (nothing when the packer refuses the font).")
        .def("unpack_to", &Font::unpack_to, py::arg("file"),
             "Writes the outline font that this packed font holds to a binary file object as "
             "it is made; returns the number of warnings.")
        .def("close", &Font::close,
             "Closes the font; its glyphs cannot be used after. Closing twice does nothing.")
        .def("__enter__", [](const std::shared_ptr<Font>& f) { return f; })
        .def("__exit__",
             [](Font& f, const py::object&, const py::object&, const py::object&) {
                 f.close();
                 // False tells Python not to swallow an exception raised inside the with block;
                 // the font is closed either way.
                 return false;
             })
        .def("__repr__", [](const Font& f) {
            // For example "<tarven.Font CUBIC_OUTLINE packed codes 32..126 grid 24x24>", with "
            // closed" before the bracket after close(). It uses the stored info, so printing a
            // closed font raises nothing.
            return std::string("<tarven.Font ") + type_name(f.info().type) +
                   (f.info().packed ? " packed" : " outline") + " codes " +
                   std::to_string(f.info().first_code) + ".." + std::to_string(f.info().last_code) +
                   " grid " + std::to_string(f.info().width) + "x" +
                   std::to_string(f.info().height) + (f.closed() ? " closed>" : ">");
        });

    py::class_<BuilderPen>(m, "BuilderPen",
                           "A fontTools pen into the glyph begun in a Builder; each call raises "
                           "tarven.Error (BAD_DRAWING) for what the glyph cannot hold.")
        .def("moveTo", &BuilderPen::move_to, py::arg("point"))
        .def("lineTo", &BuilderPen::line_to, py::arg("point"))
        .def("curveTo", &BuilderPen::curve_to, "A cubic curve: two control points, then its end.")
        .def("closePath", [](BuilderPen& p) { p.end(true); })
        .def("endPath", [](BuilderPen& p) { p.end(false); });

    py::class_<Builder, std::shared_ptr<Builder>>(
        m, "Builder",
        "A new outline font: Builder(type, first_code, last_code, width, height), every "
        "glyph empty until drawn or set.")
        .def(py::init<const std::string&, int, int, int, int>(), py::arg("type"),
             py::arg("first_code"), py::arg("last_code"), py::arg("width"), py::arg("height"))
        .def(
            "begin_glyph",
            [](const std::shared_ptr<Builder>& b, int code) {
                // Begins the glyph before the pen exists, so if the library refuses the code the
                // caller gets an exception and no pen.
                b->begin_glyph(code);
                return BuilderPen(b);
            },
            py::arg("code"),
            "Starts the glyph of `code` afresh and gives the pen that draws it; end_glyph() "
            "writes it.")
        .def("end_glyph", &Builder::end_glyph, "Writes the glyph begun.")
        .def(
            "draw_glyph",
            [](const std::shared_ptr<Builder>& b, int code, const py::object& draw) {
                b->begin_glyph(code);
                // If the Python function raises, the exception leaves here and end_glyph is not
                // called, so the unfinished glyph is not written.
                draw(BuilderPen(b));
                b->end_glyph();
            },
            py::arg("code"), py::arg("draw"),
            "The glyph of `code` drawn by draw(pen), for example a tarven Glyph's draw.")
        .def("set_glyph_bytes", &Builder::set_glyph_bytes, py::arg("code"), py::arg("bytes"),
             "Sets the glyph of `code` to an outline stream as it is.")
        .def("to_bytes", &Builder::to_bytes, "The outline font built so far.")
        .def(
            "write",
            [](const Builder& b, const py::object& path, bool replace) {
                // The bytes are made before the file is opened, so a font that cannot be written
                // neither creates a file nor empties an existing one.
                py::bytes bytes = b.to_bytes();
                py::object file =
                    py::module_::import("builtins").attr("open")(path, replace ? "wb" : "xb");
                try {
                    file.attr("write")(bytes);
                } catch (...) {
                    // Closes the file before the exception goes on, rather than leaving that to
                    // the garbage collector.
                    file.attr("close")();
                    throw;
                }
                // Stands outside the try block on purpose: closing flushes what is buffered, so an
                // error such as a full disk can show up here, and it must reach the caller without
                // a second close.
                file.attr("close")();
            },
            py::arg("path"), py::arg("replace") = false,
            "Writes the outline font built so far to `path`; an existing file is kept "
            "(FileExistsError) unless replace is True.");

    m.def(
        "code_to_unicode",
        [](int code, const std::string& codepage) -> std::optional<std::uint32_t> {
            std::uint32_t point = 0;
            // A failed lookup becomes None, so no error text is asked for and the last argument is
            // null. A wrong code page name is another matter: codepage_of raises before the
            // library is called.
            if (tarven_code_to_unicode(codepage_of(codepage), code, &point, nullptr) != TARVEN_OK) {
                return std::nullopt;
            }
            return point;
        },
        py::arg("code"), py::arg("codepage") = "latin1",
        "The code point that a font's code stands for in the kit's code page latin1, cp437 or "
        "none (private use: U+F0000 + code); None where the code page has no character for it.");
    m.def(
        "unicode_to_code",
        [](std::uint32_t point, const std::string& codepage) -> std::optional<int> {
            int code = 0;
            // The same split as above: ValueError for an unknown code page name, None where the
            // library finds no code for the point.
            if (tarven_unicode_to_code(codepage_of(codepage), point, &code, nullptr) != TARVEN_OK) {
                return std::nullopt;
            }
            return code;
        },
        py::arg("code_point"), py::arg("codepage") = "latin1",
        "The code that stands for a code point in a code page; None where none does.");
    m.def("open", &Font::open, py::arg("source"), py::arg("stream") = false,
          "Opens a font from a path (str or os.PathLike), bytes (or any buffer) or a binary "
          "file object, which is read whole; with stream=True a seekable file object is read "
          "as the glyphs are asked for, from where it stands, and must stay open and as it is "
          "while the font is open.");
    m.def(
        "pack",
        [](const py::object& outline, const py::object& progress) {
            // The font lives just for this call and is closed when it returns or raises. Streaming
            // is off, so a file object is read to its end before packing begins.
            return Font::open(outline, false)->pack(progress);
        },
        py::arg("outline"), py::kw_only(), py::arg("progress") = py::none(),
        "The packed font of an outline font, as tarven writes it. `progress(done, total)`, "
        "where given, is told how far it has come, `done` rising to `total`; returning True "
        "stops it with tarven.StoppedError.");
    m.def(
        "unpack",
        [](const py::object& packed, const py::object& progress) {
            // Font::unpack checks the result and makes the Unpacked object, so this shortcut gives
            // the same type as the method.
            return Font::open(packed, false)->unpack(progress);
        },
        py::arg("packed"), py::kw_only(), py::arg("progress") = py::none(),
        "The outline font that a packed font holds, as tarven.Unpacked: bytes with "
        "`warnings`; `progress` as for pack.");
    m.def(
        "verify",
        [](const py::object& outline, const py::object& packed, const py::object& progress) {
            // The outline font is opened first, so when both sources are bad its error is the one
            // raised.
            const std::shared_ptr<Font> a = Font::open(outline, false);
            const std::shared_ptr<Font> b = Font::open(packed, false);
            // Both handles are held for the whole comparison, because the library works on two raw
            // pointers while other Python threads may run.
            const Held first_held = a->hold();
            const Held second_held = b->hold();
            const tarven_font* first = first_held->font;
            const tarven_font* second = second_held->font;
            tarven_error failure{};
            PythonProgress told(progress);
            tarven_result result;
            {
                py::gil_scoped_release unlocked;
                result = tarven_verify_with_progress(first, second, told.given(), &failure);
            }
            // Returns None when the fonts agree. A mismatch arrives as a failed result and is
            // raised like any other, after an exception of the progress callable.
            told.check_result(result, failure);
        },
        py::arg("outline"), py::arg("packed"), py::kw_only(), py::arg("progress") = py::none(),
        "Raises tarven.Error unless the packed font is exactly what tarven makes of the outline "
        "font; `progress` as for pack.");
}
