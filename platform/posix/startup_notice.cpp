#include "platform/startup_notice.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "platform/posix/append_line.h"
#include "platform/posix/caller_line.h"

bool stderr_is_caller_link(uint8_t com_index) { return fd_is_caller_line(2, com_index); }

void stderr_write(const char* text) {
  ssize_t ignored = write(2, text, std::strlen(text));
  (void)ignored;
}

// The same rules as every other line of the log: a file without write bits is left alone, and
// the line goes in whole or not at all, under the log's lock (a lock that can't be had soon
// does not hold back the reason for a failed start).
void append_to_working_dir_file(const char* name, const char* bytes, size_t size) {
  bool existed = access(name, F_OK) == 0;
  int fd = open(name, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return;
  int lock_error = 0;
  if (may_append(fd, !existed)) append_line(fd, bytes, size, lock_error);
  close(fd);
}
