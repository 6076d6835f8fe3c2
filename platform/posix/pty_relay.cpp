#include "platform/posix/pty_relay.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/fossil.h"
#include "platform/posix/child_link.h"
#include "platform/posix/fossil_driver.h"
#include "platform/posix/signals.h"
#include "platform/video.h"

namespace {

// What a caller types for the program may wait here up to this much while the program reads.
constexpr size_t to_program_limit = 65536;
constexpr unsigned short rows = screen_rows, columns = screen_columns;

struct PtyRelay {
  const LinkBackend* link = nullptr;
  int master = -1;
  // The program's end, held open for as long as the pair is: what the caller typed and the
  // program never read is in its queue, and goes back to the shell.
  int terminal = -1;
  bool output_open = false;  // some process still has the terminal open, so output may yet come
  std::string to_program;
};

PtyRelay relay;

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
    // Nothing here does job control: a caller's Ctrl-Z would stop the program for good, and the
    // call would wait on it until the line went.
    modes.c_cc[VSUSP] = _POSIX_VDISABLE;
    tcsetattr(fd, TCSANOW, &modes);
  }
  winsize size{};
  size.ws_row = rows;
  size.ws_col = columns;
  ioctl(fd, TIOCSWINSZ, &size);
}

void from_link(const LinkEnds& ends) {
  uint8_t data[4096];
  bool more = false;
  long got = relay.link->read(ends, data, sizeof data, more);
  if (got < 0) {
    fossil_lose_carrier();
    return;
  }
  relay.to_program.append(reinterpret_cast<const char*>(data), static_cast<size_t>(got));
}

void to_program() {
  if (relay.to_program.empty()) return;
  ssize_t sent = write(relay.master, relay.to_program.data(), relay.to_program.size());
  if (sent > 0)
    relay.to_program.erase(0, static_cast<size_t>(sent));
  else if (sent < 0 && errno != EAGAIN && errno != EINTR)
    relay.to_program.clear();  // the terminal is gone: what the caller types is not for it
}

// The bytes moved, 0 when none are there now or the link has no room, -1 once no process has
// the terminal open any more (the master then reads EIO).
long from_program() {
  // A telnet link may double every byte.
  size_t room = fossil_queue_room() / 2;
  if (room == 0) return 0;
  uint8_t data[4096];
  ssize_t got = read(relay.master, data, room < sizeof data ? room : sizeof data);
  if (got > 0) {
    relay.link->write(data, static_cast<size_t>(got));
    return got;
  }
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
  relay.output_open = false;
  relay.to_program.clear();
  return -1;
}

}  // namespace

int pty_relay_begin(const LinkBackend& link) {
  pty_relay_close();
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
  relay.link = &link;
  relay.master = master;
  relay.terminal = terminal;
  relay.output_open = true;
  return terminal;
}

int pty_relay_wait_fds(const LinkEnds& ends, pollfd* fds) {
  int count = fossil_wait_fds(fds, relay.to_program.size() < to_program_limit);
  // A caller who closes only their sending side is gone all the same.
  for (int i = 0; i < count; ++i)
    if (fds[i].fd == ends.in.fd) fds[i].events |= POLLRDHUP;
  short events = static_cast<short>((fossil_queue_room() > 4096 ? POLLIN : 0) | (relay.to_program.empty() ? 0 : POLLOUT));
  // Watched only for what can be moved now: a master that polls hung up or readable while the
  // line has no room would wake every wait at once, which must wait for the room instead.
  fds[count++] = {relay.output_open && events != 0 ? relay.master : -1, events, 0};
  return count;
}

void pty_relay_wait_result(const LinkEnds& ends, const pollfd* fds, int count) {
  int link_count = count - 1;
  for (int i = 0; i < link_count; ++i)
    if (fds[i].fd == ends.in.fd && (fds[i].revents & (POLLIN | POLLHUP | POLLRDHUP | POLLERR))) from_link(ends);
  fossil_wait_result(fds, link_count);
  short seen = fds[link_count].revents;
  if (seen & POLLOUT) to_program();
  if (seen & (POLLIN | POLLHUP | POLLERR)) from_program();
  fossil_push();
}

void pty_relay_finish() {
  // The kernel hands over what a process wrote before it ended as soon as it is asked for it,
  // so reading until nothing is there takes all of it.
  size_t moved = 0;
  while (relay.output_open && moved < child_leftover_limit && !fossil_carrier_lost() && !signals_hangup_seen()) {
    if (fossil_queue_room() / 2 == 0) {
      fossil_flush(false);
      if (fossil_queue_room() / 2 == 0) break;  // a line that takes nothing
    }
    long got = from_program();
    if (got <= 0) break;
    moved += static_cast<size_t>(got);
  }
}

void pty_relay_give_back_input() {
  if (relay.terminal < 0) return;
  termios modes{};
  // Out of canonical mode a line not ended yet can be read too.
  if (fcntl(relay.terminal, F_SETFL, O_NONBLOCK) == 0 && tcgetattr(relay.terminal, &modes) == 0) {
    modes.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    modes.c_cc[VMIN] = 0;
    modes.c_cc[VTIME] = 0;
    tcsetattr(relay.terminal, TCSANOW, &modes);
    uint8_t data[4096];
    ssize_t got;
    while ((got = read(relay.terminal, data, sizeof data)) > 0) fossil_take_back(data, static_cast<size_t>(got));
  }
  fossil_take_back(reinterpret_cast<const uint8_t*>(relay.to_program.data()), relay.to_program.size());
  relay.to_program.clear();
}

void pty_relay_close() {
  if (relay.terminal >= 0) close(relay.terminal);
  if (relay.master >= 0) close(relay.master);
  relay = PtyRelay();
}
