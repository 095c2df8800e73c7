// The library as WebAssembly exports for tarven.js: plain C calls over
// integers and memory addresses, over the C interface of libtarven
// (libtarven.h) for opening, drawing, glyph bytes, metrics, the character
// map, packing, unpacking and verifying (telling tarven.js how far they
// have come); the description that `info` prints and the pictures that
// `render` draws come from the format library and the kit's sheet, which
// the C interface does not cover. Every call answers with a Reply that the
// caller frees: on success bytes (the answer), on failure the error's name
// ("BAD_GLYPH"), a zero byte and its message. Text answers of several parts
// separate them with a zero byte. No call lets an exception out: one that
// runs out of memory answers NO_MEMORY (or no reply at all, when not even
// that fits) and leaves the module as it was, and a picture past
// PICTURE_MAX is refused as TOO_LARGE before it is drawn.
#include "codepage.h"
#include "info.h"
#include "library.h"
#include "libtarven.h"
#include "sheet.h"
#include "source.h"

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#else
#define EMSCRIPTEN_KEEPALIVE // built natively to be measured against
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Tells tarven.js's progress function (the module's twProgress, which
// tarven.js sets for the call and which never throws) how far a long call
// has come: non-zero asks it to stop. Steps are counted in doubles, exact
// far past any font's glyphs, as JavaScript's numbers are.
#ifdef __EMSCRIPTEN__
EM_JS(int, tw_tell_progress, (double done, double total),
      { return Module["twProgress"](done, total); });
#else
static int tw_tell_progress(double, double) {
    return 0;
}
#endif

namespace {

using namespace kit;

constexpr std::int32_t OK = -1;
constexpr std::int32_t FAILED = 1;

// The most SVG one picture (a sheet, a line of text) may take. The heap of
// WebAssembly never shrinks: a picture of hundreds of megabytes, which no
// page shows, would keep that memory from every later call.
constexpr std::size_t PICTURE_MAX = std::size_t{64} << 20;
// What a glyph's cell or a glyph in a line takes at least, and at most
// beside its drawing; and a drawing's bytes of SVG for each byte of its
// outline stream, at most.
constexpr std::size_t CELL_MIN = 200;
constexpr std::size_t CELL_MAX = 512;
constexpr std::size_t DRAWING_PER_BYTE = 8;

// Laid out for tarven.js, which reads its first four 32-bit words (in
// WebAssembly an address is 32 bits).
struct Reply {
    std::int32_t kind = OK;
    std::uintptr_t value = 0; // open: the font; unpack: the warnings
    std::uint32_t size = 0;
    std::uint8_t* data = nullptr;
    std::string* text = nullptr; // holds data, when not from malloc
};

Reply* reply_of(std::int32_t kind, const void* bytes, std::size_t size) {
    auto* reply = static_cast<Reply*>(std::calloc(1, sizeof(Reply)));
    if (reply == nullptr) {
        return nullptr;
    }
    reply->kind = kind;
    reply->size = static_cast<std::uint32_t>(size);
    reply->data = static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size));
    if (reply->data == nullptr) {
        std::free(reply);
        return nullptr;
    }
    if (size > 0) {
        std::memcpy(reply->data, bytes, size);
    }
    return reply;
}

Reply* answer(const std::string& text) {
    return reply_of(OK, text.data(), text.size());
}

// The answer in `text`, taken over rather than copied: a large picture is
// not held twice.
Reply* answer(std::string&& text) {
    auto* reply = static_cast<Reply*>(std::calloc(1, sizeof(Reply)));
    if (reply == nullptr) {
        return nullptr;
    }
    reply->text = new (std::nothrow) std::string(std::move(text));
    if (reply->text == nullptr) {
        std::free(reply);
        return nullptr;
    }
    reply->kind = OK;
    reply->size = static_cast<std::uint32_t>(reply->text->size());
    reply->data = reinterpret_cast<std::uint8_t*>(&(*reply->text)[0]);
    return reply;
}

// Made without operator new, so that it can be made when memory ran out.
Reply* no_memory() {
    static const char TEXT[] = "NO_MEMORY\0out of memory";
    return reply_of(FAILED, TEXT, sizeof TEXT - 1);
}

