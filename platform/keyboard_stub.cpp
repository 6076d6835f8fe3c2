/*
 * Acts as a keyboard nobody touches: reads return 0 without waiting.
 */
#include "platform/keyboard.h"

bool bios_key_waiting() { return false; }
uint8_t bios_read_key() { return 0; }
