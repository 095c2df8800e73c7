// What the tests of libtarven's C interface share: the example fonts, a pen
// that writes down every call, a font opened for the length of a test, and
// the packer's own bytes for a font.
#pragma once

#include "child.h"
#include "font_builder.h"
#include "libtarven.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

inline const std::vector<std::string>& example_names() {
    static const std::vector<std::string> names = {
        "futural.tfn",       "timesr.tfn",       "scripts.tfn",
        "shapes-linear.tfn", "shapes-cubic.tfn", "shapes-new.tfn",
    };
    return names;
}

inline std::string example_path(const std::string& name) {
    return std::string(TARVEN_SOURCE_DIR) + "/examples/" + name;
}

// Every pen call as one line: "M 1 2", "L 3 4", "C 1 2 3 4 5 6", "Z" for a
// closed end and "E" for an open one.
struct RecordingPen {
    std::vector<std::string> calls;
    // Stops the drawing at this call (counted from 0), or never, returning
    // `stop_value`.
    int stop_at = -1;
    int stop_value = 1;

    int record(const std::string& call) {
        const bool stop = static_cast<int>(calls.size()) == stop_at;
        calls.push_back(call);
        return stop ? stop_value : 0;
    }
    tarven_pen pen() {
        tarven_pen pen{};
        pen.user = this;
        pen.move_to = [](void* user, int x, int y) {
            return static_cast<RecordingPen*>(user)->record("M " + std::to_string(x) + " " +
                                                            std::to_string(y));
        };
        pen.line_to = [](void* user, int x, int y) {
            return static_cast<RecordingPen*>(user)->record("L " + std::to_string(x) + " " +
                                                            std::to_string(y));
        };
        pen.cubic_to = [](void* user, int x1, int y1, int x2, int y2, int x, int y) {
            return static_cast<RecordingPen*>(user)->record(
                "C " + std::to_string(x1) + " " + std::to_string(y1) + " " + std::to_string(x2) +
                " " + std::to_string(y2) + " " + std::to_string(x) + " " + std::to_string(y));
        };
        pen.end_contour = [](void* user, int closed) {
            return static_cast<RecordingPen*>(user)->record(closed ? "Z" : "E");
        };
        return pen;
    }
};

// A font opened from bytes that the object keeps.
class OpenFont {
  public:
    explicit OpenFont(Bytes bytes, const tarven_allocator* allocator = nullptr)
        : bytes_(std::move(bytes)) {
        result_ = tarven_open_memory(bytes_.data(), bytes_.size(), allocator, &font_, &error_);
    }
    ~OpenFont() { tarven_close(font_); }
    OpenFont(const OpenFont&) = delete;
    OpenFont& operator=(const OpenFont&) = delete;
    tarven_font* get() const { return font_; }
    tarven_result result() const { return result_; }
    const tarven_error& error() const { return error_; }
    const Bytes& bytes() const { return bytes_; }

  private:
    Bytes bytes_;
    tarven_font* font_ = nullptr;
    tarven_result result_ = TARVEN_OK;
    tarven_error error_{};
};

// A buffer's bytes, the buffer released.
inline Bytes take(tarven_buffer& buffer) {
    Bytes bytes(buffer.data, buffer.data + buffer.size);
    tarven_buffer_free(&buffer);
    return bytes;
}

// What the program tarven writes for the outline font `outline`.
inline Bytes packed_by_tarven(const Bytes& outline) {
    TempDir dir;
    write_file(dir.file("in.tfn"), outline);
    const ChildResult run =
        run_program({tarven_binary(), dir.file("in.tfn"), dir.file("out.tpk")}, "");
    if (!file_exists(dir.file("out.tpk"))) {
        ADD_FAILURE() << "tarven wrote nothing:\n" << run.out;
        return {};
    }
    return read_file(dir.file("out.tpk"));
}

// True when the program tarven writes nothing for `outline`.
inline bool packed_by_tarven_refuses(const Bytes& outline) {
    TempDir dir;
    write_file(dir.file("in.tfn"), outline);
    run_program({tarven_binary(), dir.file("in.tfn"), dir.file("out.tpk")}, "");
    return !file_exists(dir.file("out.tpk"));
}

// The calls that drawing glyph `code` of `font` makes, with the result.
inline std::vector<std::string> drawing_of(const tarven_font* font, int code,
                                           tarven_result* result = nullptr) {
    RecordingPen recorder;
    const tarven_pen pen = recorder.pen();
    const tarven_result drawn = tarven_draw_glyph(font, code, &pen, nullptr);
    if (result != nullptr) {
        *result = drawn;
    }
    return recorder.calls;
}
