/*
 * libtarven: tarven's outline fonts and packed fonts, read, drawn, packed,
 * unpacked and verified, for programs in C (C99 or later) and any language
 * that calls C.
 *
 * Every call that can fail returns a tarven_result and, where the caller
 * passes a tarven_error, fills it with the same result and one line of text;
 * no call prints, exits, aborts or changes what signals do. The library
 * keeps nothing of a call but in the handles the caller holds (docs/api.md
 * names the two things that are the process's).
 * A tarven_font, once open, never changes, so any number of threads may read
 * one font at once (information, glyphs, drawing, bytes, packing, unpacking,
 * verifying); a tarven_builder belongs to one thread at a time.
 *
 * Coordinates are grid positions as the font stores them: x from 0 to
 * width - 1, y from 0 to height - 1, y growing downward as the glyph sheets
 * of tarven-kit draw them.
 *
 * docs/api.md describes every call with its errors; docs/format.md the
 * format.
 */
#ifndef LIBTARVEN_H
#define LIBTARVEN_H

#include <stddef.h>
#include <stdint.h>

#if defined(TARVEN_BUILDING_LIBRARY) && (defined(__GNUC__) || defined(__clang__))
#define TARVEN_API __attribute__((visibility("default")))
#else
#define TARVEN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Version -------------------------------------------------------------- */

#define TARVEN_VERSION_MAJOR 1
#define TARVEN_VERSION_MINOR 0
#define TARVEN_VERSION_PATCH 0
#define TARVEN_VERSION_STRING "1.0.0"
/* major * 10000 + minor * 100 + patch */
#define TARVEN_VERSION_NUMBER                                                                      \
    (TARVEN_VERSION_MAJOR * 10000 + TARVEN_VERSION_MINOR * 100 + TARVEN_VERSION_PATCH)

/* The version of the library loaded, which may be newer than the header a
 * program was built with: "1.0.0", and 10000. */
TARVEN_API const char* tarven_version(void);
TARVEN_API unsigned tarven_version_number(void);

/* ---- Results and errors --------------------------------------------------- */

typedef enum tarven_result {
    TARVEN_OK = 0,
    TARVEN_ERROR_INVALID_ARGUMENT = 1,   /* a null pointer, a bad flag or font type */
    TARVEN_ERROR_NO_MEMORY = 2,          /* the allocator gave no memory */
    TARVEN_ERROR_BUFFER_TOO_SMALL = 3,   /* *size says how many bytes it takes */
    TARVEN_ERROR_CANNOT_READ = 4,        /* a file cannot be opened or read */
    TARVEN_ERROR_CANNOT_WRITE = 5,       /* a file cannot be created or written */
    TARVEN_ERROR_EXISTS = 6,             /* the output exists and is not to be replaced */
    TARVEN_ERROR_TRUNCATED = 7,          /* the font ends inside a field */
    TARVEN_ERROR_BAD_MAGIC = 8,          /* no font magic */
    TARVEN_ERROR_BAD_HEADER = 9,         /* grid or code range outside the format */
    TARVEN_ERROR_BAD_POINTER_TABLE = 10, /* entries decrease or point outside the file */
    TARVEN_ERROR_BAD_CODING_TABLE = 11,  /* the coding table is no code tree */
    TARVEN_ERROR_BAD_GLYPH = 12,         /* a glyph does not read, or the packer refuses it */
    TARVEN_ERROR_MISMATCH = 13,          /* verify: the packed font is not the outline font's */
    TARVEN_ERROR_WRONG_KIND = 14,        /* an outline font where a packed one is needed, or
                                            the other way round */
    TARVEN_ERROR_NO_SUCH_GLYPH = 15,     /* a code outside the font's code range */
    TARVEN_ERROR_NO_DRAWING = 16,        /* a CUBIC_OUTLINE_NEW glyph: scrambled bytes
                                            without a drawing grammar */
    TARVEN_ERROR_PEN_STOPPED = 17,       /* a pen callback returned non-zero */
    TARVEN_ERROR_BAD_DRAWING = 18,       /* pen calls the glyph's grammar cannot hold */
    TARVEN_ERROR_INTERNAL = 19,          /* a fault of the library itself */
    TARVEN_ERROR_STOPPED = 20,           /* a progress callback asked to stop */
    /* No result: it makes every int value one of the type, whatever a
       caller passes. */
    TARVEN_RESULT_MAX_ENUM = 0x7FFFFFFF
} tarven_result;

