#pragma once
// An external program of a remote call on a pseudo-terminal of its own, relayed to the caller's
// link. The program gets what a terminal gives: line editing and echo, the caller's CR ending a
// line (ICRNL), its LF reaching the caller as CR LF (ONLCR), signals from the caller's Ctrl-C,
// and a size of 80 x 25. Its bytes cross through the link's backend both ways, so that a telnet
// link decodes and escapes them as it does its own.
#include <poll.h>

#include "platform/posix/fossil_link.h"

// Opens the pair; the terminal's end for the program, or -1 when no pseudo-terminal can be had.
int pty_relay_begin(const LinkBackend& link);
// For each wait while the program runs: the descriptors to watch (at most three) and then what
// they reported.
int pty_relay_wait_fds(const LinkEnds& ends, pollfd* fds);
void pty_relay_wait_result(const LinkEnds& ends, const pollfd* fds, int count);
// Once the program has ended: what it wrote is taken to the caller.
void pty_relay_finish();
// Once nothing of the program runs any more: what the caller typed that it never read goes back
// to the link's input, in the order typed (the terminal has made the caller's CR an LF).
void pty_relay_give_back_input();
// The pair closed, whatever became of the program; nothing when it is closed already.
void pty_relay_close();
