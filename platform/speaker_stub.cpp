#include "platform/speaker.h"

uint8_t port_in(uint16_t) { return 0; }
void port_out(uint16_t, uint8_t) {}
