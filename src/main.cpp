/*
 * Hands the command line to tarven::run and exits with its result.
 */
#include "tarven.h"

int main(int argc, char** argv) {
    return tarven::run(argc, argv);
}
