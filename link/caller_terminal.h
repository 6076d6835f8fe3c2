#pragma once
// The caller's terminal when ZOLT_CALLER_TERMINAL is vt: an ordinary terminal program of today
// rather than the ANSI BBS terminal that the link's bytes were meant for. Used in a remote call
// only; with ansi-bbs none of this runs and every byte passes as it is.
#include <cstdint>

bool caller_terminal_is_vt();

// The caller's keys as the line editor and the waits know them: DEL is a Backspace, and cursor
// and function keys (ESC "[" ... final, ESC "O" x) are dropped whole. An ESC is taken alone
// when nothing follows it within a short blocking wait. May end the program like check_carrier.
bool vt_key_ready();
uint8_t vt_read_key();  // only after vt_key_ready said true

// What the caller's terminal needs right after the byte b went to it, or nullptr: its screen
// clear leaves the cursor where it was (and FF only moves a line), so every clear is followed
// by a cursor home, as ANSI.SYS did by itself.
const char* vt_after_sent(uint8_t b);