// Whether `size` bytes can be had now, asked before work that takes about
// as much in parts the binding cannot free again when one of them fails.
bool room_for(std::size_t size) {
    void* memory = std::malloc(size);
    std::free(memory);
    return memory != nullptr;
}

std::string megabytes(std::size_t size) {
    return std::to_string((size + (std::size_t{1} << 20) - 1) >> 20) + " MB";
}

Reply* failure(const std::string& name, const std::string& message) {
    const std::string text = name + std::string(1, '\0') + message;
    return reply_of(FAILED, text.data(), text.size());
}

// The names of the format library's error kinds, as the C interface's
// results are named.
const char* name_of(ErrorKind kind) {
    static const char* const NAMES[] = {
        "TRUNCATED", "BAD_MAGIC",  "BAD_HEADER",  "BAD_POINTER_TABLE", "BAD_CODING_TABLE",
        "BAD_GLYPH", "MISMATCH",   "BAD_GLYPH",   "CANNOT_READ",       "CANNOT_WRITE",
        "EXISTS",    "NO_DRAWING", "PEN_STOPPED", "BAD_DRAWING",
    };
    const auto k = static_cast<std::size_t>(kind);
    return k < sizeof NAMES / sizeof NAMES[0] ? NAMES[k] : "INTERNAL";
}

Reply* failure(const Error& error) {
    return failure(name_of(error.kind), error.message);
}

// What a call's exception says: it ran out of memory, or a fault of the
// binding.
Reply* caught() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return no_memory();
    } catch (const std::length_error&) {
        return no_memory();
    } catch (...) {
        static const char TEXT[] = "INTERNAL\0the binding failed";
        return reply_of(FAILED, TEXT, sizeof TEXT - 1);
    }
}

Reply* failure(const tarven_error& error) {
    std::string name = tarven_result_name(error.result);
    const std::string prefix = "TARVEN_ERROR_";
    if (name.compare(0, prefix.size(), prefix) == 0) {
        name.erase(0, prefix.size());
    }
    return failure(name, error.message);
}

// The answer of the pieces of text one after the other, then `tail`, in
// one block of malloc's that fits them.
Reply* pieces_answer(const std::vector<std::string>& pieces, const std::string& tail) {
    std::size_t size = tail.size();
    for (const std::string& piece : pieces) {
        size += piece.size();
    }
    auto* data = static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size));
    auto* reply = static_cast<Reply*>(std::calloc(1, sizeof(Reply)));
    if (data == nullptr || reply == nullptr) {
        std::free(data);
        std::free(reply);
        return no_memory();
    }
    std::size_t at = 0;
    for (const std::string& piece : pieces) {
        std::memcpy(data + at, piece.data(), piece.size());
        at += piece.size();
    }
    std::memcpy(data + at, tail.data(), tail.size());
    reply->kind = OK;
    reply->size = static_cast<std::uint32_t>(size);
    reply->data = data;
    return reply;
}

std::string lines_of(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
        out += line + "\n";
    }
    return out;
}

// An open font: its bytes, the library's handle on them, and an outline
// font of as many glyphs, all empty but those that a picture being drawn
// needs.
struct Font {
    // The file, read in place.
    std::unique_ptr<std::uint8_t, decltype(&std::free)> bytes{nullptr, &std::free};
    std::size_t size = 0;
    tarven_font* handle = nullptr;
    tarven_font_info info{};
    OutlineFont view;

    ~Font() { tarven_close(handle); }
    bool holds(int code) const { return code >= info.first_code && code <= info.last_code; }

    // Reads the outline streams of codes from..to into the view.
    std::optional<tarven_error> load(int from, int to) {
        std::vector<std::uint8_t> glyph(TARVEN_GLYPH_MAX);
        for (int code = std::max(from, info.first_code); code <= std::min(to, info.last_code);
             ++code) {
            tarven_error error;
            std::size_t length = 0;
            if (tarven_get_glyph_bytes(handle, code, TARVEN_GLYPH_RAW, glyph.data(), glyph.size(),
                                       &length, &error) != TARVEN_OK) {
                return error;
            }
            view.glyphs[static_cast<std::size_t>(code - info.first_code)].assign(
                glyph.begin(), glyph.begin() + static_cast<std::ptrdiff_t>(length));
        }
        return std::nullopt;
    }
    // Empties the view again.
    void unload(int from, int to) {
        for (int code = std::max(from, info.first_code); code <= std::min(to, info.last_code);
             ++code) {
            Bytes().swap(view.glyphs[static_cast<std::size_t>(code - info.first_code)]);
        }
    }
};