#define TARVEN_MESSAGE_SIZE 256

typedef struct tarven_error {
    tarven_result result;
    /* One line of UTF-8 without a newline, cut to fit; "" after success. */
    char message[TARVEN_MESSAGE_SIZE];
} tarven_error;

/* "TARVEN_ERROR_BAD_GLYPH" for TARVEN_ERROR_BAD_GLYPH; "unknown result" for a
 * value that is none of the above. Never null. */
TARVEN_API const char* tarven_result_name(tarven_result result);

/* ---- Memory --------------------------------------------------------------- */

/* Where a handle and what it holds, and the buffers the library hands out,
 * take their memory from. `allocate` returns a block aligned for any type,
 * or null; `release` takes a block `allocate` gave (never null). Both may be
 * called from any thread that uses a handle made with them. A null
 * tarven_allocator pointer means malloc and free. Working memory that lives
 * only during one call comes from the C++ runtime's heap. */
typedef struct tarven_allocator {
    void* (*allocate)(void* user, size_t size);
    void (*release)(void* user, void* block);
    void* user;
} tarven_allocator;

/* Bytes the library made: `size` bytes at `data`, from `allocator` (a copy
 * of the one the call was made with). */
typedef struct tarven_buffer {
    uint8_t* data;
    size_t size;
    tarven_allocator allocator;
} tarven_buffer;

/* Releases the bytes of `buffer` and sets it empty; an empty buffer, or
 * null, is left as it is. */
TARVEN_API void tarven_buffer_free(tarven_buffer* buffer);

/* ---- Fonts ---------------------------------------------------------------- */

typedef enum tarven_font_type {
    TARVEN_LINEAR_OUTLINE = 0,             /* polylines of one-byte coordinates */
    TARVEN_CUBIC_OUTLINE = 1,              /* drawing codes with cubic curves */
    TARVEN_CUBIC_OUTLINE_NEW = 2,          /* scrambled bytes of the newer format */
    TARVEN_FONT_TYPE_MAX_ENUM = 0x7FFFFFFF /* no type, as TARVEN_RESULT_MAX_ENUM */
} tarven_font_type;

/* The longest outline stream of a glyph, in bytes. */
#define TARVEN_GLYPH_MAX 16384

typedef struct tarven_font tarven_font;

typedef struct tarven_font_info {
    tarven_font_type type;
    int packed;                    /* 1: a packed font; 0: an outline font */
    uint32_t magic;                /* the header's first four bytes, little-endian */
    int first_code;                /* the code of glyph 0 */
    int last_code;                 /* last_code - first_code + 1 glyphs (none when less) */
    int width;                     /* grid positions in x, 1 to 256 */
    int height;                    /* grid positions in y, 1 to 256 */
    uint32_t glyph_count;          /* last_code - first_code + 1 */
    uint64_t file_size;            /* bytes of the font */
    uint32_t largest_glyph;        /* bytes of the largest glyph as stored in this font */
    uint32_t coding_table_entries; /* packed font: N, 2 to 256; outline font: 0 */
    /* Filled by tarven_get_font_info, not tarven_get_info. 1: the contours are
     * strokes, single lines to be drawn along, not filled (LINEAR_OUTLINE);
     * 0: filled outlines (CUBIC_OUTLINE, CUBIC_OUTLINE_NEW). */
    int strokes;
} tarven_font_info;

