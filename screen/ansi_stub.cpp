#include "screen/ansi.h"

void ansi_put(uint8_t) {}
