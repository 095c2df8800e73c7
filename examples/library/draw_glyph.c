/* draw_glyph: one glyph of a tarven font as an SVG picture, through
 * libtarven's pen callbacks; a small example of the library from C.
 *
 *   draw_glyph FONT CODE > glyph.svg
 *
 * FONT is an outline font or a packed font; CODE a character code, as a
 * number or as one character. Prints the font's header to standard error. */
#include <libtarven.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int move_to(void* user, int x, int y) {
    (void)user;
    return printf(" M%d %d", x, y) < 0;
}

static int line_to(void* user, int x, int y) {
    (void)user;
    return printf(" L%d %d", x, y) < 0;
}

static int cubic_to(void* user, int x1, int y1, int x2, int y2, int x, int y) {
    (void)user;
    return printf(" C%d %d %d %d %d %d", x1, y1, x2, y2, x, y) < 0;
}

static int end_contour(void* user, int closed) {
    (void)user;
    return closed ? printf(" Z") < 0 : 0;
}

int main(int argc, char** argv) {
    static const char* const types[] = {"LINEAR_OUTLINE", "CUBIC_OUTLINE", "CUBIC_OUTLINE_NEW"};
    tarven_font* font = NULL;
    tarven_font_info info;
    tarven_error error;
    tarven_pen pen = {NULL, move_to, line_to, cubic_to, end_contour};
    int code;
    tarven_result result;

    if (argc != 3) {
        fprintf(stderr, "usage: draw_glyph FONT CODE\n");
        return 2;
    }
    code = strlen(argv[2]) == 1 ? (unsigned char)argv[2][0] : atoi(argv[2]);
    if (tarven_open_file(argv[1], NULL, &font, &error) != TARVEN_OK) {
        fprintf(stderr, "draw_glyph: %s\n", error.message);
        return 1;
    }
    tarven_get_info(font, &info, NULL);
    fprintf(stderr, "libtarven %s: %s font, %s, codes %d to %d, grid %d x %d\n", tarven_version(),
            info.packed ? "packed" : "outline", types[info.type], info.first_code,
            info.last_code, info.width, info.height);
    printf("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 %d %d\">\n<path d=\"",
           info.width, info.height);
    result = tarven_draw_glyph(font, code, &pen, &error);
    printf("\" fill=\"none\" stroke=\"black\" stroke-width=\"0.5\"/>\n</svg>\n");
    tarven_close(font);
    if (result != TARVEN_OK) {
        fprintf(stderr, "draw_glyph: %s (%s)\n", error.message, tarven_result_name(result));
        return 1;
    }
    return 0;
}