/* Opens a font, outline or packed (told by its magic), whose `size` bytes
 * stand at `data`: the bytes are not copied and must outlive the font.
 * Reads and checks the header, the pointer table and, for a packed font, the
 * coding table. Errors: INVALID_ARGUMENT, NO_MEMORY, TRUNCATED, BAD_MAGIC,
 * BAD_HEADER, BAD_POINTER_TABLE, BAD_CODING_TABLE, BAD_GLYPH (an outline
 * glyph of more than 16384 bytes). */
TARVEN_API tarven_result tarven_open_memory(const void* data, size_t size,
                                            const tarven_allocator* allocator, tarven_font** font,
                                            tarven_error* error);

/* Opens the font file `path` (UTF-8) as tarven_open_memory opens bytes. The
 * font holds its tables and no more; each glyph is read from the file when
 * it is asked for, so the file must stay as it is while the font is open.
 * "-" is standard input, read whole into memory: at most 24 MiB (25165824
 * bytes), CANNOT_READ beyond. `*font` is set to null first, whatever else
 * is wrong. Errors: those of tarven_open_memory, and CANNOT_READ. */
TARVEN_API tarven_result tarven_open_file(const char* path, const tarven_allocator* allocator,
                                          tarven_font** font, tarven_error* error);

/* Opens a font as tarven_open_memory does and takes the bytes over: from
 * the call on they are the font's, and `release(user, data)` is called
 * once, when the font closes, or before the call returns when it fails
 * (with any error, INVALID_ARGUMENT included, once data is not null).
 * `release` must not be null. The font must not be used from `release`.
 * Errors: those of tarven_open_memory. */
TARVEN_API tarven_result tarven_open_memory_owned(void* data, size_t size,
                                                  void (*release)(void* user, void* data),
                                                  void* user, const tarven_allocator* allocator,
                                                  tarven_font** font, tarven_error* error);

/* Where a font opened by tarven_open_reader reads its bytes: `read` puts
 * the `count` bytes at `offset` to `out` and returns 0, any other value
 * when it cannot (the call then ends with CANNOT_READ). It is called for
 * one font by one thread at a time, during tarven_open_reader and the
 * calls on the font, and only for bytes within the size given. `close`,
 * where not null, is called once: when the font closes, or before
 * tarven_open_reader returns when it fails. `user` is passed to both. */
typedef struct tarven_reader {
    int (*read)(void* user, uint64_t offset, void* out, size_t count);
    void (*close)(void* user);
    void* user;
} tarven_reader;

/* Opens the font of `size` bytes that `reader` reads, as tarven_open_file
 * opens a file: the font holds its tables and reads each glyph when it is
 * asked for, so the bytes must stay as they are while the font is open.
 * The reader is copied. `*font` is set to null first. Errors: those of
 * tarven_open_memory (INVALID_ARGUMENT also for a null reader or read),
 * and CANNOT_READ. */
TARVEN_API tarven_result tarven_open_reader(const tarven_reader* reader, uint64_t size,
                                            const tarven_allocator* allocator, tarven_font** font,
                                            tarven_error* error);

/* Closes a font and releases all it holds; null is left alone. */
TARVEN_API void tarven_close(tarven_font* font);

/* The header and sizes of an open font: the fields of the 1.0 layout, up to
 * coding_table_entries, so that programs built before stay as they were.
 * Errors: INVALID_ARGUMENT. */
TARVEN_API tarven_result tarven_get_info(const tarven_font* font, tarven_font_info* info,
                                         tarven_error* error);

/* Every field of tarven_font_info that `size` bytes hold: pass
 * sizeof(tarven_font_info). Errors: INVALID_ARGUMENT (also for a size below
 * the 1.0 layout's). */
TARVEN_API tarven_result tarven_get_font_info(const tarven_font* font, tarven_font_info* info,
                                              size_t size, tarven_error* error);

/* ---- Glyphs --------------------------------------------------------------- */