Font* font_of(std::uintptr_t handle) {
    return reinterpret_cast<Font*>(handle);
}

Codepage codepage_of(int number) {
    return number == 1 ? Codepage::CP437 : Codepage::LATIN1;
}

// The glyphs a sheet's cells are read in, a piece at a time.
constexpr int SHEET_PIECE = 256;

// A CUBIC_OUTLINE_NEW font's refusal of every picture, in the sheet's words.
Reply* no_drawing(const Font& font) {
    if (font.info.type != TARVEN_CUBIC_OUTLINE_NEW) {
        return nullptr;
    }
    const std::optional<Error> refused =
        check_sheet_range(font.view, font.view.first_code, font.view.first_code);
    return failure("NO_DRAWING", refused ? refused->message : "the font cannot be drawn");
}

// Why the sheet of codes first..last cannot be drawn: a CUBIC_OUTLINE_NEW
// font has no drawing (NO_DRAWING), the codes are backwards
// (INVALID_ARGUMENT) or not all in the font (NO_SUCH_GLYPH); or it would be
// more than PICTURE_MAX.
Reply* sheet_refusal(const Font& font, int first, int last) {
    if (Reply* refused = no_drawing(font)) {
        return refused;
    }
    if (first > last) {
        return failure("INVALID_ARGUMENT", "the last code must not come before the first");
    }
    if (std::optional<Error> refused = check_sheet_range(font.view, first, last)) {
        return failure("NO_SUCH_GLYPH", refused->message);
    }
    const auto cells = static_cast<std::size_t>(last - first + 1);
    if (cells * CELL_MIN > PICTURE_MAX) {
        return failure("TOO_LARGE", "the sheet of " + std::to_string(cells) +
                                        " codes would be more than the " + megabytes(PICTURE_MAX) +
                                        " of SVG a picture may have here: draw fewer codes");
    }
    return nullptr;
}

// The most that the cells of codes from..to (read into the view) take.
std::size_t cells_bound(const Font& font, int from, int to) {
    std::size_t size = 0;
    for (int code = std::max(from, font.info.first_code); code <= std::min(to, font.info.last_code);
         ++code) {
        size += CELL_MAX +
                DRAWING_PER_BYTE *
                    font.view.glyphs[static_cast<std::size_t>(code - font.info.first_code)].size();
    }
    return size;
}

// The cells of codes from..to of the sheet, one more of `pieces`, whose
// bytes `size` counts: NO_MEMORY when there is no room to draw them,
// TOO_LARGE when the sheet grows past PICTURE_MAX.
Reply* add_cells(Font& font, const SheetLayout& layout, int from, int to, Codepage codepage,
                 std::vector<std::string>& warnings, std::vector<std::string>& pieces,
                 std::size_t& size) {
    if (std::optional<tarven_error> fault = font.load(from, to)) {
        font.unload(from, to);
        return failure(*fault);
    }
    // The drawing's strings are not all freed when one of them finds no
    // memory: the room is made sure of first.
    if (!room_for(cells_bound(font, from, to))) {
        font.unload(from, to);
        return no_memory();
    }
    pieces.push_back(sheet_cells(font.view, layout, from, to, codepage, warnings));
    font.unload(from, to);
    size += pieces.back().size();
    if (size > PICTURE_MAX) {
        return failure("TOO_LARGE", "the sheet of codes " + std::to_string(layout.first) + ".." +
                                        std::to_string(layout.last) + " would be more than the " +
                                        megabytes(PICTURE_MAX) +
                                        " of SVG a picture may have here: draw fewer codes");
    }
    return nullptr;
}

