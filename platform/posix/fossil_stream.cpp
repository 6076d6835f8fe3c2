#include "platform/posix/fossil_stream.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/posix/fossil_driver.h"
#include "platform/posix/link_terminal.h"
#include "platform/settings.h"

int stream_inherited_fds(int fds[2]) {
  if (settings.link_fd >= 0) {
    fds[0] = settings.link_fd;
    return 1;
  }
  fds[0] = 0;
  fds[1] = 1;
  return 2;
}

bool stream_line_path(uint8_t, std::string&) { return false; }

bool stream_take_ends(LinkEnds& ends, char* reason, size_t reason_size) {
  int fds[2];
  int count = stream_inherited_fds(fds);
  ends.in = wire_end_for(fds[0]);
  ends.out = wire_end_for(fds[count - 1]);
  wire_own_writes(ends.out);
  if (ends.in.fd >= 0 && ends.out.fd >= 0) return true;
  // The BBS named a descriptor that it did not hand over (or closed a standard stream): say which.
  int fd = ends.in.fd < 0 ? fds[0] : fds[count - 1];
  struct stat info {};
  int error = fstat(fd, &info) != 0 ? errno : EBADF;
  if (settings.link_fd >= 0)
    std::snprintf(reason, reason_size, "descriptor %d is not open: %s", fd, std::strerror(error));
  else
    std::snprintf(reason, reason_size, "standard %s is not open: %s", fd == 0 ? "input" : "output", std::strerror(error));
  return false;
}

bool stream_open(uint8_t, LinkEnds& ends, char* reason, size_t reason_size) {
  if (!stream_take_ends(ends, reason, reason_size)) return false;
  // Standard input and output: the BBS may have handed the door its own terminal.
  if (settings.link_fd < 0) link_terminal_take(ends.in.fd);
  return true;
}

long stream_read(const LinkEnds& ends, uint8_t* data, size_t room, bool& more) {
  long got = wire_read(ends.in, data, room);
  more = got > 0;
  return got;
}

void stream_write(const uint8_t* bytes, size_t size) { fossil_queue(bytes, size); }

void stream_finish_output() {}

bool stream_carrier_up(const LinkEnds&) { return true; }

ChildStreams stream_child_begin(const LinkEnds& ends) { return {ends.in.fd, ends.out.fd, ends.out.fd}; }

int stream_child_wait_fds(const LinkEnds& ends, pollfd* fds) {
  // Only hang-ups are asked for: the bytes themselves belong to the program now.
  int count = 0;
  fds[count++] = {ends.in.fd, POLLRDHUP, 0};
  if (ends.out.fd != ends.in.fd) fds[count++] = {ends.out.fd, 0, 0};
  return count;
}

void stream_child_wait_result(const LinkEnds&, const pollfd* fds, int count) {
  for (int i = 0; i < count; ++i)
    if (fds[i].revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL)) fossil_lose_carrier();
}

// A transfer program may leave the terminal's modes its own way.
void stream_child_end(const LinkEnds&) { link_terminal_raw(); }

const LinkBackend stream_link = {
    .inherited_fds = stream_inherited_fds,
    .line_path = stream_line_path,
    .open = stream_open,
    .read = stream_read,
    .write = stream_write,
    .finish_output = stream_finish_output,
    .carrier_up = stream_carrier_up,
    .carrier_wait_ms = -1,
    .child_begin = stream_child_begin,
    .child_wait_fds = stream_child_wait_fds,
    .child_wait_result = stream_child_wait_result,
    .child_end = stream_child_end,
    .ask_terminal = nullptr,
    .terminal_answer = nullptr,
};