/* Takes a glyph's contours: move_to starts one, line_to and cubic_to go on
 * from the point before, end_contour ends it. A filled outline's contour
 * that comes back to its start ends with closed = 1, its start not drawn
 * again: the close draws the line back to it. A stroke (LINEAR_OUTLINE)
 * ends with closed = 0 and all its points, even where it comes back to its
 * start (TARVEN_DRAW_CLOSE_STROKES closes those as filled outlines are).
 * Each callback returns 0 to go on; any other value ends the drawing with
 * TARVEN_ERROR_PEN_STOPPED, and tarven_draw_glyph_flags hands the value
 * back. A callback written in C++ that throws stops the drawing the same
 * way (PEN_STOPPED, the message naming the exception). `user` is passed to
 * each. */
typedef struct tarven_pen {
    void* user;
    int (*move_to)(void* user, int x, int y);
    int (*line_to)(void* user, int x, int y);
    int (*cubic_to)(void* user, int x1, int y1, int x2, int y2, int x, int y);
    int (*end_contour)(void* user, int closed);
} tarven_pen;

/* Draws the glyph of character code `code` through `pen`. LINEAR_OUTLINE:
 * each polyline is a stroke of lines, ended open (one point: a move_to and
 * its end).
 * CUBIC_OUTLINE: each MOVE_TO starts a contour of lines and curves (a line
 * or curve before the first starts one at (0, 0), as the packer takes it).
 * A packed font's glyph is decoded and its transform undone first. A glyph
 * that does not read is not drawn at all. Errors: INVALID_ARGUMENT,
 * NO_SUCH_GLYPH, NO_DRAWING (a CUBIC_OUTLINE_NEW font), BAD_GLYPH,
 * PEN_STOPPED, CANNOT_READ (a font opened from a file). */
TARVEN_API tarven_result tarven_draw_glyph(const tarven_font* font, int code, const tarven_pen* pen,
                                           tarven_error* error);

/* For tarven_draw_glyph_flags: a stroke that comes back to its start ends
 * with closed = 1 and without its start drawn again, as a filled outline's
 * contour. */
#define TARVEN_DRAW_CLOSE_STROKES 1

/* tarven_draw_glyph with `flags` (0 or TARVEN_DRAW_CLOSE_STROKES); where
 * `pen_value` is given, it is set to the non-zero value that a callback
 * returned to stop the drawing, 0 otherwise. Errors: those of
 * tarven_draw_glyph; INVALID_ARGUMENT for an unknown flag. */
TARVEN_API tarven_result tarven_draw_glyph_flags(const tarven_font* font, int code,
                                                 const tarven_pen* pen, int flags, int* pen_value,
                                                 tarven_error* error);

typedef enum tarven_glyph_form {
    /* The outline stream, as an outline font stores it; of a packed font,
     * the stream its packed glyph gives back. At most TARVEN_GLYPH_MAX. */
    TARVEN_GLYPH_RAW = 0,
    /* The packed-stream form: the bytes that get codes. At most
     * TARVEN_GLYPH_MAX. */
    TARVEN_GLYPH_FORM = 1,
    /* The packed glyph's bytes, packed fonts only. */
    TARVEN_GLYPH_PACKED = 2,
    TARVEN_GLYPH_FORM_MAX_ENUM = 0x7FFFFFFF /* no form, as TARVEN_RESULT_MAX_ENUM */
} tarven_glyph_form;

/* Copies the bytes of glyph `code` in `form` to `buffer`, which has room for
 * `capacity` bytes, and sets `*size` to their number. Where they do not fit
 * (a null buffer with capacity 0 asks for the size), BUFFER_TOO_SMALL with
 * `*size` set and nothing copied. Errors: INVALID_ARGUMENT, NO_SUCH_GLYPH,
 * BUFFER_TOO_SMALL, WRONG_KIND (TARVEN_GLYPH_PACKED of an outline font),
 * BAD_GLYPH (a packed glyph that does not decode, or an outline glyph that
 * the packer refuses to transform), CANNOT_READ. */
