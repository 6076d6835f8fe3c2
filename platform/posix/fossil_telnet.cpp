#include "platform/posix/fossil_telnet.h"

#include <sys/socket.h>

#include <string>

#include "platform/posix/fossil_driver.h"
#include "platform/posix/fossil_stream.h"
#include "platform/posix/relay.h"
#include "platform/posix/telnet_codec.h"

namespace {

bool telnet_open(uint8_t, LinkEnds& ends, char* reason, size_t reason_size) {
  if (!stream_take_ends(ends, reason, reason_size)) return false;
  telnet_start(fossil_queue);
  return true;
}

long telnet_read(const LinkEnds& ends, uint8_t* data, size_t room, bool& more) {
  // Data the codec could not hand over last time comes first, and more may be behind it.
  if (telnet_has_pending()) {
    more = true;
    return static_cast<long>(telnet_decode(nullptr, 0, data, room, false));
  }
  uint8_t raw[4096];
  long got = wire_read(ends.in, raw, room < sizeof raw ? room : sizeof raw);
  more = got > 0;
  if (got <= 0) return got;
  size_t count = telnet_decode(raw, static_cast<size_t>(got), data, room, false);
  if (telnet_has_pending()) more = true;
  return static_cast<long>(count);
}

// The caller's bytes for a program on the socket pair: a transfer protocol must see them as
// sent, so they stay raw while the caller sends in binary mode. What the codec still holds from
// the shell's last read comes along too.
long from_link(const LinkEnds& ends, std::string& to_program) {
  uint8_t raw[4096];
  long got = wire_read(ends.in, raw, sizeof raw);
  if (got < 0) return got;
  uint8_t data[sizeof raw];
  size_t count = telnet_decode(raw, static_cast<size_t>(got), data, sizeof data, true);
  to_program.append(reinterpret_cast<const char*>(data), count);
  while (telnet_has_pending()) {
    count = telnet_decode(nullptr, 0, data, sizeof data, true);
    to_program.append(reinterpret_cast<const char*>(data), count);
  }
  return got;
}

const RelaySides socket_sides = {
    .from_link = from_link,
    .to_link = telnet_encode,
    .ready_take_back = nullptr,
};

ChildStreams telnet_child_begin(const LinkEnds& ends) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return stream_child_begin(ends);
  relay_begin({.fd = pair[0], .io = WireIo::Socket}, {.fd = pair[1], .io = WireIo::Socket}, socket_sides);
  return {pair[1], pair[1], pair[1]};
}

int telnet_child_wait_fds(const LinkEnds& ends, pollfd* fds) {
  if (!relay_on()) return stream_child_wait_fds(ends, fds);
  return relay_wait_fds(ends, fds);
}

void telnet_child_wait_result(const LinkEnds& ends, const pollfd* fds, int count) {
  if (!relay_on()) return stream_child_wait_result(ends, fds, count);
  relay_wait_result(ends, fds, count);
}

// The relay, when there is one, has been ended with the program's run; the link itself needs
// nothing back.
void telnet_child_end(const LinkEnds&) {}

}  // namespace

const LinkBackend telnet_link = {
    .inherited_fds = stream_inherited_fds,
    .line_path = stream_line_path,
    .open = telnet_open,
    .read = telnet_read,
    .write = telnet_encode,
    .finish_output = telnet_finish_output,
    .carrier_up = stream_carrier_up,
    .carrier_wait_ms = -1,
    .child_begin = telnet_child_begin,
    .child_wait_fds = telnet_child_wait_fds,
    .child_wait_result = telnet_child_wait_result,
    .child_end = telnet_child_end,
    .ask_terminal = telnet_ask_terminal,
    .terminal_answer = telnet_terminal_answer,
};
