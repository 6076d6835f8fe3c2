#include "platform/startup_notice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/posix/append_line.h"
#include "platform/posix/fossil_link.h"

namespace {

// A terminal is the same line whichever device node opened it; anything else is the same
// open file (a socket, a pipe) by its inode.
bool same_line(const struct stat& a, const struct stat& b) {
  if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool same_line_as_fd(const struct stat& error, int fd) {
  struct stat other {};
  return fstat(fd, &other) == 0 && same_line(error, other);
}

}  // namespace

bool stderr_is_caller_link(uint8_t com_index) {
  struct stat error {};
  if (fstat(2, &error) != 0) return false;
  const LinkBackend& link = link_backend();
  std::string path;
  if (link.line_path(com_index, path)) {
    struct stat line {};
    return stat(path.c_str(), &line) == 0 && same_line(error, line);
  }
  int fds[2];
  int count = link.inherited_fds(fds);
  for (int i = 0; i < count; ++i)
    if (same_line_as_fd(error, fds[i])) return true;
  return false;
}

void stderr_write(const char* text) {
  ssize_t ignored = write(2, text, std::strlen(text));
  (void)ignored;
}

// The same rules as every other line of the log: a file without write bits is left alone, and
// the line goes in whole or not at all.
void append_to_working_dir_file(const char* name, const char* bytes, size_t size) {
  bool existed = access(name, F_OK) == 0;
  int fd = open(name, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return;
  if (may_append(fd, !existed)) append_line(fd, bytes, size);
  close(fd);
}
