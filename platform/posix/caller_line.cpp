#include "platform/posix/caller_line.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>

#include "platform/posix/fossil_link.h"

namespace {

struct LineIdentity {
  bool known = false;
  bool terminal = false;
  dev_t device = 0;
  ino_t inode = 0;
};

// The terminal that a descriptor of it really is: a descriptor opened through /dev/tty or
// /dev/console carries the alias's own device number.
dev_t terminal_device(int fd, dev_t named) {
#ifdef TIOCGDEV
  unsigned int real = 0;
  if (ioctl(fd, TIOCGDEV, &real) == 0)
    return makedev((real & 0xfff00) >> 8, (real & 0xff) | ((real >> 12) & 0xfff00));
#else
  (void)fd;
#endif
  return named;
}

LineIdentity identity_of(const struct stat& info) {
  LineIdentity line;
  line.known = true;
  line.terminal = S_ISCHR(info.st_mode);
  line.device = line.terminal ? info.st_rdev : info.st_dev;
  line.inode = line.terminal ? 0 : info.st_ino;
  return line;
}

LineIdentity line_of_fd(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return {};
  LineIdentity line = identity_of(info);
  if (line.terminal) line.device = terminal_device(fd, info.st_rdev);
  return line;
}

// Major 5 holds the aliases: /dev/tty (minor 0) and /dev/console (minor 1). Opening any other
// device could raise a modem's DTR, so only these are opened to learn what they stand for.
bool is_alias(const struct stat& info) {
  return S_ISCHR(info.st_mode) && major(info.st_rdev) == 5 && minor(info.st_rdev) <= 1;
}

LineIdentity line_of_path(const char* path) {
  struct stat info {};
  if (stat(path, &info) != 0) return {};
  if (!is_alias(info)) return identity_of(info);
  int fd = open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};  // no controlling terminal: /dev/tty is no line at all
  LineIdentity line = line_of_fd(fd);
  close(fd);
  return line;
}

bool same_line(const LineIdentity& a, const LineIdentity& b) {
  return a.known && b.known && a.terminal == b.terminal && a.device == b.device && a.inode == b.inode;
}

bool is_caller_line(const LineIdentity& line, uint8_t port) {
  const LinkBackend& link = link_backend();
  std::string path;
  if (link.line_path(port, path)) return same_line(line, line_of_path(path.c_str()));
  int fds[2];
  int count = link.inherited_fds(fds);
  for (int i = 0; i < count; ++i)
    if (same_line(line, line_of_fd(fds[i]))) return true;
  return false;
}

}  // namespace

bool fd_is_caller_line(int fd, uint8_t port) { return is_caller_line(line_of_fd(fd), port); }

bool path_is_caller_line(const char* path, uint8_t port) { return is_caller_line(line_of_path(path), port); }

bool fds_are_one_line(int a, int b) { return same_line(line_of_fd(a), line_of_fd(b)); }