TARVEN_API tarven_result tarven_get_glyph_bytes(const tarven_font* font, int code,
                                                tarven_glyph_form form, void* buffer,
                                                size_t capacity, size_t* size, tarven_error* error);

/* ---- Metrics and characters ----------------------------------------------- */

/* Where a glyph's ink lies on the grid and how far text set with it
 * advances, as tarven-kit sets text and exports fonts. */
typedef struct tarven_glyph_metrics {
    int inked; /* 1 where the glyph draws anything; the box is all 0 where not */
    /* The ink's box in grid units, y growing downward, curves' extremes
     * included: every point drawn lies within. */
    double left;
    double top;
    double right;
    double bottom;
    /* `render --text --spacing S`: the ink starts at the pen and the pen
     * moves on by right - left + S; without ink by width / 2. */
    double text_advance;
    /* `export --spacing S`: the glyph is shifted by export_shift grid
     * units (-floor(left)), and advances ceil(right) - floor(left) + S;
     * without ink width / 2 and no shift. */
    int export_shift;
    double export_advance;
} tarven_glyph_metrics;

/* The metrics of glyph `code` with `spacing` grid units (0 to 256) between
 * one glyph's ink and the next. Errors: INVALID_ARGUMENT, NO_SUCH_GLYPH,
 * NO_DRAWING, BAD_GLYPH, CANNOT_READ, NO_MEMORY. */
TARVEN_API tarven_result tarven_get_glyph_metrics(const tarven_font* font, int code, int spacing,
                                                  tarven_glyph_metrics* metrics,
                                                  tarven_error* error);

/* tarven-kit's code pages: what a font's codes stand for. */
typedef enum tarven_codepage {
    TARVEN_CODEPAGE_LATIN1 = 0, /* code C is U+C (Latin-1 for 0 to 255), for 0 to 32767 */
    TARVEN_CODEPAGE_CP437 = 1,  /* the PC's code page, 0 to 255, its pictures for 1 to 31 and 127 */
    TARVEN_CODEPAGE_NONE = 2,   /* private use: C >= 0 is U+F0000 + C, C < 0 U+108000 + C */
    TARVEN_CODEPAGE_MAX_ENUM = 0x7FFFFFFF /* no code page, as TARVEN_RESULT_MAX_ENUM */
} tarven_codepage;

/* The Unicode code point that `code` stands for in `codepage`. Errors:
 * INVALID_ARGUMENT, NO_SUCH_GLYPH (the code page has no character for the
 * code). */
TARVEN_API tarven_result tarven_code_to_unicode(tarven_codepage codepage, int code,
                                                uint32_t* code_point, tarven_error* error);

/* The code that stands for `code_point` in `codepage`. Errors:
 * INVALID_ARGUMENT, NO_SUCH_GLYPH (no code stands for it). */
TARVEN_API tarven_result tarven_unicode_to_code(tarven_codepage codepage, uint32_t code_point,
                                                int* code, tarven_error* error);

/* ---- Packing, unpacking, verifying ---------------------------------------- */

/* For the calls that write a file: replace a file that stands under the
 * name. Without it such a file is kept and the call ends with EXISTS. */
#define TARVEN_REPLACE 1

/* The packed font of the outline font `outline`, byte for byte what the
 * program tarven writes, with its checks, into a new buffer from the font's
 * allocator. Errors: INVALID_ARGUMENT, NO_MEMORY, WRONG_KIND (a packed
 * font), BAD_GLYPH (a glyph the packer refuses, with its message: "glyph 3
 * (code 68): Coordinates out of bounds"), CANNOT_READ. */
TARVEN_API tarven_result tarven_pack(const tarven_font* outline, tarven_buffer* packed,
                                     tarven_error* error);

/* The same into the file `path`, which takes its name only once complete;
 * `flags` 0 or TARVEN_REPLACE. Errors: those of tarven_pack, EXISTS and
 * CANNOT_WRITE (nothing is left behind). */
