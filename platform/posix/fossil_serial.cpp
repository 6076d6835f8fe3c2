#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/posix/fossil_serial.h"

namespace {
bool dcd_unknown = false;
}

bool serial_open(const char* path, WireEnd& end, char* reason, size_t reason_size) {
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
  modes.c_cflag &= ~HUPCL;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &modes);
  end.fd = fd;
  end.io = WireIo::NonBlocking;
  return true;
}

bool serial_carrier_up(int fd) {
  if (dcd_unknown) return true;
  int lines = 0;
  if (ioctl(fd, TIOCMGET, &lines) != 0) {
    // A pseudo-terminal has no modem lines: end of file or EIO tells the hang-up instead.
    if (errno == EINVAL || errno == ENOTTY) dcd_unknown = true;
    return true;
  }
  return (lines & TIOCM_CD) != 0;
}

void serial_set_blocking(int fd, bool blocking) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return;
  fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}
