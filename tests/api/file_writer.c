/* One call of libtarven that writes a file, for the crash-state check:
 * file_writer pack|unpack IN OUT packs or unpacks IN into OUT, replacing
 * what stands there. Status 0 when written, 1 otherwise. */
#include "libtarven.h"

#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
    tarven_font* font = NULL;
    tarven_error error;
    tarven_result result;
    if (argc != 4 || (strcmp(argv[1], "pack") != 0 && strcmp(argv[1], "unpack") != 0)) {
        fprintf(stderr, "usage: file_writer pack|unpack IN OUT\n");
        return 2;
    }
    result = tarven_open_file(argv[2], NULL, &font, &error);
    if (result == TARVEN_OK) {
        result = strcmp(argv[1], "pack") == 0
                     ? tarven_pack_to_file(font, argv[3], TARVEN_REPLACE, &error)
                     : tarven_unpack_to_file(font, argv[3], TARVEN_REPLACE, NULL, &error);
    }
    tarven_close(font);
    if (result != TARVEN_OK) {
        fprintf(stderr, "file_writer: %s\n", error.message);
        return 1;
    }
    return 0;
}