std::string json_number_list(const std::vector<std::int32_t>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        out += (i == 0 ? "" : ",") + std::to_string(values[i]);
    }
    return out + "]";
}

// A pen that writes its calls down as numbers: 0 x y move to, 1 x y line
// to, 2 x1 y1 x2 y2 x3 y3 curve to, 3 end of a closed contour, 4 of an open
// one.
struct PenCalls {
    std::vector<std::int32_t> calls;

    static int move_to(void* user, int x, int y) {
        static_cast<PenCalls*>(user)->calls.insert(static_cast<PenCalls*>(user)->calls.end(),
                                                   {0, x, y});
        return 0;
    }
    static int line_to(void* user, int x, int y) {
        static_cast<PenCalls*>(user)->calls.insert(static_cast<PenCalls*>(user)->calls.end(),
                                                   {1, x, y});
        return 0;
    }
    static int cubic_to(void* user, int x1, int y1, int x2, int y2, int x, int y) {
        static_cast<PenCalls*>(user)->calls.insert(static_cast<PenCalls*>(user)->calls.end(),
                                                   {2, x1, y1, x2, y2, x, y});
        return 0;
    }
    static int end_contour(void* user, int closed) {
        static_cast<PenCalls*>(user)->calls.push_back(closed != 0 ? 3 : 4);
        return 0;
    }
    tarven_pen pen() { return tarven_pen{this, move_to, line_to, cubic_to, end_contour}; }
};

// Hands the library's bytes (from malloc, as no allocator was given) over
// to the reply.
Reply* buffer_answer(tarven_buffer& buffer, std::uintptr_t value) {
    auto* reply = static_cast<Reply*>(std::calloc(1, sizeof(Reply)));
    if (reply == nullptr) {
        tarven_buffer_free(&buffer);
        return nullptr;
    }
    reply->kind = OK;
    reply->value = value;
    reply->size = static_cast<std::uint32_t>(buffer.size);
    reply->data = buffer.data;
    buffer = tarven_buffer{};
    return reply;
}

int tell_progress(void*, std::uint64_t done, std::uint64_t total) {
    return tw_tell_progress(static_cast<double>(done), static_cast<double>(total));
}

const tarven_progress TOLD{&tell_progress, nullptr};

// The progress of a call: tarven.js's function where `told` is non-zero.
const tarven_progress* progress_of(int told) {
    return told != 0 ? &TOLD : nullptr;
}

} // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE void tw_free_reply(Reply* reply) {
    if (reply != nullptr) {
        if (reply->text != nullptr) {
            delete reply->text;
        } else {
            std::free(reply->data);
        }
        std::free(reply);
    }
}

EMSCRIPTEN_KEEPALIVE void* tw_alloc(std::uint32_t size) {
    return std::malloc(size == 0 ? 1 : size);
}

EMSCRIPTEN_KEEPALIVE void tw_free(void* memory) {
    std::free(memory);
}

EMSCRIPTEN_KEEPALIVE const char* tw_version() {
    return tarven_version();
}

// Opens the font in `bytes` (from tw_alloc), which the font takes over and
// frees when it closes, or at once when it does not open: its tables are
// read, its glyphs only when asked for. The reply's text: the header's
// fields as JSON.
EMSCRIPTEN_KEEPALIVE Reply* tw_open(std::uint8_t* bytes, std::uint32_t size) try {
    std::unique_ptr<std::uint8_t, decltype(&std::free)> taken(bytes, &std::free);
    auto font = std::make_unique<Font>();
    font->bytes = std::move(taken);
    font->size = size;
    tarven_error error;
    if (tarven_open_memory(bytes, size, nullptr, &font->handle, &error) != TARVEN_OK ||
        tarven_get_font_info(font->handle, &font->info, sizeof font->info, &error) != TARVEN_OK) {
        return failure(error);
    }
    const tarven_font_info& i = font->info;
    font->view.type = static_cast<tarven::FontType>(i.type);
    font->view.first_code = static_cast<std::int16_t>(i.first_code);
    font->view.last_code = static_cast<std::int16_t>(i.last_code);
    font->view.width = static_cast<std::int16_t>(i.width);
    font->view.height = static_cast<std::int16_t>(i.height);
    font->view.glyphs.resize(i.glyph_count);
    const std::string fields =
        std::string("{\"kind\": \"") + (i.packed ? "packed" : "outline") + "\", \"font_type\": \"" +
        font_type_name(font->view.type) + "\", \"first_code\": " + std::to_string(i.first_code) +
        ", \"last_code\": " + std::to_string(i.last_code) +
        ", \"width\": " + std::to_string(i.width) + ", \"height\": " + std::to_string(i.height) +
        ", \"glyphs\": " + std::to_string(i.glyph_count) +
        ", \"file_size\": " + std::to_string(i.file_size) +
        ", \"strokes\": " + (i.strokes ? "true" : "false") + "}";
    Reply* reply = answer(fields);
    if (reply != nullptr) {
        reply->value = reinterpret_cast<std::uintptr_t>(font.release());
    }
    return reply;
} catch (...) {
    return caught();
}