TARVEN_API tarven_result tarven_pack_to_file(const tarven_font* outline, const char* path,
                                             int flags, tarven_error* error);

/* The outline font that the packed font `packed` holds, in canonical form
 * (header, pointer table, the glyphs back to back). `*warnings`, where
 * given, counts the glyphs whose original the packed form cannot tell
 * exactly. Errors: INVALID_ARGUMENT, NO_MEMORY, WRONG_KIND, BAD_GLYPH,
 * CANNOT_READ. */
TARVEN_API tarven_result tarven_unpack(const tarven_font* packed, tarven_buffer* outline,
                                       uint32_t* warnings, tarven_error* error);

/* The same into the file `path`, as tarven_pack_to_file writes. */
TARVEN_API tarven_result tarven_unpack_to_file(const tarven_font* packed, const char* path,
                                               int flags, uint32_t* warnings, tarven_error* error);

/* Where the calls below write: `write` takes the next `count` bytes
 * (count > 0) and returns 0, any other value when it cannot take them (the
 * call then ends with CANNOT_WRITE, and what was written is no font).
 * `user` is passed to it. */
typedef struct tarven_writer {
    int (*write)(void* user, const void* bytes, size_t count);
    void* user;
} tarven_writer;

/* The packed font of tarven_pack through `writer`, from its first byte to
 * its last. The packed font's pointer table is known only at its end: the
 * bytes are gathered in memory first, and written only when all of them
 * are made, so a font the packer refuses writes nothing. Errors: those of
 * tarven_pack, and CANNOT_WRITE. */
TARVEN_API tarven_result tarven_pack_to_writer(const tarven_font* outline,
                                               const tarven_writer* writer, tarven_error* error);

/* The outline font of tarven_unpack through `writer`, in pieces as they are
 * made: the glyphs are decoded twice (once to learn the pointer table that
 * comes first), and the font is never held whole. Errors: those of
 * tarven_unpack, and CANNOT_WRITE. */
TARVEN_API tarven_result tarven_unpack_to_writer(const tarven_font* packed,
                                                 const tarven_writer* writer, uint32_t* warnings,
                                                 tarven_error* error);

/* TARVEN_OK when `packed` holds exactly what `outline` holds and is byte for
 * byte what the packer makes of it. Errors: INVALID_ARGUMENT, WRONG_KIND,
 * MISMATCH (naming the glyph and byte), BAD_GLYPH and the errors of opening
 * (laid to the one font), CANNOT_READ. */
TARVEN_API tarven_result tarven_verify(const tarven_font* outline, const tarven_font* packed,
                                       tarven_error* error);

/* Told how far a long call has come: `callback` gets `done` of `total`
 * steps, `total` the same for the whole call and `done` rising to it (the
 * last call has done == total). It returns 0 to go on, any other value to
 * stop: the call then ends with TARVEN_ERROR_STOPPED and gives nothing.
 * It is called on the calling thread; `user` is passed to it. */
typedef struct tarven_progress {
    int (*callback)(void* user, uint64_t done, uint64_t total);
    void* user;
} tarven_progress;

/* tarven_pack, telling `progress` (NULL, or a NULL callback: as
 * tarven_pack) of each glyph of its two passes: total is twice the glyph
 * count. Errors: those of tarven_pack, and STOPPED. */
TARVEN_API tarven_result tarven_pack_with_progress(const tarven_font* outline,
                                                   tarven_buffer* packed,
                                                   const tarven_progress* progress,
                                                   tarven_error* error);

/* tarven_unpack, telling `progress` of each glyph. Errors: those of
 * tarven_unpack, and STOPPED (`*warnings` then 0). */
TARVEN_API tarven_result tarven_unpack_with_progress(const tarven_font* packed,
                                                     tarven_buffer* outline, uint32_t* warnings,
                                                     const tarven_progress* progress,
                                                     tarven_error* error);

