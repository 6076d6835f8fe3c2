#include "platform/posix/fossil_serial.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/posix/fossil_stream.h"
#include "platform/settings.h"

namespace {

bool dcd_unknown = false;

int serial_inherited_fds(int[2]) { return 0; }

// ZOLT_LINK's path, or /dev/ttyS<port>.
bool serial_line_path(uint8_t port, std::string& path) {
  path = settings.serial_path.empty() ? "/dev/ttyS" + std::to_string(port) : settings.serial_path;
  return true;
}

// Raw, hardware flow control, CLOCAL, no hang-up on close.
bool serial_open(uint8_t port, LinkEnds& ends, char* reason, size_t reason_size) {
  std::string name;
  serial_line_path(port, name);
  const char* path = name.c_str();
  int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    std::snprintf(reason, reason_size, "cannot open %s: %s", path, std::strerror(errno));
    return false;
  }
  termios modes{};
  if (tcgetattr(fd, &modes) != 0) {
    std::snprintf(reason, reason_size, "%s is not a serial line", path);
    close(fd);
    return false;
  }
  cfmakeraw(&modes);
  // The speed stays as the BBS set it. CLOCAL keeps a dropped carrier from hanging the line up
  // under us (DCD is read instead), and no HUPCL so that leaving does not drop DTR on the caller.
  modes.c_cflag |= CRTSCTS | CLOCAL | CREAD;
  modes.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &modes);
  ends.in.fd = fd;
  ends.in.io = WireIo::NonBlocking;
  ends.out = ends.in;
  return true;
}

// A device that cannot report DCD counts as up.
bool serial_carrier_up(const LinkEnds& ends) {
  if (dcd_unknown) return true;
  int lines = 0;
  if (ioctl(ends.in.fd, TIOCMGET, &lines) != 0) {
    // A pseudo-terminal has no modem lines: end of file or EIO tells the hang-up instead.
    if (errno == EINVAL || errno == ENOTTY) dcd_unknown = true;
    return true;
  }
  return (lines & TIOCM_CD) != 0;
}

void set_blocking(int fd, bool blocking) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return;
  fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

// The program expects an ordinary blocking descriptor.
ChildStreams serial_child_begin(const LinkEnds& ends) {
  set_blocking(ends.in.fd, true);
  return stream_child_begin(ends);
}

void serial_child_end(const LinkEnds& ends) { set_blocking(ends.in.fd, false); }

}  // namespace

// Only DCD can't be waited for: a wait looks at it this often.
const LinkBackend serial_link = {
    .inherited_fds = serial_inherited_fds,
    .line_path = serial_line_path,
    .open = serial_open,
    .read = stream_read,
    .write = stream_write,
    .finish_output = stream_finish_output,
    .carrier_up = serial_carrier_up,
    .carrier_wait_ms = 250,
    .child_begin = serial_child_begin,
    .child_wait_fds = stream_child_wait_fds,
    .child_wait_result = stream_child_wait_result,
    .child_end = serial_child_end,
    .ask_terminal = nullptr,
    .terminal_answer = nullptr,
};
