#include "platform/posix/fossil_telnet.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/posix/fossil_driver.h"
#include "platform/posix/fossil_stream.h"
#include "platform/posix/signals.h"
#include "platform/posix/telnet_codec.h"

namespace {

// What a caller types for the program may wait here up to this much while the program reads.
constexpr size_t to_child_limit = 65536;

// The relay of an external program's streams.
struct Relay {
  bool on = false;  // false: no socket pair could be had, and the program has the link itself
  // The program's end is held open for as long as the pair is: what the caller typed and the
  // program never read waits there, and goes back to the shell.
  int ours = -1, child = -1;
  bool child_output_open = false;
  std::string to_child;
};

Relay relay;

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

void relay_from_link(const LinkEnds& ends) {
  uint8_t raw[4096];
  long got = wire_read(ends.in, raw, sizeof raw);
  if (got < 0) {
    fossil_lose_carrier();
    return;
  }
  uint8_t data[sizeof raw];
  size_t count = telnet_decode(raw, static_cast<size_t>(got), data, sizeof data, true);
  relay.to_child.append(reinterpret_cast<const char*>(data), count);
  while (telnet_has_pending()) {
    count = telnet_decode(nullptr, 0, data, sizeof data, true);
    relay.to_child.append(reinterpret_cast<const char*>(data), count);
  }
}

void relay_to_child() {
  if (relay.to_child.empty()) return;
  ssize_t sent = send(relay.ours, relay.to_child.data(), relay.to_child.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  if (sent > 0) {
    relay.to_child.erase(0, static_cast<size_t>(sent));
  } else if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
    relay.to_child.clear();  // the program no longer reads: what the caller types is not for it
  }
}

// The bytes moved, 0 when none are there now, -1 once the program's side is closed.
long relay_from_child() {
  uint8_t data[2048];
  size_t room = fossil_queue_room() / 2;
  if (room == 0) return 0;
  ssize_t got = recv(relay.ours, data, room < sizeof data ? room : sizeof data, MSG_DONTWAIT);
  if (got == 0) return -1;
  if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
  telnet_encode(data, static_cast<size_t>(got));
  return got;
}

ChildStreams telnet_child_begin(const LinkEnds& ends) {
  relay = Relay();
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return stream_child_begin(ends);
  relay.on = true;
  relay.ours = pair[0];
  relay.child = pair[1];
  relay.child_output_open = true;
  return {relay.child, relay.child, relay.child};
}

int telnet_child_wait_fds(const LinkEnds& ends, pollfd* fds) {
  if (!relay.on) return stream_child_wait_fds(ends, fds);
  telnet_finish_output();
  fossil_push();
  fds[0] = {ends.in.fd, static_cast<short>(relay.to_child.size() < to_child_limit ? POLLIN : 0), 0};
  // The program's side is watched only for what we can take or give now: a closed socket polls
  // hung up for ever, which would wake every wait at once while the line has no room.
  short events = static_cast<short>((relay.child_output_open && fossil_queue_room() > 4096 ? POLLIN : 0) |
                                    (relay.to_child.empty() ? 0 : POLLOUT));
  fds[1] = {events != 0 ? relay.ours : -1, events, 0};
  fds[2] = {ends.out.fd, static_cast<short>(fossil_pending() ? POLLOUT : 0), 0};
  return 3;
}

void telnet_child_wait_result(const LinkEnds& ends, const pollfd* fds, int count) {
  if (!relay.on) return stream_child_wait_result(ends, fds, count);
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) relay_from_link(ends);
  if (fds[0].revents & POLLNVAL) fossil_lose_carrier();
  if (fds[1].revents & POLLOUT) relay_to_child();
  if ((fds[1].revents & (POLLIN | POLLHUP)) && relay_from_child() < 0) relay.child_output_open = false;
  if (!relay.child_output_open && (fds[1].revents & (POLLHUP | POLLERR))) relay.to_child.clear();
  fossil_push();
}

void telnet_child_end(const LinkEnds&) {
  // What the program wrote just before it ended still goes to the caller, and what the caller
  // typed that it never read goes back to the shell.
  size_t moved = 0;
  while (relay.on && relay.child_output_open && moved < child_leftover_limit && !signals_hangup_seen()) {
    long got = relay_from_child();
    if (got <= 0) break;
    moved += static_cast<size_t>(got);
    fossil_push();
  }
  if (relay.on) {
    uint8_t unread[4096];
    ssize_t got;
    while ((got = recv(relay.child, unread, sizeof unread, MSG_DONTWAIT)) > 0)
      fossil_take_back(unread, static_cast<size_t>(got));
    fossil_take_back(reinterpret_cast<const uint8_t*>(relay.to_child.data()), relay.to_child.size());
  }
  if (relay.child >= 0) close(relay.child);
  if (relay.ours >= 0) close(relay.ours);
  relay = Relay();
}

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
};
