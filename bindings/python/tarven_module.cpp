// The Python module `tarven`: libtarven's fonts, glyphs drawn through
// fontTools-style pens, packing, unpacking and verifying, errors as
// exceptions. A thin layer over the C interface and nothing else.
#include "libtarven.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <optional>
#include <string>

namespace py = pybind11;

namespace {

// tarven.Error, and tarven.NoDrawingError below it; set up with the module.
struct LibraryFailure {};
PyObject* error_type = nullptr;
PyObject* no_drawing_type = nullptr;

[[noreturn]] void raise(const tarven_error& error) {
    PyObject* type = error.result == TARVEN_ERROR_NO_DRAWING ? no_drawing_type : error_type;
    py::object exception = py::reinterpret_borrow<py::object>(type)(std::string(error.message));
    exception.attr("result") = tarven_result_name(error.result);
    PyErr_SetObject(type, exception.ptr());
    throw py::error_already_set();
}

void check(tarven_result result, const tarven_error& error) {
    if (result != TARVEN_OK) {
        raise(error);
    }
}

py::bytes bytes_of(tarven_buffer& buffer) {
    py::bytes out(reinterpret_cast<const char*>(buffer.data), buffer.size);
    tarven_buffer_free(&buffer);
    return out;
}

const char* type_name(tarven_font_type type) {
    switch (type) {
    case TARVEN_LINEAR_OUTLINE:
        return "LINEAR_OUTLINE";
    case TARVEN_CUBIC_OUTLINE:
        return "CUBIC_OUTLINE";
    case TARVEN_CUBIC_OUTLINE_NEW:
        return "CUBIC_OUTLINE_NEW";
    default:
        return "unknown";
    }
}

// An open font and the bytes it was opened from, which must outlive it.
class Font {
  public:
    static std::shared_ptr<Font> open(const py::object& source) {
        auto font = std::make_shared<Font>();
        tarven_error error{};
        tarven_result result = TARVEN_OK;
        if (py::isinstance<py::str>(source) || py::hasattr(source, "__fspath__")) {
            const std::string path =
                py::module_::import("os").attr("fsencode")(source).cast<std::string>();
            py::gil_scoped_release unlocked;
            result = tarven_open_file(path.c_str(), nullptr, &font->font_, &error);
        } else {
            // bytes as they are; anything else that holds bytes, copied.
            font->bytes_ = py::isinstance<py::bytes>(source)
                               ? py::reinterpret_borrow<py::bytes>(source)
                               : py::bytes(py::module_::import("builtins").attr("bytes")(source));
            char* data = nullptr;
            Py_ssize_t size = 0;
            PyBytes_AsStringAndSize(font->bytes_.ptr(), &data, &size);
            result =
                tarven_open_memory(data, static_cast<size_t>(size), nullptr, &font->font_, &error);
        }
        check(result, error);
        tarven_get_info(font->font_, &font->info_, nullptr);
        return font;
    }
    Font() = default;
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    ~Font() { tarven_close(font_); }

    const tarven_font* handle() const { return font_; }
    const tarven_font_info& info() const { return info_; }
    bool has(int code) const { return code >= info_.first_code && code <= info_.last_code; }

    py::bytes pack() const {
        tarven_buffer buffer{};
        tarven_error error{};
        tarven_result result;
        {
            py::gil_scoped_release unlocked;
            result = tarven_pack(font_, &buffer, &error);
        }
        check(result, error);
        return bytes_of(buffer);
    }
    py::bytes unpack() const {
        tarven_buffer buffer{};
        tarven_error error{};
        tarven_result result;
        {
            py::gil_scoped_release unlocked;
            result = tarven_unpack(font_, &buffer, nullptr, &error);
        }
        check(result, error);
        return bytes_of(buffer);
    }

  private:
    tarven_font* font_ = nullptr;
    tarven_font_info info_{};
    py::bytes bytes_;
};

// A fontTools pen behind a tarven_pen: an exception in the pen ends the
// drawing and goes on to the caller.
struct PenCalls {
    py::object pen;
    std::optional<py::error_already_set> raised;

    int call(const char* method, const py::args& arguments) {
        try {
            pen.attr(method)(*arguments);
            return 0;
        } catch (py::error_already_set& error) {
            raised.emplace(std::move(error));
            return 1;
        }
    }
    static PenCalls& of(void* user) { return *static_cast<PenCalls*>(user); }
};

py::tuple point(int x, int y) {
    return py::make_tuple(x, y);
}

class Glyph {
  public:
    Glyph(std::shared_ptr<Font> font, int code) : font_(std::move(font)), code_(code) {}
    int code() const { return code_; }

    void draw(const py::object& pen) const {
        PenCalls calls{pen, std::nullopt};
        tarven_pen callbacks{};
        callbacks.user = &calls;
        callbacks.move_to = [](void* user, int x, int y) {
            return PenCalls::of(user).call("moveTo", py::make_tuple(point(x, y)));
        };
        callbacks.line_to = [](void* user, int x, int y) {
            return PenCalls::of(user).call("lineTo", py::make_tuple(point(x, y)));
        };
        callbacks.cubic_to = [](void* user, int x1, int y1, int x2, int y2, int x, int y) {
            return PenCalls::of(user).call(
                "curveTo", py::make_tuple(point(x1, y1), point(x2, y2), point(x, y)));
        };
        callbacks.end_contour = [](void* user, int closed) {
            return PenCalls::of(user).call(closed ? "closePath" : "endPath", py::make_tuple());
        };
        tarven_error error{};
        const tarven_result result = tarven_draw_glyph(font_->handle(), code_, &callbacks, &error);
        if (calls.raised) {
            throw std::move(*calls.raised);
        }
        check(result, error);
    }

