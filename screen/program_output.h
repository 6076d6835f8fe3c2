#pragma once
// An external program's output on the local screen: the platform relays it to the caller and
// hands it here, to be drawn as the caller's own output is.
#include <cstddef>
#include <cstdint>

// Drawn through the interpreter as the caller was sent it, except that it never stops at the
// More pause: the program waits for no key of ours, and the pause would hold its relay.
void draw_program_output(const uint8_t* bytes, size_t size);
// The program has ended: a sequence it left unfinished is dropped, so that what the shell sends
// next is read from the start.
void end_program_output();
