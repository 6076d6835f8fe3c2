#include "platform/posix/pty_relay.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/control_codes.h"
#include "platform/posix/caller_window.h"
#include "platform/posix/fossil_driver.h"
#include "platform/posix/program_hooks.h"
#include "platform/posix/relay.h"
#include "platform/settings.h"

namespace {

// The program's terminal while it runs, and the caller's window size it was last given.
int sized_terminal = -1;
unsigned sized_changes = 0;

// The caller's window as far as the client told it; the kernel tells the program of a change
// (SIGWINCH).
void set_size(int fd) {
  winsize size{};
  caller_window(size.ws_col, size.ws_row);
  sized_changes = caller_window_changes();
  ioctl(fd, TIOCSWINSZ, &size);
}

void set_modes(int fd) {
  termios modes{};
  if (tcgetattr(fd, &modes) == 0) {
    modes.c_iflag |= ICRNL;
    // Ctrl-S and Ctrl-Q are the program's keys: the link has flow control of its own. Bytes
    // above 127 are CP437, not UTF-8.
    modes.c_iflag &= ~static_cast<tcflag_t>(INLCR | IGNCR | ISTRIP | IXON | IXOFF | IUTF8);
    modes.c_oflag |= OPOST | ONLCR;
    modes.c_oflag &= ~static_cast<tcflag_t>(OCRNL | ONOCR | ONLRET);
    modes.c_cflag = (modes.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8 | CREAD;
    modes.c_lflag |= ICANON | ECHO | ECHOE | ECHOK | ISIG | IEXTEN;
    // The caller's Backspace erases in a line the program reads: a BBS terminal sends BS for
    // it, a terminal of today DEL.
    modes.c_cc[VERASE] = settings.caller_terminal == CallerTerminal::Vt ? del : backspace;
    // Nothing here does job control: a caller's Ctrl-Z would stop the program for good, and the
    // call would wait on it until the line went.
    modes.c_cc[VSUSP] = _POSIX_VDISABLE;
    tcsetattr(fd, TCSANOW, &modes);
  }
  set_size(fd);
}

long from_link(const LinkEnds& ends, std::string& to_program) {
  uint8_t data[4096];
  bool more = false;
  long got = fossil_link()->read(ends, data, sizeof data, more);
  if (got > 0) to_program.append(reinterpret_cast<const char*>(data), static_cast<size_t>(got));
  // A window resized while the program runs is told among the caller's bytes.
  if (caller_window_changes() != sized_changes && sized_terminal >= 0) set_size(sized_terminal);
  return got;
}

// A program on a terminal is an interactive one: what it shows the caller, the sysop's screens
// show too, drawn as the caller's own output is.
void to_link(const uint8_t* bytes, size_t size) {
  fossil_link()->write(bytes, size);
  program_output_draw(bytes, size);
}

bool ready_take_back(int terminal) {
  termios modes{};
  // Out of canonical mode a line not ended yet can be read too.
  if (fcntl(terminal, F_SETFL, O_NONBLOCK) != 0 || tcgetattr(terminal, &modes) != 0) return false;
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  modes.c_cc[VMIN] = 0;
  modes.c_cc[VTIME] = 0;
  tcsetattr(terminal, TCSANOW, &modes);
  return true;
}

const RelaySides terminal_sides = {
    .from_link = from_link,
    .to_link = to_link,
    .ready_take_back = ready_take_back,
};

}  // namespace

void pty_relay_add_key(uint8_t key) {
  if (key == 0) return;
  termios modes{};
  if (key == backspace && tcgetattr(relay_program_fd(), &modes) == 0 && modes.c_cc[VERASE] != _POSIX_VDISABLE)
    key = modes.c_cc[VERASE];
  relay_add_key(key);
}

int pty_relay_begin() {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) return -1;
  char name[128];
  int terminal = -1;
  if (fcntl(master, F_SETFD, FD_CLOEXEC) == 0 && fcntl(master, F_SETFL, O_NONBLOCK) == 0 && grantpt(master) == 0 &&
      unlockpt(master) == 0 && ptsname_r(master, name, sizeof name) == 0)
    terminal = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) {
    close(master);
    return -1;
  }
  set_modes(terminal);
  sized_terminal = terminal;
  relay_begin({.fd = master, .io = WireIo::NonBlocking}, {.fd = terminal, .io = WireIo::NonBlocking}, terminal_sides);
  return terminal;
}
