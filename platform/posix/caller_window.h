#pragma once
// The size of the caller's window, as the caller's client tells it (telnet NAWS), for the
// pseudo-terminal of an external program. Unknown until told: programs then get 80 x 25.

// A new size from the client; a side of 0 is one the client doesn't know, which stays as it was.
void caller_window_set(unsigned columns, unsigned rows);
// The size to give a program now: the caller's where told, 80 x 25 for what is not.
void caller_window(unsigned short& columns, unsigned short& rows);
// Counts the sizes told, so that a program's terminal can follow a resize while it runs.
unsigned caller_window_changes();
