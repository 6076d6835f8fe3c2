#pragma once
// A terminal's modes as this program changes them: made raw in some fields and put back in just
// those. Whatever else another process changes on the terminal meanwhile (its speed, a flag or a
// control character we never touched) stays as that process left it, and every field we did
// change gets the value it had when we took the terminal, whoever changed it since; so a
// terminal that was cooked when we took it is never left raw.
#include <termios.h>

struct TtyModes {
  int fd = -1;
  termios saved{};  // as found
  termios ours{};   // as we want it while we hold it
};

// Reads fd's modes and applies make_raw's change of them (when: TCSANOW or TCSAFLUSH); false
// when fd is no terminal. SIGTTOU is held off, so that a process outside the terminal's
// foreground group is not stopped for it.
bool tty_take(TtyModes& modes, int fd, void (*make_raw)(termios&), int when);
// Our fields as we want them again, on top of whatever the terminal has now.
void tty_apply(const TtyModes& modes, int when);
// Our fields as they were found, on top of whatever the terminal has now. Async-signal-safe.
void tty_put_back(const TtyModes& modes);