EMSCRIPTEN_KEEPALIVE void tw_close(std::uintptr_t handle) {
    delete font_of(handle);
}

// What `tarven-kit info --json` prints of the font, named `name`: every
// glyph is read.
EMSCRIPTEN_KEEPALIVE Reply* tw_fields(std::uintptr_t handle, const char* name) try {
    Font& font = *font_of(handle);
    MemorySource source(font.bytes.get(), font.size);
    Result<FontInfo> info = describe_font(source);
    if (!info.ok()) {
        return failure(info.error());
    }
    return answer(info_json(name, info.value()));
} catch (...) {
    return caught();
}

// The outline stream of the glyph of `code`.
EMSCRIPTEN_KEEPALIVE Reply* tw_glyph_bytes(std::uintptr_t handle, int code) try {
    std::vector<std::uint8_t> glyph(TARVEN_GLYPH_MAX);
    std::size_t size = 0;
    tarven_error error;
    if (tarven_get_glyph_bytes(font_of(handle)->handle, code, TARVEN_GLYPH_RAW, glyph.data(),
                               glyph.size(), &size, &error) != TARVEN_OK) {
        return failure(error);
    }
    return reply_of(OK, glyph.data(), size);
} catch (...) {
    return caught();
}

// The pen calls that draw the glyph of `code` (PenCalls), as JSON numbers.
EMSCRIPTEN_KEEPALIVE Reply* tw_glyph_pen(std::uintptr_t handle, int code) try {
    PenCalls calls;
    const tarven_pen pen = calls.pen();
    tarven_error error;
    if (tarven_draw_glyph(font_of(handle)->handle, code, &pen, &error) != TARVEN_OK) {
        return failure(error);
    }
    return answer(json_number_list(calls.calls));
} catch (...) {
    return caught();
}

// Where the glyph of `code` has ink and how far text set with it advances
// with `spacing` grid units between glyphs, as JSON.
EMSCRIPTEN_KEEPALIVE Reply* tw_glyph_metrics(std::uintptr_t handle, int code, int spacing) try {
    tarven_glyph_metrics m;
    tarven_error error;
    if (tarven_get_glyph_metrics(font_of(handle)->handle, code, spacing, &m, &error) != TARVEN_OK) {
        return failure(error);
    }
    // Shortest text that reads back as the same double.
    auto number = [](double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.17g", value);
        return std::string(text);
    };
    return answer(std::string("{\"inked\": ") + (m.inked ? "true" : "false") +
                  ", \"left\": " + number(m.left) + ", \"top\": " + number(m.top) +
                  ", \"right\": " + number(m.right) + ", \"bottom\": " + number(m.bottom) +
                  ", \"text_advance\": " + number(m.text_advance) +
                  ", \"export_shift\": " + std::to_string(m.export_shift) +
                  ", \"export_advance\": " + number(m.export_advance) + "}");
} catch (...) {
    return caught();
}

