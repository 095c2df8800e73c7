// Outline and packed font reading, being written.
#include "font.h"
