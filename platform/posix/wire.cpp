#include "platform/posix/wire.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>


namespace {

long settle(long result) {
  if (result > 0) return result;
  if (result == 0) return -1;  // end of file: the peer has gone
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
  return -1;
}

// A poll with no wait, so that an inherited blocking descriptor is touched only when it is ready.
bool ready(int fd, short events) {
  pollfd p{fd, events, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  return true;  // hang-ups and errors too: the read or write then reports them
}

}  // namespace

WireEnd wire_end_for(int fd) {
  struct stat info {};
  WireEnd end;
  end.fd = fd;
  if (fstat(fd, &info) != 0) {
    end.fd = -1;
    return end;
  }
  if (S_ISSOCK(info.st_mode))
    end.io = WireIo::Socket;
  else if (fcntl(fd, F_GETFL) & O_NONBLOCK)
    end.io = WireIo::NonBlocking;
  else
    end.io = WireIo::Polled;
  return end;
}

void wire_own_writes(WireEnd& end) {
  struct stat info {};
  if (end.io != WireIo::Polled || end.own_fd >= 0 || fstat(end.fd, &info) != 0) return;
  // A regular file opened anew would have an offset of its own; only a stream is safe to share.
  if (!S_ISCHR(info.st_mode) && !S_ISFIFO(info.st_mode)) return;
  // A pseudo-terminal's master opened again by its path is /dev/ptmx, which makes a new one.
  unsigned int pty_number = 0;
  if (S_ISCHR(info.st_mode) && ioctl(end.fd, TIOCGPTN, &pty_number) == 0) return;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", end.fd);
  int own = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (own < 0) return;
  struct stat same {};
  if (fstat(own, &same) != 0 || same.st_dev != info.st_dev || same.st_ino != info.st_ino || same.st_rdev != info.st_rdev) {
    close(own);
    return;
  }
  end.own_fd = own;
}

long wire_read(const WireEnd& end, uint8_t* buffer, size_t size) {
  if (end.fd < 0) return -1;
  switch (end.io) {
    case WireIo::Socket:
      return settle(recv(end.fd, buffer, size, MSG_DONTWAIT));
    case WireIo::NonBlocking:
      return settle(read(end.fd, buffer, size));
    case WireIo::Polled:
      if (!ready(end.fd, POLLIN)) return 0;
      return settle(read(end.fd, buffer, size));
  }
  return -1;
}

long wire_write(const WireEnd& end, const uint8_t* bytes, size_t size) {
  if (end.fd < 0) return -1;
  long written = -1;
  switch (end.io) {
    case WireIo::Socket:
      written = send(end.fd, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL);
      break;
    case WireIo::NonBlocking:
      written = write(end.fd, bytes, size);
      break;
    case WireIo::Polled:
      if (end.own_fd >= 0) {
        written = write(end.own_fd, bytes, size);
        break;
      }
      if (!ready(end.fd, POLLOUT)) return 0;
      // A pipe that polls writable takes a page without blocking.
      written = write(end.fd, bytes, size > 4096 ? 4096 : size);
      break;
  }
  if (written > 0) return written;
  if (written == 0) return 0;
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
  return -1;
}