// The code point that `code` stands for in code page `codepage` (0
// latin1, 1 cp437, 2 none), as the reply's value.
EMSCRIPTEN_KEEPALIVE Reply* tw_code_to_unicode(int codepage, int code) try {
    std::uint32_t point = 0;
    tarven_error error;
    if (tarven_code_to_unicode(static_cast<tarven_codepage>(codepage), code, &point, &error) !=
        TARVEN_OK) {
        return failure(error);
    }
    Reply* reply = answer("");
    if (reply != nullptr) {
        reply->value = point;
    }
    return reply;
} catch (...) {
    return caught();
}

// The code that stands for `point` in code page `codepage`, as the reply's
// value (a negative code as its 32-bit two's complement).
EMSCRIPTEN_KEEPALIVE Reply* tw_unicode_to_code(int codepage, std::uint32_t point) try {
    int code = 0;
    tarven_error error;
    if (tarven_unicode_to_code(static_cast<tarven_codepage>(codepage), point, &code, &error) !=
        TARVEN_OK) {
        return failure(error);
    }
    Reply* reply = answer("");
    if (reply != nullptr) {
        reply->value = static_cast<std::uint32_t>(code);
    }
    return reply;
} catch (...) {
    return caught();
}

// The sheet of codes first..last as `tarven-kit render` draws it, headed by
// `title`: the SVG, then the warnings.
EMSCRIPTEN_KEEPALIVE Reply* tw_sheet(std::uintptr_t handle, int first, int last, int codepage,
                                     const char* title) try {
    Font& font = *font_of(handle);
    if (Reply* refused = sheet_refusal(font, first, last)) {
        return refused;
    }
    const SheetLayout layout = sheet_layout(font.view, first, last);
    std::vector<std::string> warnings;
    std::vector<std::string> pieces{sheet_head(font.view, layout, title)};
    std::size_t size = pieces[0].size();
    for (int from = first; from <= last; from += SHEET_PIECE) {
        const int to = std::min(last, from + SHEET_PIECE - 1);
        if (Reply* refused =
                add_cells(font, layout, from, to, codepage_of(codepage), warnings, pieces, size)) {
            return refused;
        }
    }
    return pieces_answer(pieces, "</svg>\n" + std::string(1, '\0') + lines_of(warnings));
} catch (...) {
    return caught();
}

// Where the sheet of codes first..last puts things, as JSON.
EMSCRIPTEN_KEEPALIVE Reply* tw_sheet_layout(std::uintptr_t handle, int first, int last,
                                            const char* title) try {
    Font& font = *font_of(handle);
    if (Reply* refused = sheet_refusal(font, first, last)) {
        return refused;
    }
    const SheetLayout l = sheet_layout(font.view, first, last);
    const std::string head = sheet_head(font.view, l, title);
    auto number = [](double value) { return std::to_string(value); };
    return answer("{\"columns\": " + std::to_string(l.columns) + ", \"rows\": " +
                  std::to_string(l.rows) + ", \"cell_width\": " + number(l.cell_width) +
                  ", \"cell_height\": " + number(l.cell_height) + ", \"top\": " + number(l.top) +
                  ", \"width\": " + number(l.width) + ", \"height\": " + number(l.height) +
                  ", \"head\": " + json_string(head) + "}");
} catch (...) {
    return caught();
}

// The cells of codes from..to of the sheet of first..last, in the sheet's
// coordinates: an SVG fragment, then the warnings.
EMSCRIPTEN_KEEPALIVE Reply* tw_sheet_cells(std::uintptr_t handle, int first, int last, int from,
                                           int to, int codepage) try {
    Font& font = *font_of(handle);
    if (Reply* refused = sheet_refusal(font, first, last)) {
        return refused;
    }
    from = std::max(from, first);
    to = std::min(to, last);
    const SheetLayout layout = sheet_layout(font.view, first, last);
    std::vector<std::string> warnings;
    std::vector<std::string> pieces;
    std::size_t size = 0;
    if (from <= to) {
        if (Reply* refused =
                add_cells(font, layout, from, to, codepage_of(codepage), warnings, pieces, size)) {
            return refused;
        }
    }
    return pieces_answer(pieces, std::string(1, '\0') + lines_of(warnings));
} catch (...) {
    return caught();
}

