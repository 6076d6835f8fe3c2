#include "platform/posix/terminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/keyboard.h"
#include "platform/posix/tty_modes.h"

namespace {
int tty_fd = -1;
TtyModes modes;

void make_raw(termios& raw) {
  cfmakeraw(&raw);
  raw.c_oflag |= OPOST | ONLCR;  // the console writes its own bytes; keep newline handling sane
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
}
}  // namespace

bool terminal_open(const char* path) {
  int fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  if (!tty_take(modes, fd, make_raw, TCSAFLUSH)) {
    int error = errno;  // why it is no terminal, for the sysop
    close(fd);
    errno = error;
    return false;
  }
  tty_fd = fd;
  // Its input is the local keyboard, which every wait for a key watches from now on.
  keyboard_start();
  return true;
}

bool terminal_is_open() { return tty_fd >= 0; }

bool terminal_may_take(const char* path) {
  int fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  pid_t foreground = tcgetpgrp(fd);
  bool ours = foreground < 0 || foreground == getpgrp();
  close(fd);
  return ours;
}

int terminal_fd() { return tty_fd; }

void terminal_raw() { tty_apply(modes, TCSAFLUSH); }

void terminal_restore() { tty_put_back(modes); }
