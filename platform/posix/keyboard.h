#pragma once
// The local keyboard on the sysop's terminal, seen from the waits.
#include <cstddef>
#include <cstdint>

// The keyboard as a source of the waits, once the sysop's terminal is open; the terminal is
// watched while it is there.
void keyboard_start();
// For a wait of its own (zolt-spy's): the terminal to watch (-1 when there is no local keyboard),
// and what the poll reported on it.
int keyboard_wait_fd();
void keyboard_wait_result(short revents);
// Keys typed at a spy (zolt-spy), already decoded there as this keyboard decodes them, join the
// local keyboard's: the shell can't tell them apart. Room is how many codes may be pushed now.
size_t keyboard_room();
void keyboard_push(const uint8_t* codes, size_t count);