// Lines of UTF-8 text, separated by newlines, set in the font as `render
// --text` sets them (`spacing` below 0: monospaced): the SVG, then the
// warnings.
EMSCRIPTEN_KEEPALIVE Reply* tw_text(std::uintptr_t handle, const char* text, int codepage,
                                    int spacing) try {
    Font& font = *font_of(handle);
    if (Reply* refused = no_drawing(font)) {
        return refused;
    }
    const auto too_large = [](std::size_t characters) {
        return failure("TOO_LARGE", "a text of " + std::to_string(characters) +
                                        " characters would be more than the " +
                                        megabytes(PICTURE_MAX) +
                                        " of SVG a picture may have here: set less at a time");
    };
    std::size_t characters_in = 0;
    for (const char* at = text; *at != '\0'; ++at) {
        characters_in += (static_cast<unsigned char>(*at) & 0xC0) != 0x80 ? 1 : 0;
    }
    if (characters_in * CELL_MIN > PICTURE_MAX) {
        return too_large(characters_in);
    }
    const std::optional<std::u32string> characters = code_points_of(text);
    if (!characters) {
        return failure(Error{ErrorKind::BAD_GLYPH, "the text is not UTF-8"});
    }
    std::vector<TextLine> lines(1);
    for (char32_t character : *characters) {
        if (character == U'\n') {
            lines.emplace_back();
        } else {
            lines.back().push_back(code_of(codepage_of(codepage), character));
        }
    }
    // Only the codes in the text are read, each once.
    std::vector<int> codes;
    for (const TextLine& line : lines) {
        for (const std::optional<int>& code : line) {
            if (code && font.holds(*code) && font.info.type != TARVEN_CUBIC_OUTLINE_NEW) {
                codes.push_back(*code);
            }
        }
    }
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    std::optional<tarven_error> fault;
    for (int code : codes) {
        if (!fault) {
            fault = font.load(code, code);
        }
    }
    // The line's strings are not all freed when one of them finds no
    // memory: its size and the room for it are made sure of first.
    std::size_t bound = CELL_MAX;
    if (!fault) {
        for (const TextLine& line : lines) {
            bound += CELL_MAX;
            for (const std::optional<int>& code : line) {
                bound += CELL_MAX;
                if (code && font.holds(*code)) {
                    bound +=
                        DRAWING_PER_BYTE *
                        font.view.glyphs[static_cast<std::size_t>(*code - font.info.first_code)]
                            .size();
                }
            }
        }
    }
    std::optional<Result<Sheet>> picture;
    if (!fault && bound <= PICTURE_MAX && room_for(2 * bound)) {
        picture =
            render_text(font.view, lines, spacing < 0 ? std::nullopt : std::optional<int>(spacing));
    }
    for (int code : codes) {
        font.unload(code, code);
    }
    if (fault) {
        return failure(*fault);
    }
    if (bound > PICTURE_MAX) {
        return too_large(characters->size());
    }
    if (!picture) {
        return no_memory();
    }
    if (!picture->ok()) {
        return failure(picture->error());
    }
    std::string svg = std::move(picture->value().svg);
    svg += '\0';
    svg += lines_of(picture->value().warnings);
    return answer(std::move(svg));
} catch (...) {
    return caught();
}

// The packed font that tarven makes of the outline font, byte for byte;
// with `told` non-zero tarven.js's progress function is told of each step.
EMSCRIPTEN_KEEPALIVE Reply* tw_pack(std::uintptr_t handle, int told) try {
    tarven_buffer packed{};
    tarven_error error;
    if (tarven_pack_with_progress(font_of(handle)->handle, &packed, progress_of(told), &error) !=
        TARVEN_OK) {
        return failure(error);
    }
    return buffer_answer(packed, 0);
} catch (...) {
    return caught();
}

// The outline font that the packed font holds; the reply's value is the
// number of warnings that `tarven-kit unpack` gives.
EMSCRIPTEN_KEEPALIVE Reply* tw_unpack(std::uintptr_t handle, int told) try {
    tarven_buffer outline{};
    std::uint32_t warnings = 0;
    tarven_error error;
    if (tarven_unpack_with_progress(font_of(handle)->handle, &outline, &warnings, progress_of(told),
                                    &error) != TARVEN_OK) {
        return failure(error);
    }
    return buffer_answer(outline, warnings);
} catch (...) {
    return caught();
}

