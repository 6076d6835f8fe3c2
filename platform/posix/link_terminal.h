#pragma once
// The stdio link when its input is a terminal (a BBS that runs its doors on a pseudo-terminal):
// raw and 8-bit clean for the call, so that the caller's keys arrive one by one and unechoed and
// our bytes leave unchanged, and put back at every exit.

// Makes the terminal at fd raw; nothing when fd is no terminal.
void link_terminal_take(int fd);
// Raw again, after an external program on the link may have changed its modes.
void link_terminal_raw();
// Our changes put back (tty_modes.h); safe from a signal handler and when nothing was taken.
void link_terminal_restore();
