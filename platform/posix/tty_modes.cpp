#include "platform/posix/tty_modes.h"

#include <signal.h>
#include <unistd.h>

namespace {

// The bits of one flag word that differ between saved and ours are taken from `from`.
tcflag_t blend(tcflag_t now, tcflag_t from, tcflag_t saved, tcflag_t ours) {
  tcflag_t changed = saved ^ ours;
  return (now & ~changed) | (from & changed);
}

// Our fields of `from` on top of the terminal's current modes.
void set_our_fields(const TtyModes& modes, const termios& from, int when) {
  termios now;
  if (tcgetattr(modes.fd, &now) != 0) return;
  const termios& saved = modes.saved;
  const termios& ours = modes.ours;
  now.c_iflag = blend(now.c_iflag, from.c_iflag, saved.c_iflag, ours.c_iflag);
  now.c_oflag = blend(now.c_oflag, from.c_oflag, saved.c_oflag, ours.c_oflag);
  now.c_cflag = blend(now.c_cflag, from.c_cflag, saved.c_cflag, ours.c_cflag);
  now.c_lflag = blend(now.c_lflag, from.c_lflag, saved.c_lflag, ours.c_lflag);
  for (unsigned i = 0; i < NCCS; ++i)
    if (saved.c_cc[i] != ours.c_cc[i]) now.c_cc[i] = from.c_cc[i];
  sigset_t block, previous;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  sigprocmask(SIG_BLOCK, &block, &previous);
  tcsetattr(modes.fd, when, &now);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

bool tty_take(TtyModes& modes, int fd, void (*make_raw)(termios&), int when) {
  if (!isatty(fd) || tcgetattr(fd, &modes.saved) != 0) return false;
  modes.ours = modes.saved;
  make_raw(modes.ours);
  modes.fd = fd;
  tty_apply(modes, when);
  return true;
}

void tty_apply(const TtyModes& modes, int when) {
  if (modes.fd >= 0) set_our_fields(modes, modes.ours, when);
}

void tty_put_back(const TtyModes& modes) {
  if (modes.fd >= 0) set_our_fields(modes, modes.saved, TCSANOW);
}
