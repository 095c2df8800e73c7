// The library as WebAssembly exports for tarven.js: plain C calls over
// integers and memory addresses. Every call answers with a Reply that the
// caller frees: an error kind (NONE, or an ErrorKind) and bytes (the answer,
// or the error's message). Text answers of several parts separate them with
// a zero byte.
#include "codepage.h"
#include "forms.h"
#include "glyph_decoding.h"
#include "outline.h"
#include "info.h"
#include "layout.h"
#include "library.h"
#include "packing.h"
#include "sheet.h"
#include "unpack.h"
#include "verify.h"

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

constexpr std::int32_t NONE = -1;

// Laid out for tarven.js, which reads it as four 32-bit words (in
// WebAssembly an address is 32 bits).
struct Reply {
    std::int32_t kind = NONE;
    std::uintptr_t value = 0; // open: the font; unpack: where the warnings start
    std::uint32_t size = 0;
    std::uint8_t* data = nullptr;
};

Reply* reply_of(std::int32_t kind, const std::uint8_t* bytes, std::size_t size) {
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
    return reply_of(NONE, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

Reply* answer(const Bytes& bytes) {
    return reply_of(NONE, bytes.data(), bytes.size());
}

Reply* failure(const Error& error) {
    return reply_of(static_cast<std::int32_t>(error.kind),
                    reinterpret_cast<const std::uint8_t*>(error.message.data()),
                    error.message.size());
}

std::string lines_of(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
        out += line + "\n";
    }
    return out;
}

// An open font: its bytes, its tables, and an outline font of as many
// glyphs, all empty but those that a picture being drawn needs.
struct Font {
    // The file, read in place.
    std::unique_ptr<std::uint8_t, decltype(&std::free)> bytes{nullptr, &std::free};
    std::size_t size = 0;
    MemorySource source{nullptr, 0};
    HeaderFields header;
    std::optional<OutlineFile> outline;
    std::optional<PackedFont> packed;
    std::unique_ptr<Decoder> decoder;
    OutlineFont view;
    // Packed glyph k, for decoding.
    GlyphBits bits;
    DecodedGlyph decoded;
    InverseGlyph inverse;

    std::size_t glyph_count() const { return static_cast<std::size_t>(header.entry_count - 1); }
    bool holds(int code) const { return code >= header.first_code && code <= header.last_code; }

    // Outline glyph k: read, or decoded and turned back.
    std::optional<Error> read_glyph(std::size_t k, Bytes& glyph) {
        if (outline) {
            return read_outline_glyph(source, *outline, k, glyph);
        }
        const auto index = static_cast<int>(k);
        std::optional<Error> fault = load_packed_glyph(*decoder, source, *packed, k, bits);
        if (!fault) {
            fault = decode_packed_glyph(*decoder, header.type, bits, decoded);
        }
        if (!fault) {
            fault = inverse_transform(Grid{header.type, header.width, header.height}, decoded.form,
                                      index, inverse);
        }
        if (fault) {
            fault->message = glyph_label(index, header.first_code) + ": " + fault->message;
            return fault;
        }
        glyph = inverse.glyph;
        return std::nullopt;
    }

    // Reads the glyphs of codes from..to into the view.
    std::optional<Error> load(int from, int to) {
        for (int code = from; code <= to; ++code) {
            if (holds(code)) {
                const auto k = static_cast<std::size_t>(code - header.first_code);
                if (std::optional<Error> fault = read_glyph(k, view.glyphs[k])) {
                    return fault;
                }
            }
        }
        return std::nullopt;
    }
    // Empties the view again.
    void unload(int from, int to) {
        for (int code = from; code <= to; ++code) {
            if (holds(code)) {
                Bytes().swap(view.glyphs[static_cast<std::size_t>(code - header.first_code)]);
            }
        }
    }
};

Font* font_of(std::uintptr_t handle) {
    return reinterpret_cast<Font*>(static_cast<std::uintptr_t>(handle));
}

Codepage codepage_of(int number) {
    return number == 1 ? Codepage::CP437 : Codepage::LATIN1;
}

std::optional<Error> refuse_drawing(const Font& font) {
    if (font.header.type != tarven::CUBIC_OUTLINE_NEW) {
        return std::nullopt;
    }
    return check_sheet_range(font.view, font.view.first_code, font.view.last_code);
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

// Opens the font in `bytes` (from tw_alloc), which the font takes over and
// frees when it closes, or at once when it does not open: its tables are
// read, its glyphs only when asked for. The reply's text: the
// header's fields as JSON.
EMSCRIPTEN_KEEPALIVE Reply* tw_open(std::uint8_t* bytes, std::uint32_t size) {
    auto font = std::make_unique<Font>();
    font->bytes.reset(bytes);
    font->size = size;
    font->source = MemorySource(bytes, size);
    Result<HeaderFields> header = read_header(font->source);
    if (!header.ok()) {
        return failure(header.error());
    }
    font->header = header.value();
    if (font->header.packed) {
        Result<PackedFont> packed = read_packed_font(font->source);
        if (!packed.ok()) {
            return failure(packed.error());
        }
        font->packed = std::move(packed.value());
        font->decoder = std::make_unique<Decoder>(font->packed->coding_table);
    } else {
        Result<OutlineFile> outline = read_outline_file(font->source);
        if (!outline.ok()) {
            return failure(outline.error());
        }
        font->outline = std::move(outline.value());
    }
    font->view = kit::font_of(font->header);
    font->view.glyphs.resize(font->glyph_count());
    const HeaderFields& h = font->header;
    const std::string fields =
        std::string("{\"kind\": \"") + (h.packed ? "packed" : "outline") + "\", \"font_type\": \"" +
        font_type_name(h.type) + "\", \"first_code\": " + std::to_string(h.first_code) +
        ", \"last_code\": " + std::to_string(h.last_code) +
        ", \"width\": " + std::to_string(h.width) + ", \"height\": " + std::to_string(h.height) +
        ", \"glyphs\": " + std::to_string(font->glyph_count()) +
        ", \"file_size\": " + std::to_string(font->size) + "}";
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
    Result<FontInfo> info = describe_font(font.source);
    if (!info.ok()) {
        return failure(info.error());
    }
    return answer(info_json(name, info.value()));
}

// The outline stream of the glyph of `code`.
EMSCRIPTEN_KEEPALIVE Reply* tw_glyph_bytes(std::uintptr_t handle, int code) {
    Font& font = *font_of(handle);
    if (!font.holds(code)) {
        return failure(Error{ErrorKind::BAD_GLYPH,
                             "code " + std::to_string(code) + " is not in the font, which holds " +
                                 std::to_string(font.header.first_code) + ".." +
                                 std::to_string(font.header.last_code)});
    }
    Bytes glyph;
    if (std::optional<Error> fault =
            font.read_glyph(static_cast<std::size_t>(code - font.header.first_code), glyph)) {
        return failure(*fault);
    }
    return answer(glyph);
}

// The pen calls that draw the glyph of `code`, as JSON numbers: 0 x y move
// to, 1 x y line to, 2 x1 y1 x2 y2 x3 y3 curve to, 3 close the contour, 4
// end it open; then, after a zero byte, what did not read cleanly.
EMSCRIPTEN_KEEPALIVE Reply* tw_glyph_pen(std::uintptr_t handle, int code) {
    Font& font = *font_of(handle);
    if (std::optional<Error> refused = refuse_drawing(font)) {
        return failure(*refused);
    }
    Reply* bytes = tw_glyph_bytes(handle, code);
    if (bytes == nullptr || bytes->kind != NONE) {
        return bytes;
    }
    const Bytes glyph(bytes->data, bytes->data + bytes->size);
    tw_free_reply(bytes);
    std::vector<std::int32_t> calls;
    std::string fault;
    if (font.header.type == tarven::LINEAR_OUTLINE) {
        const LinearGlyph drawn = read_linear_glyph(glyph);
        for (const Polyline& polyline : drawn.polylines) {
            for (std::size_t i = 0; i < polyline.size(); ++i) {
                calls.insert(calls.end(), {i == 0 ? 0 : 1, polyline[i].x, polyline[i].y});
            }
            calls.push_back(4);
        }
        fault = drawn.fault;
    } else {
        const CubicGlyph drawn = read_cubic_glyph(glyph);
        bool open = false;
        for (const DrawingStep& step : drawn.steps) {
            if (step.code == tarven::MOVE_TO) {
                if (open) {
                    calls.push_back(3);
                }
                calls.insert(calls.end(), {0, step.points[0].x, step.points[0].y});
                open = true;
                continue;
            }
            if (!open) {
                calls.insert(calls.end(), {0, 0, 0}); // the packer's current point
                open = true;
            }
            if (step.code == tarven::LINE_TO) {
                calls.insert(calls.end(), {1, step.points[0].x, step.points[0].y});
            } else {
                calls.insert(calls.end(), {2, step.points[0].x, step.points[0].y, step.points[1].x,
                                           step.points[1].y, step.points[2].x, step.points[2].y});
            }
        }
        if (open) {
            calls.push_back(3);
        }
        fault = drawn.fault;
    }
    return answer(json_number_list(calls) + std::string(1, '\0') + fault);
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
        if (std::optional<Error> fault = font.load(from, to)) {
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
    if (std::optional<Error> fault = font.load(from, to)) {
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
    if (std::optional<Error> refused = refuse_drawing(font)) {
        return failure(*refused);
    }
    const std::optional<std::u32string> characters = code_points_of(text);
    if (!characters) {
        return failure(Error{ErrorKind::BAD_GLYPH, "the text is not UTF-8"});
    }
    std::vector<TextLine> lines(1);
    int lowest = font.header.last_code + 1;
    int highest = font.header.first_code - 1;
    for (char32_t character : *characters) {
        if (character == U'\n') {
            lines.emplace_back();
            continue;
        }
        const std::optional<int> code = code_of(codepage_of(codepage), character);
        lines.back().push_back(code);
        if (code && font.holds(*code)) {
            lowest = std::min(lowest, *code);
            highest = std::max(highest, *code);
        }
    }
    // Only the codes in the text are read, each once.
    std::vector<bool> loaded(font.glyph_count());
    std::optional<Error> fault;
    for (const TextLine& line : lines) {
        for (const std::optional<int>& code : line) {
            if (code && font.holds(*code) && !fault) {
                const auto k = static_cast<std::size_t>(*code - font.header.first_code);
                if (!loaded[k]) {
                    loaded[k] = true;
                    fault = font.load(*code, *code);
                }
            }
        }
    }
    Result<Sheet> picture =
        fault ? Result<Sheet>(*fault)
              : render_text(font.view, lines,
                            spacing < 0 ? std::nullopt : std::optional<int>(spacing));
    if (lowest <= highest) {
        font.unload(lowest, highest);
    }
    if (!picture.ok()) {
        return failure(picture.error());
    }
    return answer(picture.value().svg + std::string(1, '\0') + lines_of(picture.value().warnings));
}

// The packed font that tarven makes of the outline font, byte for byte.
EMSCRIPTEN_KEEPALIVE Reply* tw_pack(std::uintptr_t handle) {
    Font& font = *font_of(handle);
    if (!font.outline) {
        return failure(Error{ErrorKind::BAD_MAGIC, "is a packed font: only an outline font packs"});
    }
    const GlyphReader read = [&font](std::size_t k, Bytes& glyph) {
        return read_outline_glyph(font.source, *font.outline, k, glyph);
    };
    MemorySink out;
    if (std::optional<Error> fault =
            pack_font(font.outline->header, font.outline->glyph_count(), read, out)) {
        return failure(*fault);
    }
    return answer(out.bytes());
}

// The outline font that the packed font holds, then the warnings that
// `tarven-kit unpack` gives; the reply's value is the outline font's size.
EMSCRIPTEN_KEEPALIVE Reply* tw_unpack(std::uintptr_t handle) {
    Font& font = *font_of(handle);
    if (!font.packed) {
        return failure(
            Error{ErrorKind::BAD_MAGIC, "is an outline font: only a packed font unpacks"});
    }
    MemorySink out;
    Result<UnpackReport> report = unpack_font(font.source, out);
    if (!report.ok()) {
        return failure(report.error());
    }
    Bytes& bytes = out.bytes();
    const auto outline_size = static_cast<std::uint32_t>(bytes.size());
    const std::string warnings = lines_of(warning_lines(report.value()));
    bytes.insert(bytes.end(), warnings.begin(), warnings.end());
    Reply* reply = answer(bytes);
    if (reply != nullptr) {
        reply->value = outline_size;
    }
    return reply;
}

// verify OUTLINE PACKED: JSON of the outcome.
EMSCRIPTEN_KEEPALIVE Reply* tw_verify(std::uintptr_t outline, std::uintptr_t packed) {
    const VerifyOutcome outcome = verify_pair(font_of(outline)->source, font_of(packed)->source);
    static const char* const CULPRITS[] = {"outline", "packed", "pair"};
    std::string warnings = "[";
    for (std::size_t i = 0; i < outcome.warnings.size(); ++i) {
        warnings += (i == 0 ? "" : ", ") + json_string(outcome.warnings[i]);
    }
    const VerifySummary& s = outcome.summary;
    std::string out = std::string("{\"ok\": ") + (outcome.ok ? "true" : "false");
    if (outcome.ok) {
        out += ", \"font_type\": \"" + std::string(font_type_name(s.type)) +
               "\", \"glyphs\": " + std::to_string(s.glyph_count) +
               ", \"packed_size\": " + std::to_string(s.packed_size) +
               ", \"coding_table_entries\": " + std::to_string(s.coding_table_entries) +
               ", \"checksum_low24\": " + std::to_string(s.checksum_low24);
    } else {
        out += ", \"culprit\": \"" + std::string(CULPRITS[static_cast<int>(outcome.culprit)]) +
               "\", \"kind\": " + std::to_string(static_cast<int>(outcome.error.kind)) +
               ", \"message\": " + json_string(outcome.error.message);
    }
    return answer(out + ", \"warnings\": " + warnings + "]}");
}

} // extern "C"