// Whether the packed font is exactly what tarven makes of the outline font:
// an empty answer, or the failure.
EMSCRIPTEN_KEEPALIVE Reply* tw_verify(std::uintptr_t outline, std::uintptr_t packed, int told) try {
    tarven_error error;
    if (tarven_verify_with_progress(font_of(outline)->handle, font_of(packed)->handle,
                                    progress_of(told), &error) != TARVEN_OK) {
        return failure(error);
    }
    return answer("");
} catch (...) {
    return caught();
}

// ---- Building an outline font ----------------------------------------------

// A new outline font of `type` (0, 1, 2: libtarven's types) for the codes
// first..last on a width x height grid, every glyph empty: the reply's
// value is the builder.
EMSCRIPTEN_KEEPALIVE Reply* tw_builder_new(int type, int first, int last, int width,
                                           int height) try {
    tarven_builder* builder = nullptr;
    tarven_error error;
    if (tarven_builder_new(static_cast<tarven_font_type>(type), first, last, width, height, nullptr,
                           &builder, &error) != TARVEN_OK) {
        return failure(error);
    }
    Reply* reply = answer("");
    if (reply == nullptr) {
        tarven_builder_free(builder);
        return nullptr;
    }
    reply->value = reinterpret_cast<std::uintptr_t>(builder);
    return reply;
} catch (...) {
    return caught();
}

EMSCRIPTEN_KEEPALIVE void tw_builder_free(std::uintptr_t builder) {
    tarven_builder_free(reinterpret_cast<tarven_builder*>(builder));
}

// The glyph of `code` drawn afresh by `count` numbers of pen calls, as
// PenCalls writes them down: the glyph keeps what it held when a call is
// refused.
EMSCRIPTEN_KEEPALIVE Reply* tw_builder_glyph(std::uintptr_t handle, int code,
                                             const std::int32_t* calls, std::uint32_t count) try {
    auto* builder = reinterpret_cast<tarven_builder*>(handle);
    tarven_error error;
    if (tarven_builder_begin_glyph(builder, code, &error) != TARVEN_OK) {
        return failure(error);
    }
    // The first refused call stays in the builder, and end_glyph gives it.
    for (std::uint32_t i = 0; i < count;) {
        const std::int32_t* c = calls + i;
        switch (c[0]) {
        case 0:
            tarven_builder_move_to(builder, c[1], c[2], &error);
            i += 3;
            break;
        case 1:
            tarven_builder_line_to(builder, c[1], c[2], &error);
            i += 3;
            break;
        case 2:
            tarven_builder_cubic_to(builder, c[1], c[2], c[3], c[4], c[5], c[6], &error);
            i += 7;
            break;
        default:
            tarven_builder_end_contour(builder, c[0] == 3 ? 1 : 0, &error);
            i += 1;
            break;
        }
    }
    if (tarven_builder_end_glyph(builder, &error) != TARVEN_OK) {
        return failure(error);
    }
    return answer("");
} catch (...) {
    return caught();
}

// The glyph of `code` set to `size` bytes of outline stream as they are.
EMSCRIPTEN_KEEPALIVE Reply* tw_builder_glyph_bytes(std::uintptr_t handle, int code,
                                                   const std::uint8_t* bytes,
                                                   std::uint32_t size) try {
    tarven_error error;
    if (tarven_builder_set_glyph_bytes(reinterpret_cast<tarven_builder*>(handle), code, bytes, size,
                                       &error) != TARVEN_OK) {
        return failure(error);
    }
    return answer("");
} catch (...) {
    return caught();
}

// The outline font built so far.
EMSCRIPTEN_KEEPALIVE Reply* tw_builder_write(std::uintptr_t handle) try {
    tarven_buffer outline{};
    tarven_error error;
    if (tarven_builder_write(reinterpret_cast<tarven_builder*>(handle), &outline, &error) !=
        TARVEN_OK) {
        return failure(error);
    }
    return buffer_answer(outline, 0);
} catch (...) {
    return caught();
}

} // extern "C"
