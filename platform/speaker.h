#pragma once
// The PC speaker and timer channel 2 (ports 42h, 43h, 61h) as a small model.
#include <cstdint>

uint8_t port_in(uint16_t port);
void port_out(uint16_t port, uint8_t value);
