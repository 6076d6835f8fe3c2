#pragma once
#include <cstdint>

// The local keyboard first, then the caller; may end the program when the carrier is gone.
bool key_ready();
// Only after key_ready said true.
uint8_t read_key();
// To the caller in a remote call, then always to the local screen.
void send_char(uint8_t b);
// Returns only while the carrier is present; otherwise the immediate exit with code 200.
void check_carrier();
