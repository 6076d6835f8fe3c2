#pragma once
// The local keyboard on the sysop's terminal, seen from the waits.

// For a blocking wait: the terminal to watch (-1 when there is no local keyboard), and what the
// poll reported on it.
int keyboard_wait_fd();
void keyboard_wait_result(short revents);
