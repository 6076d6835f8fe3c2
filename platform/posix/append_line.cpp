#include "platform/posix/append_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/file_lock.h"

namespace {

// With O_APPEND the offset after the write is the end of our piece. The piece is cut only while
// the file still ends there: a line that another node added behind it must stay. Under the
// lock no other line can come between; without it (a lock that could not be had, a writer that
// takes none) another line can follow a short write only once space has been freed in between,
// and a reader's look at the end can't tell a torn piece from a line that is still being
// written, so a piece that can't be cut stays.
void cut_piece(int fd, size_t written) {
  off_t end = lseek(fd, 0, SEEK_CUR);
  struct stat info {};
  if (end >= static_cast<off_t>(written) && fstat(fd, &info) == 0 && info.st_size == end) {
    int ignored = ftruncate(fd, end - static_cast<off_t>(written));
    (void)ignored;
  }
}

}  // namespace

bool append_line(int fd, const char* line, size_t size, int& lock_error) {
  bool locked = lock_file(fd, line_lock_wait_ms) == FileLock::Held;
  lock_error = locked ? 0 : errno;
  ssize_t done;
  do done = write(fd, line, size);
  while (done < 0 && errno == EINTR);
  bool whole = done == static_cast<ssize_t>(size);
  if (!whole && done > 0) cut_piece(fd, static_cast<size_t>(done));
  // Let go at once rather than at the close: on NFS the unlock first sends our write to the
  // server, so the next holder's append starts after it.
  if (locked) unlock_file(fd);
  return whole;
}

bool may_append(int fd, bool made_now) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 || (made_now && info.st_size == 0);
}
