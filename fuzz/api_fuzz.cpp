// libFuzzer target of libtarven's C interface: the fuzzed bytes opened as a
// font, every glyph drawn and its bytes taken, an outline font packed and
// the packed font verified against it and unpacked, a packed font unpacked
// and the outline font opened again. A crash, a sanitizer report or a
// broken property is a finding:
// - a failed call has a result and a message;
// - the pen's calls come in order: move_to, lines and curves, end_contour;
// - what the library packs it verifies and unpacks, and what it unpacks it
//   opens;
// - a font read through a reader opens as from memory, and what is packed
//   or unpacked through a writer is what the buffer holds.
#include "libtarven.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what, const tarven_error& error) {
    std::fprintf(stderr, "property broken: %s: %s (%s)\n", what, error.message,
                 tarven_result_name(error.result));
    std::abort();
}

void failed_well(tarven_result result, const tarven_error& error) {
    if (result != TARVEN_OK && (error.result != result || error.message[0] == '\0')) {
        fail("a failure without its result or message", error);
    }
}

// Checks the order of the calls.
struct OrderPen {
    bool open = false;
    bool broken = false;
    static OrderPen& of(void* user) { return *static_cast<OrderPen*>(user); }
    tarven_pen pen() {
        tarven_pen pen{};
        pen.user = this;
        pen.move_to = [](void* user, int, int) {
            OrderPen& self = of(user);
            self.broken |= self.open;
            self.open = true;
            return 0;
        };
        pen.line_to = [](void* user, int, int) {
            of(user).broken |= !of(user).open;
            return 0;
        };
        pen.cubic_to = [](void* user, int, int, int, int, int, int) {
            of(user).broken |= !of(user).open;
            return 0;
        };
        pen.end_contour = [](void* user, int) {
            OrderPen& self = of(user);
            self.broken |= !self.open;
            self.open = false;
            return 0;
        };
        return pen;
    }
};

void read_every_glyph(const tarven_font* font) {
    tarven_font_info info{};
    tarven_get_info(font, &info, nullptr);
    std::vector<std::uint8_t> buffer(TARVEN_GLYPH_MAX);
    for (int code = info.first_code; code <= info.last_code; ++code) {
        tarven_error error{};
        OrderPen order;
        const tarven_pen pen = order.pen();
        const tarven_result drawn = tarven_draw_glyph(font, code, &pen, &error);
        failed_well(drawn, error);
        if (order.broken || (drawn == TARVEN_OK && order.open)) {
            fail("pen calls out of order", error);
        }
        // Strokes closed, and the metrics: the same glyph draws or fails alike.
        OrderPen closing;
        const tarven_pen closing_pen = closing.pen();
        if (tarven_draw_glyph_flags(font, code, &closing_pen, TARVEN_DRAW_CLOSE_STROKES, nullptr,
                                    &error) != drawn ||
            closing.broken) {
            fail("drawing with strokes closed differs", error);
        }
        tarven_glyph_metrics metrics{};
        const tarven_result measured = tarven_get_glyph_metrics(font, code, 3, &metrics, &error);
        failed_well(measured, error);
        if (measured != drawn || (measured == TARVEN_OK && metrics.inked &&
                                  (metrics.left > metrics.right || metrics.top > metrics.bottom))) {
            fail("the metrics do not match the drawing", error);
        }
        for (tarven_glyph_form form : {TARVEN_GLYPH_RAW, TARVEN_GLYPH_FORM, TARVEN_GLYPH_PACKED}) {
            std::size_t size = 0;
            failed_well(tarven_get_glyph_bytes(font, code, form, buffer.data(), buffer.size(),
                                               &size, &error),
                        error);
        }
    }
}

// Bytes in memory, read through a reader and written through a writer.
struct Stream {
    const std::uint8_t* data;
    std::size_t size;
    std::vector<std::uint8_t> written;

    static int read(void* user, std::uint64_t offset, void* out, std::size_t count) {
        const auto& self = *static_cast<Stream*>(user);
        if (offset > self.size || count > self.size - offset) {
            fail_text("a read outside the size given");
        }
        std::memcpy(out, self.data + offset, count);
        return 0;
    }
    static int write(void* user, const void* bytes, std::size_t count) {
        auto& self = *static_cast<Stream*>(user);
        const auto* at = static_cast<const std::uint8_t*>(bytes);
        self.written.insert(self.written.end(), at, at + count);
        return 0;
    }
    static void fail_text(const char* what) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
};

// The font opened through a reader opens as it does from memory, and what
// it writes through a writer is what the buffer holds: `made` after
// `result` (pack or unpack, as `packed` tells).
void streams_agree(const std::uint8_t* data, std::size_t size, tarven_result opened, bool packed,
                   tarven_result result, const tarven_buffer& made) {
    Stream in{data, size, {}};
    const tarven_reader reader{&Stream::read, nullptr, &in};
    tarven_font* font = nullptr;
    tarven_error error{};
    const tarven_result streamed = tarven_open_reader(&reader, size, nullptr, &font, &error);
    failed_well(streamed, error);
    if (streamed != opened) {
        fail("a font opens otherwise through a reader", error);
    }
    if (font == nullptr) {
        return;
    }
    Stream out{nullptr, 0, {}};
    const tarven_writer writer{&Stream::write, &out};
    const tarven_result written = packed ? tarven_unpack_to_writer(font, &writer, nullptr, &error)
                                         : tarven_pack_to_writer(font, &writer, &error);
    failed_well(written, error);
    if (written != result ||
        (result == TARVEN_OK &&
         (out.written.size() != made.size ||
          (made.size > 0 && std::memcmp(out.written.data(), made.data, made.size) != 0)))) {
        fail("a writer is written otherwise than the buffer", error);
    }
    tarven_close(font);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tarven_font* font = nullptr;
    tarven_error error{};
    const tarven_result opened = tarven_open_memory(data, size, nullptr, &font, &error);
    failed_well(opened, error);
    if (opened != TARVEN_OK) {
        streams_agree(data, size, opened, false, TARVEN_OK, tarven_buffer{});
        return 0;
    }
    read_every_glyph(font);
    tarven_font_info info{};
    tarven_get_info(font, &info, nullptr);
    tarven_buffer made{};
    if (info.packed == 0) {
        const tarven_result packed = tarven_pack(font, &made, &error);
        failed_well(packed, error);
        streams_agree(data, size, opened, false, packed, made);
        if (packed == TARVEN_OK) {
            tarven_font* packed_font = nullptr;
            if (tarven_open_memory(made.data, made.size, nullptr, &packed_font, &error) !=
                TARVEN_OK) {
                fail("the packed font does not open", error);
            }
            if (tarven_verify(font, packed_font, &error) != TARVEN_OK) {
                fail("the packed font does not verify", error);
            }
            tarven_buffer back{};
            if (tarven_unpack(packed_font, &back, nullptr, &error) != TARVEN_OK) {
                fail("the packed font does not unpack", error);
            }
            tarven_buffer_free(&back);
            tarven_close(packed_font);
        }
    } else {
        const tarven_result unpacked = tarven_unpack(font, &made, nullptr, &error);
        failed_well(unpacked, error);
        streams_agree(data, size, opened, true, unpacked, made);
        if (unpacked == TARVEN_OK) {
            tarven_font* outline = nullptr;
            if (tarven_open_memory(made.data, made.size, nullptr, &outline, &error) != TARVEN_OK) {
                fail("the unpacked font does not open", error);
            }
            read_every_glyph(outline);
            tarven_close(outline);
        }
    }
    tarven_buffer_free(&made);
    tarven_close(font);
    return 0;
}