/* tarven_verify, telling `progress` of each glyph of its two passes (the
 * outline font's, the packed font's). Errors: those of tarven_verify, and
 * STOPPED. */
TARVEN_API tarven_result tarven_verify_with_progress(const tarven_font* outline,
                                                     const tarven_font* packed,
                                                     const tarven_progress* progress,
                                                     tarven_error* error);

/* ---- Building an outline font --------------------------------------------- */

typedef struct tarven_builder tarven_builder;

/* A new outline font of `type` for the codes `first_code` to `last_code`
 * (last_code - first_code + 2 from 1 to 32767) on a width x height grid (1
 * to 256 each), every glyph empty. Errors: INVALID_ARGUMENT, NO_MEMORY,
 * BAD_HEADER. */
TARVEN_API tarven_result tarven_builder_new(tarven_font_type type, int first_code, int last_code,
                                            int width, int height,
                                            const tarven_allocator* allocator,
                                            tarven_builder** builder, tarven_error* error);

TARVEN_API void tarven_builder_free(tarven_builder* builder);

/* Starts drawing the glyph of `code` afresh; the pen calls that follow draw
 * it, and tarven_builder_end_glyph writes it. Errors: INVALID_ARGUMENT,
 * NO_SUCH_GLYPH, BAD_DRAWING (the glyph before is not ended). */
TARVEN_API tarven_result tarven_builder_begin_glyph(tarven_builder* builder, int code,
                                                    tarven_error* error);

/* Pen calls into the glyph begun. Errors: INVALID_ARGUMENT, BAD_DRAWING: no
 * glyph begun, a point off the grid, a line before any move, a curve in a
 * LINEAR_OUTLINE font, any call in a CUBIC_OUTLINE_NEW font; the first such
 * error stays and ends the glyph's drawing. A closed contour that does not
 * end at its start gets a line back to it. */
TARVEN_API tarven_result tarven_builder_move_to(tarven_builder* builder, int x, int y,
                                                tarven_error* error);
TARVEN_API tarven_result tarven_builder_line_to(tarven_builder* builder, int x, int y,
                                                tarven_error* error);
TARVEN_API tarven_result tarven_builder_cubic_to(tarven_builder* builder, int x1, int y1, int x2,
                                                 int y2, int x, int y, tarven_error* error);
TARVEN_API tarven_result tarven_builder_end_contour(tarven_builder* builder, int closed,
                                                    tarven_error* error);

/* A pen whose calls go to the builder's glyph begun, for tarven_draw_glyph
 * or any code that draws through a tarven_pen; a call that fails returns
 * non-zero, and the builder keeps its error for tarven_builder_end_glyph. */
TARVEN_API tarven_pen tarven_builder_pen(tarven_builder* builder);

/* Writes the glyph begun as the font type's outline stream. Errors:
 * INVALID_ARGUMENT, NO_MEMORY, BAD_DRAWING (the first error of its pen
 * calls; the glyph keeps what it held before), BAD_GLYPH (more than 16384
 * bytes). */
TARVEN_API tarven_result tarven_builder_end_glyph(tarven_builder* builder, tarven_error* error);

/* Sets the glyph of `code` to `size` bytes of outline stream as they are,
 * for any font type (the way to build CUBIC_OUTLINE_NEW glyphs). Errors:
 * INVALID_ARGUMENT, NO_MEMORY, NO_SUCH_GLYPH, BAD_GLYPH (more than 16384
 * bytes). */
TARVEN_API tarven_result tarven_builder_set_glyph_bytes(tarven_builder* builder, int code,
                                                        const void* bytes, size_t size,
                                                        tarven_error* error);

/* The outline font built so far: header, pointer table, the glyphs back to
 * back; the builder stays as it is. Errors: INVALID_ARGUMENT, NO_MEMORY. */
TARVEN_API tarven_result tarven_builder_write(const tarven_builder* builder, tarven_buffer* outline,
                                              tarven_error* error);

#ifdef __cplusplus
}
#endif

#endif /* LIBTARVEN_H */
