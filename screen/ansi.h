#pragma once
// The ANSI and AVATAR interpreter that draws the caller's stream on the local screen.
#include <cstddef>
#include <cstdint>

// Draws one byte of the caller's stream on the local screen.
void ansi_put(uint8_t b);
// The same for a run of bytes, exactly as ansi_put of each in turn.
void ansi_put_run(const uint8_t* bytes, size_t size);
// The stream of another writer has ended: a sequence it left unfinished is dropped, and the
// interpreter is back in Ground with no ESC pending.
void ansi_end_sequence();
