#include "platform/fossil.h"

// Stand-in until the link backends exist: every byte is dropped and the carrier is always up.
uint16_t fossil_status(uint8_t) { return fossil_thre | fossil_tsre | fossil_al_always | fossil_dcd; }
void fossil_transmit(uint8_t, uint8_t) {}
uint8_t fossil_receive(uint8_t) { return 0; }
void fossil_flush(bool) {}
