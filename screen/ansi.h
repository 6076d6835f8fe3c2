#pragma once
#include <cstdint>

// Draws one byte of the caller's stream on the local screen.
void ansi_put(uint8_t b);
