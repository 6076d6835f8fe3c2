#pragma once
// An external program of a remote call on a pseudo-terminal of its own, relayed to the caller's
// link (relay.h). The program gets what a terminal gives: line editing and echo, the caller's CR
// ending a line (ICRNL), its LF reaching the caller as CR LF (ONLCR), signals from the caller's
// Ctrl-C, the erase character the caller's terminal sends for Backspace (BS on ansi-bbs, DEL
// on vt), and the caller's window size where the client tells it (80 x 25 where not), kept up to
// date while it runs. Its bytes cross through the link's backend both ways, so that a telnet
// link decodes and escapes them as it does its own, and what it writes is drawn on the local
// screen as well; what the caller typed and it never read goes back with the caller's CR made an
// LF by the terminal.
#include <cstdint>

// Opens the pair and starts the relay on it; the terminal's end for the program, or -1 when no
// pseudo-terminal can be had.
int pty_relay_begin();
// A key the sysop typed (a spy's, or the console's in a remote call), as the local keyboard
// decodes it, for the program. Backspace, which the keyboard gives as 8 whatever the terminal
// sent, becomes the terminal's erase character, so that a line the program reads is edited as
// the caller's is; a function or cursor key (code 0) has no character for it and is dropped.
void pty_relay_add_key(uint8_t key);
