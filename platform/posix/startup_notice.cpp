#include "platform/startup_notice.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "platform/posix/caller_line.h"

bool stderr_is_caller_link(uint8_t com_index) { return fd_is_caller_line(2, com_index); }

void stderr_write(const char* text) {
  ssize_t ignored = write(2, text, std::strlen(text));
  (void)ignored;
}

void append_to_working_dir_file(const char* name, const char* bytes, size_t size) {
  int fd = open(name, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  ssize_t ignored = write(fd, bytes, size);
  (void)ignored;
  close(fd);
}
