/* libtarven from C99: a font built through the builder's pen calls, packed,
 * opened again and drawn, every result checked. Exit status 0 when all is
 * as it should be. */
#include "libtarven.h"

#include <stdio.h>
#include <string.h>

static int failures = 0;

/* Records a failure and returns, so one run reports all the checks that fail. `error` may be NULL,
   in which case only `what` is printed. Its message is read only on failure. */
static void check(int condition, const char* what, const tarven_error* error) {
    if (!condition) {
        fprintf(stderr, "c99_test: %s%s%s\n", what, error ? ": " : "", error ? error->message : "");
        ++failures;
    }
}

/* Filled in by the callbacks below through `user`. `ends` counts contours while `closed` sums
   their flags, so an open contour would raise only the first. */
struct tally {
    int moves, lines, curves, ends, closed;
};

static int on_move(void* user, int x, int y) {
    (void)x;
    (void)y;
    ++((struct tally*)user)->moves;
    return 0;
}

static int on_line(void* user, int x, int y) {
    (void)x;
    (void)y;
    ++((struct tally*)user)->lines;
    return 0;
}

static int on_curve(void* user, int x1, int y1, int x2, int y2, int x, int y) {
    (void)x1;
    (void)y1;
    (void)x2;
    (void)y2;
    (void)x;
    (void)y;
    ++((struct tally*)user)->curves;
    return 0;
}

static int on_end(void* user, int closed) {
    struct tally* tally = (struct tally*)user;
    ++tally->ends;
    tally->closed += closed;
    return 0;
}

int main(void) {
    tarven_error error;
    tarven_builder* builder = NULL;
    /* Both buffers start zeroed, so the later opens and frees have defined values to read even if
       the call meant to fill one fails without touching it. */
    tarven_buffer outline = {0};
    tarven_buffer packed = {0};
    tarven_font* outline_font = NULL;
    tarven_font* packed_font = NULL;
    tarven_font_info info;
    struct tally tally = {0, 0, 0, 0, 0};
    tarven_pen pen;

    check(strcmp(tarven_version(), TARVEN_VERSION_STRING) == 0, "version", NULL);
    /* The codes run from 65 to 66. Only 66 is drawn below, yet the packed font must still report
       two glyphs. */
    check(tarven_builder_new(TARVEN_CUBIC_OUTLINE, 65, 66, 100, 100, NULL, &builder, &error) ==
              TARVEN_OK,
          "builder", &error);
    check(tarven_builder_begin_glyph(builder, 66, &error) == TARVEN_OK, "begin", &error);
    /* The contour runs from (10,10) to (90,10), then curves to (10,90), leaving the edge back to
       (10,10) to the close. These results are not tested here; the tally after the draw counts the
       segments. */
    tarven_builder_move_to(builder, 10, 10, &error);
    tarven_builder_line_to(builder, 90, 10, &error);
    tarven_builder_cubic_to(builder, 90, 50, 50, 90, 10, 90, &error);
    tarven_builder_end_contour(builder, 1, &error);
    check(tarven_builder_end_glyph(builder, &error) == TARVEN_OK, "end glyph", &error);
    check(tarven_builder_write(builder, &outline, &error) == TARVEN_OK, "write", &error);
    tarven_builder_free(builder);

    check(tarven_open_memory(outline.data, outline.size, NULL, &outline_font, &error) == TARVEN_OK,
          "open outline", &error);
    check(tarven_pack(outline_font, &packed, &error) == TARVEN_OK, "pack", &error);
    check(tarven_open_memory(packed.data, packed.size, NULL, &packed_font, &error) == TARVEN_OK,
          "open packed", &error);
    /* `&&` keeps `info` from being read unless the call succeeded. */
    check(tarven_get_info(packed_font, &info, &error) == TARVEN_OK && info.packed == 1 &&
              info.glyph_count == 2 && info.width == 100,
          "info", &error);
    check(tarven_verify(outline_font, packed_font, &error) == TARVEN_OK, "verify", &error);

    pen.user = &tally;
    pen.move_to = on_move;
    pen.line_to = on_line;
    pen.cubic_to = on_curve;
    pen.end_contour = on_end;
    check(tarven_draw_glyph(packed_font, 66, &pen, &error) == TARVEN_OK, "draw", &error);
    /* The line back to the start is the close's. */
    check(tally.moves == 1 && tally.lines == 1 && tally.curves == 1 && tally.ends == 1 &&
              tally.closed == 1,
          "the drawing", NULL);
    /* Set to a value the check rejects, so the 0 has to come from the call itself and not from
       what `info` held before. */
    info.strokes = -1;
    check(tarven_get_font_info(packed_font, &info, sizeof info, &error) == TARVEN_OK &&
              info.strokes == 0,
          "a cubic font's contours are filled outlines", &error);
    /* The call must fail, and `&&` runs it before `error` is examined. The tally was compared
       earlier, so this draw cannot disturb it. */
    check(tarven_draw_glyph(packed_font, 67, &pen, &error) == TARVEN_ERROR_NO_SUCH_GLYPH &&
              error.result == TARVEN_ERROR_NO_SUCH_GLYPH && error.message[0] != '\0',
          "a code outside", NULL);

    /* Fonts are closed before the buffers they were opened from are freed, so the order holds even
       if a font still points into its buffer. */
    tarven_close(packed_font);
    tarven_close(outline_font);
    tarven_buffer_free(&packed);
    tarven_buffer_free(&outline);
    if (failures == 0) {
        printf("c99_test: %s, all well\n", tarven_version());
    }
    /* Reduced to 0 or 1 because a raw count can be truncated by the system: 256 failures could
       read as 0. */
    return failures == 0 ? 0 : 1;
}
