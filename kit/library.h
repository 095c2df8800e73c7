// The format library's names in the kit's own namespace: the commands and
// the importers are the library's callers, and name its types and routines
// as their own.
#pragma once

#include "codepage.h"
#include "font.h"

namespace kit {
using namespace tarven::core;
} // namespace kit
