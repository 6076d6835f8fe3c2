#pragma once
// The PC BIOS keyboard (interrupt 16h) from the sysop's terminal.
#include <cstdint>

bool bios_key_waiting();  // function 01h
uint8_t bios_read_key();  // function 00h: the character code, 0 for function and cursor keys
