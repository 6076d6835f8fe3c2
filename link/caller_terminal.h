#pragma once
// The caller's terminal as ZOLT_CALLER_TERMINAL and ZOLT_CALLER_CHARSET have it (auto settled by
// terminal_choice.h): ansi-bbs, the ANSI BBS terminal that the link's bytes
// were meant for, takes every byte as it is; vt, an ordinary terminal program of today, and a
// UTF-8 character set need the caller's keys and what the caller is sent put into their terms.
// Used in a remote call only.
#include <cstddef>
#include <cstdint>

bool caller_terminal_is_vt();

// The caller's keys need decoding (vt or UTF-8) on their way to the line editor and the waits.
bool caller_keys_decoded();
// The caller's keys as the line editor and the waits know them: on a vt, DEL is a Backspace,
// and cursor and function keys (ESC "[" ... final, ESC "O" x) are dropped whole; an ESC is taken
// alone when nothing follows it within a short blocking wait. In UTF-8, a character comes as its
// PC code, or not at all where the PC has none. May end the program like check_carrier.
bool terminal_key_ready();
uint8_t terminal_read_key();  // only after terminal_key_ready said true

// What the caller is sent needs changing (vt or UTF-8) on its way to the line.
bool caller_output_changed();
// What the caller's terminal is sent for a run of bytes, into out (room: at least 64): in UTF-8
// every byte that sent_as_glyph names becomes its glyph; on a vt, every screen clear ("\x1b[2J",
// and FF, which only moves a line there) is followed by a cursor home, as ANSI.SYS homed by
// itself. used: how many of the bytes the result stands for, all of them unless out filled up.
size_t terminal_output(const uint8_t* bytes, size_t size, size_t& used, uint8_t* out, size_t room);
