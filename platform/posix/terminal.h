#pragma once
// The sysop's terminal, shared by the console display and the local keyboard.

// Opens the terminal at path and puts it in raw mode (no echo, no signals, byte at a time);
// false with errno saying why not.
bool terminal_open(const char* path);
bool terminal_is_open();
// False when path is the controlling terminal and this process is not in its foreground group:
// a program started in the background must not take the terminal from the shell.
bool terminal_may_take(const char* path);
int terminal_fd();
// Puts back the modes that open changed, as they were found; safe to call more than once and from
// a signal handler.
void terminal_restore();
// Raw mode again after terminal_restore (an external program has given the terminal back).
void terminal_raw();
