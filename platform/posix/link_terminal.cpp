#include "platform/posix/link_terminal.h"

#include "platform/posix/tty_modes.h"

namespace {

TtyModes modes;

// No echo, no canonical mode, no signals, no output processing, no flow control, 8 data bits.
void make_raw(termios& raw) {
  cfmakeraw(&raw);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXOFF | IXANY);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
}

}  // namespace

// TCSANOW: what the caller typed before the door started is theirs and stays queued.
void link_terminal_take(int fd) { tty_take(modes, fd, make_raw, TCSANOW); }

void link_terminal_raw() { tty_apply(modes, TCSANOW); }

void link_terminal_restore() { tty_put_back(modes); }