    py::bytes bytes(tarven_glyph_form form) const {
        tarven_error error{};
        size_t size = 0;
        tarven_result result =
            tarven_get_glyph_bytes(font_->handle(), code_, form, nullptr, 0, &size, &error);
        if (result == TARVEN_ERROR_BUFFER_TOO_SMALL) {
            std::string out(size, '\0');
            result = tarven_get_glyph_bytes(font_->handle(), code_, form, out.data(), out.size(),
                                            &size, &error);
            check(result, error);
            return py::bytes(out.data(), size);
        }
        check(result, error);
        return py::bytes("", 0);
    }

  private:
    std::shared_ptr<Font> font_;
    int code_;
};

Glyph glyph_of(const std::shared_ptr<Font>& font, int code) {
    if (!font->has(code)) {
        throw py::key_error("code " + std::to_string(code) + " is outside the font's codes " +
                            std::to_string(font->info().first_code) + " to " +
                            std::to_string(font->info().last_code));
    }
    return Glyph(font, code);
}

} // namespace

PYBIND11_MODULE(tarven, m) {
    m.doc() = "tarven's outline fonts and packed fonts: read, drawn through pens, packed, "
              "unpacked and verified (libtarven)";
    m.attr("__version__") = tarven_version();
    static py::exception<LibraryFailure> error(m, "Error");
    error_type = error.ptr();
    py::object no_drawing = py::reinterpret_steal<py::object>(
        PyErr_NewException("tarven.NoDrawingError", error.ptr(), nullptr));
    m.attr("NoDrawingError") = no_drawing;
    no_drawing_type = no_drawing.ptr();
    error.attr("__doc__") =
        "A libtarven call failed; `result` names its result, the text says why.";

    py::class_<Font, std::shared_ptr<Font>>(m, "Font", "An open font, outline or packed.")
        .def_property_readonly("type", [](const Font& f) { return type_name(f.info().type); })
        .def_property_readonly("packed", [](const Font& f) { return f.info().packed != 0; })
        .def_property_readonly("first_code", [](const Font& f) { return f.info().first_code; })
        .def_property_readonly("last_code", [](const Font& f) { return f.info().last_code; })
        .def_property_readonly("width", [](const Font& f) { return f.info().width; })
        .def_property_readonly("height", [](const Font& f) { return f.info().height; })
        .def_property_readonly("file_size", [](const Font& f) { return f.info().file_size; })
        .def_property_readonly("codes",
                               [](const Font& f) {
                                   return py::module_::import("builtins")
                                       .attr("range")(f.info().first_code, f.info().last_code + 1);
                               })
        .def("__len__", [](const Font& f) { return f.info().glyph_count; })
        .def("__contains__", [](const Font& f, int code) { return f.has(code); })
        .def("__getitem__", &glyph_of, py::arg("code"))
        .def("glyph", &glyph_of, py::arg("code"), "The glyph of character code `code`.")
        .def("pack", &Font::pack, "The packed font of this outline font, as tarven writes it.")
        .def("unpack", &Font::unpack, "The outline font that this packed font holds.")
        .def("__repr__", [](const Font& f) {
            return std::string("<tarven.Font ") + type_name(f.info().type) +
                   (f.info().packed ? " packed" : " outline") + " codes " +
                   std::to_string(f.info().first_code) + ".." + std::to_string(f.info().last_code) +
                   " grid " + std::to_string(f.info().width) + "x" +
                   std::to_string(f.info().height) + ">";
        });

    py::class_<Glyph>(m, "Glyph", "One glyph of a font.")
        .def_property_readonly("code", &Glyph::code)
        .def("draw", &Glyph::draw, py::arg("pen"),
             "Draws the glyph through a fontTools pen: moveTo, lineTo, curveTo, closePath "
             "and endPath, in grid units with y growing downward.")
        .def_property_readonly(
            "raw", [](const Glyph& g) { return g.bytes(TARVEN_GLYPH_RAW); },
            "The glyph's outline stream.")
        .def_property_readonly(
            "form", [](const Glyph& g) { return g.bytes(TARVEN_GLYPH_FORM); },
            "The glyph's packed-stream form.")
        .def_property_readonly(
            "packed_bytes", [](const Glyph& g) { return g.bytes(TARVEN_GLYPH_PACKED); },
            "The packed glyph's bytes (packed fonts only).");

    m.def("open", &Font::open, py::arg("source"),
          "Opens a font from a path (str or os.PathLike) or from bytes.");
    m.def(
        "pack", [](const py::object& outline) { return Font::open(outline)->pack(); },
        py::arg("outline"), "The packed font of an outline font's bytes, as tarven writes it.");
    m.def(
        "unpack", [](const py::object& packed) { return Font::open(packed)->unpack(); },
        py::arg("packed"), "The outline font that a packed font's bytes hold.");
    m.def(
        "verify",
        [](const py::object& outline, const py::object& packed) {
            const std::shared_ptr<Font> a = Font::open(outline);
            const std::shared_ptr<Font> b = Font::open(packed);
            tarven_error failure{};
            tarven_result result;
            {
                py::gil_scoped_release unlocked;
                result = tarven_verify(a->handle(), b->handle(), &failure);
            }
            check(result, failure);
        },
        py::arg("outline"), py::arg("packed"),
        "Raises tarven.Error unless the packed font is exactly what tarven makes of the outline "
        "font.");
}
