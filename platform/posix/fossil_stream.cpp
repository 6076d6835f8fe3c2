#include "platform/posix/fossil_stream.h"

bool stream_open(int fd, WireEnd& in, WireEnd& out) {
  in = wire_end_for(fd < 0 ? 0 : fd);
  out = wire_end_for(fd < 0 ? 1 : fd);
  return in.fd >= 0 && out.fd >= 0;
}
