#include "platform/child_link.h"

#include <cerrno>
#include <sys/wait.h>

ChildStreams child_streams_begin() { return {0, 1, 2}; }

void child_wait(int pid) {
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

void child_streams_end() {}
