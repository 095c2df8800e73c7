// The library as WebAssembly exports for tarven.js: plain C calls over
// integers and memory addresses, over the C interface of libtarven
// (libtarven.h) for opening, drawing, glyph bytes, packing, unpacking and
// verifying; the description that `info` prints and the pictures that
// `render` draws come from the format library and the kit's sheet, which the
// C interface does not cover. Every call answers with a Reply that the
// caller frees: on success bytes (the answer), on failure the error's name
// ("BAD_GLYPH"), a zero byte and its message. Text answers of several parts
// separate them with a zero byte.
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
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace kit;

constexpr std::int32_t OK = -1;
constexpr std::int32_t FAILED = 1;

// Laid out for tarven.js, which reads it as four 32-bit words (in
// WebAssembly an address is 32 bits).
struct Reply {
    std::int32_t kind = OK;
    std::uintptr_t value = 0; // open: the font; unpack: the warnings
    std::uint32_t size = 0;
    std::uint8_t* data = nullptr;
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

Reply* failure(const tarven_error& error) {
    std::string name = tarven_result_name(error.result);
    const std::string prefix = "TARVEN_ERROR_";
    if (name.compare(0, prefix.size(), prefix) == 0) {
        name.erase(0, prefix.size());
    }
    return failure(name, error.message);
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

} // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE void tw_free_reply(Reply* reply) {
    if (reply != nullptr) {
        std::free(reply->data);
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
EMSCRIPTEN_KEEPALIVE Reply* tw_open(std::uint8_t* bytes, std::uint32_t size) {
    auto font = std::make_unique<Font>();
    font->bytes.reset(bytes);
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
}

EMSCRIPTEN_KEEPALIVE void tw_close(std::uintptr_t handle) {
    delete font_of(handle);
}

// What `tarven-kit info --json` prints of the font, named `name`: every
// glyph is read.
EMSCRIPTEN_KEEPALIVE Reply* tw_fields(std::uintptr_t handle, const char* name) {
    Font& font = *font_of(handle);
    MemorySource source(font.bytes.get(), font.size);
    Result<FontInfo> info = describe_font(source);
    if (!info.ok()) {
        return failure(info.error());
    }
    return answer(info_json(name, info.value()));
}

// The outline stream of the glyph of `code`.
EMSCRIPTEN_KEEPALIVE Reply* tw_glyph_bytes(std::uintptr_t handle, int code) {
    std::vector<std::uint8_t> glyph(TARVEN_GLYPH_MAX);
    std::size_t size = 0;
    tarven_error error;
    if (tarven_get_glyph_bytes(font_of(handle)->handle, code, TARVEN_GLYPH_RAW, glyph.data(),
                               glyph.size(), &size, &error) != TARVEN_OK) {
        return failure(error);
    }
    return reply_of(OK, glyph.data(), size);
}

// The pen calls that draw the glyph of `code` (PenCalls), as JSON numbers.
EMSCRIPTEN_KEEPALIVE Reply* tw_glyph_pen(std::uintptr_t handle, int code) {
    PenCalls calls;
    const tarven_pen pen = calls.pen();
    tarven_error error;
    if (tarven_draw_glyph(font_of(handle)->handle, code, &pen, &error) != TARVEN_OK) {
        return failure(error);
    }
    return answer(json_number_list(calls.calls));
}

// The sheet of codes first..last as `tarven-kit render` draws it, headed by
// `title`: the SVG, then the warnings.
EMSCRIPTEN_KEEPALIVE Reply* tw_sheet(std::uintptr_t handle, int first, int last, int codepage,
                                     const char* title) {
    Font& font = *font_of(handle);
    if (std::optional<Error> refused = check_sheet_range(font.view, first, last)) {
        return failure(*refused);
    }
    const SheetLayout layout = sheet_layout(font.view, first, last);
    std::vector<std::string> warnings;
    std::string svg = sheet_head(font.view, layout, title);
    for (int from = first; from <= last; from += SHEET_PIECE) {
        const int to = std::min(last, from + SHEET_PIECE - 1);
        if (std::optional<tarven_error> fault = font.load(from, to)) {
            font.unload(from, to);
            return failure(*fault);
        }
        svg += sheet_cells(font.view, layout, from, to, codepage_of(codepage), warnings);
        font.unload(from, to);
    }
    svg += "</svg>\n";
    return answer(svg + std::string(1, '\0') + lines_of(warnings));
}

// Where the sheet of codes first..last puts things, as JSON.
EMSCRIPTEN_KEEPALIVE Reply* tw_sheet_layout(std::uintptr_t handle, int first, int last,
                                            const char* title) {
    Font& font = *font_of(handle);
    if (std::optional<Error> refused = check_sheet_range(font.view, first, last)) {
        return failure(*refused);
    }
    const SheetLayout l = sheet_layout(font.view, first, last);
    const std::string head = sheet_head(font.view, l, title);
    auto number = [](double value) { return std::to_string(value); };
    return answer("{\"columns\": " + std::to_string(l.columns) + ", \"rows\": " +
                  std::to_string(l.rows) + ", \"cell_width\": " + number(l.cell_width) +
                  ", \"cell_height\": " + number(l.cell_height) + ", \"top\": " + number(l.top) +
                  ", \"width\": " + number(l.width) + ", \"height\": " + number(l.height) +
                  ", \"head\": " + json_string(head) + "}");
}

// The cells of codes from..to of the sheet of first..last, in the sheet's
// coordinates: an SVG fragment, then the warnings.
EMSCRIPTEN_KEEPALIVE Reply* tw_sheet_cells(std::uintptr_t handle, int first, int last, int from,
                                           int to, int codepage) {
    Font& font = *font_of(handle);
    if (std::optional<Error> refused = check_sheet_range(font.view, first, last)) {
        return failure(*refused);
    }
    from = std::max(from, first);
    to = std::min(to, last);
    const SheetLayout layout = sheet_layout(font.view, first, last);
    std::vector<std::string> warnings;
    if (std::optional<tarven_error> fault = font.load(from, to)) {
        font.unload(from, to);
        return failure(*fault);
    }
    const std::string cells =
        from > to ? "" : sheet_cells(font.view, layout, from, to, codepage_of(codepage), warnings);
    font.unload(from, to);
    return answer(cells + std::string(1, '\0') + lines_of(warnings));
}

// Lines of UTF-8 text, separated by newlines, set in the font as `render
// --text` sets them (`spacing` below 0: monospaced): the SVG, then the
// warnings.
EMSCRIPTEN_KEEPALIVE Reply* tw_text(std::uintptr_t handle, const char* text, int codepage,
                                    int spacing) {
    Font& font = *font_of(handle);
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
    std::optional<Result<Sheet>> picture;
    if (!fault) {
        picture =
            render_text(font.view, lines, spacing < 0 ? std::nullopt : std::optional<int>(spacing));
    }
    for (int code : codes) {
        font.unload(code, code);
    }
    if (fault) {
        return failure(*fault);
    }
    if (!picture->ok()) {
        return failure(picture->error());
    }
    return answer(picture->value().svg + std::string(1, '\0') +
                  lines_of(picture->value().warnings));
}

// The packed font that tarven makes of the outline font, byte for byte.
EMSCRIPTEN_KEEPALIVE Reply* tw_pack(std::uintptr_t handle) {
    tarven_buffer packed{};
    tarven_error error;
    if (tarven_pack(font_of(handle)->handle, &packed, &error) != TARVEN_OK) {
        return failure(error);
    }
    return buffer_answer(packed, 0);
}

// The outline font that the packed font holds; the reply's value is the
// number of warnings that `tarven-kit unpack` gives.
EMSCRIPTEN_KEEPALIVE Reply* tw_unpack(std::uintptr_t handle) {
    tarven_buffer outline{};
    std::uint32_t warnings = 0;
    tarven_error error;
    if (tarven_unpack(font_of(handle)->handle, &outline, &warnings, &error) != TARVEN_OK) {
        return failure(error);
    }
    return buffer_answer(outline, warnings);
}

// Whether the packed font is exactly what tarven makes of the outline font:
// an empty answer, or the failure.
EMSCRIPTEN_KEEPALIVE Reply* tw_verify(std::uintptr_t outline, std::uintptr_t packed) {
    tarven_error error;
    if (tarven_verify(font_of(outline)->handle, font_of(packed)->handle, &error) != TARVEN_OK) {
        return failure(error);
    }
    return answer("");
}

} // extern "C"
