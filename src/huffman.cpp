// HUFFMAN: code tree, code records and bit writer. (Being written.)
#include "tarven.h"
