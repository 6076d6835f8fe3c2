#include "platform/posix/terminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {
int tty_fd = -1;
termios saved_modes;
bool modes_saved = false;
}  // namespace

bool terminal_open(const char* path) {
  int fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  if (!isatty(fd) || tcgetattr(fd, &saved_modes) != 0) {
    close(fd);
    return false;
  }
  tty_fd = fd;
  modes_saved = true;
  terminal_raw();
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

void terminal_raw() {
  if (tty_fd < 0) return;
  termios raw = saved_modes;
  cfmakeraw(&raw);
  raw.c_oflag |= OPOST | ONLCR;  // the console writes its own bytes; keep newline handling sane
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(tty_fd, TCSAFLUSH, &raw);
}

void terminal_restore() {
  if (tty_fd >= 0 && modes_saved) tcsetattr(tty_fd, TCSADRAIN, &saved_modes);
}
