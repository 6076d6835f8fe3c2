#include "link/caller_link.h"

#include "platform/keyboard.h"
#include "screen/ansi.h"

bool key_ready() { return bios_key_waiting(); }
uint8_t read_key() { return bios_read_key(); }
void send_char(uint8_t b) { ansi_put(b); }
void check_carrier() {}
