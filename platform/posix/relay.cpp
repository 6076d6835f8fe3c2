#include "platform/posix/relay.h"

#include <unistd.h>

#include "platform/fossil.h"
#include "platform/posix/child_link.h"
#include "platform/posix/fossil_driver.h"
#include "platform/posix/signals.h"

namespace {

// What a caller types for the program may wait here up to this much while the program reads.
constexpr size_t to_program_limit = 65536;
// What one wake-up moves of a program's output at most while the program writes on, so that the
// caller's keys and the spies are looked at in between.
constexpr size_t from_program_per_wake = 256 * 1024;

struct Relay {
  bool on = false;
  WireEnd ours, program_end;
  const RelaySides* sides = nullptr;
  bool output_open = false;  // the program's side may still write
  std::string to_program;
};

Relay relay;

void from_link(const LinkEnds& ends) {
  if (relay.sides->from_link(ends, relay.to_program) < 0) fossil_lose_carrier();
}

void to_program() {
  if (relay.to_program.empty()) return;
  long sent = wire_write(relay.ours, reinterpret_cast<const uint8_t*>(relay.to_program.data()), relay.to_program.size());
  if (sent > 0)
    relay.to_program.erase(0, static_cast<size_t>(sent));
  else if (sent < 0)
    relay.to_program.clear();  // the program no longer reads: what the caller types is not for it
}

// The bytes moved, 0 when none are there now or the link has no room, -1 once the program's
// side is closed. A terminal hands over a few kilobytes a read, often less, while the program
// writes on: everything it has by now is gathered, as far as the link has room, so that the line
// and the screen take it in one go and one wake-up moves as much as it can.
long from_program() {
  // A telnet link may double every byte.
  size_t room = fossil_queue_room() / 2;
  if (room == 0) return 0;
  uint8_t data[16384];
  size_t limit = room < sizeof data ? room : sizeof data;
  size_t got = 0;
  while (got < limit) {
    long read = wire_read(relay.ours, data + got, limit - got);
    if (read < 0) relay.output_open = false;
    if (read <= 0) break;
    got += static_cast<size_t>(read);
  }
  if (got > 0) relay.sides->to_link(data, got);
  if (got == 0 && !relay.output_open) return -1;
  return static_cast<long>(got);
}

}  // namespace

void relay_begin(WireEnd ours, WireEnd program_end, const RelaySides& sides) {
  relay_close();
  relay.on = true;
  relay.ours = ours;
  relay.program_end = program_end;
  relay.sides = &sides;
  relay.output_open = true;
}

bool relay_on() { return relay.on; }

int relay_program_fd() { return relay.on ? relay.program_end.fd : -1; }

int relay_wait_fds(const LinkEnds& ends, pollfd* fds) {
  int count = fossil_wait_fds(fds, relay.to_program.size() < to_program_limit);
  // A caller who closes only their sending side is gone all the same.
  for (int i = 0; i < count; ++i)
    if (fds[i].fd == ends.in.fd) fds[i].events |= POLLRDHUP;
  // Watched only for what can be moved now: a side that polls hung up or readable while the line
  // has no room, or that has closed, would wake every wait at once, which must wait for the room
  // (or the program's end) instead.
  short events = static_cast<short>((relay.output_open && fossil_queue_room() > 4096 ? POLLIN : 0) |
                                    (relay.to_program.empty() ? 0 : POLLOUT));
  fds[count++] = {events != 0 ? relay.ours.fd : -1, events, 0};
  return count;
}

void relay_wait_result(const LinkEnds& ends, const pollfd* fds, int count) {
  int link_count = count - 1;
  for (int i = 0; i < link_count; ++i)
    if (fds[i].fd == ends.in.fd && (fds[i].revents & (POLLIN | POLLHUP | POLLRDHUP | POLLERR))) from_link(ends);
  fossil_wait_result(fds, link_count);
  short seen = fds[link_count].revents;
  if (seen & POLLOUT) to_program();
  // The terminal hands over more as it is read, while the program writes on.
  if (relay.output_open && (seen & (POLLIN | POLLHUP | POLLERR)))
    for (size_t moved = 0; moved < from_program_per_wake;) {
      long got = from_program();
      if (got <= 0) break;
      moved += static_cast<size_t>(got);
      fossil_push();
    }
  // A program may close its output and still read; once its input has gone too, what waits for
  // it never will be read.
  if (!relay.output_open && (seen & (POLLHUP | POLLERR))) relay.to_program.clear();
  fossil_push();
}

size_t relay_key_room() {
  return relay.on && relay.to_program.size() < to_program_limit ? to_program_limit - relay.to_program.size() : 0;
}

void relay_add_key(uint8_t key) {
  if (relay_key_room() > 0) relay.to_program.push_back(static_cast<char>(key));
}

void relay_finish() {
  // The kernel hands over what a process wrote before it ended as soon as it is asked for it,
  // so reading until nothing is there takes all of it; a full line is waited for rather than
  // have the last of it dropped.
  size_t moved = 0;
  while (relay.on && relay.output_open && moved < child_leftover_limit && !fossil_carrier_lost() &&
         !signals_hangup_seen()) {
    if (fossil_queue_room() / 2 == 0) {
      fossil_flush(false);
      if (fossil_queue_room() / 2 == 0) break;  // a line that takes nothing
    }
    long got = from_program();
    if (got <= 0) break;
    moved += static_cast<size_t>(got);
  }
  // Ending what the program left running may take seconds; what the line takes now goes at once.
  fossil_push();
}

void relay_give_back_input() {
  if (!relay.on) return;
  if (relay.sides->ready_take_back == nullptr || relay.sides->ready_take_back(relay.program_end.fd)) {
    uint8_t data[4096];
    long got;
    while ((got = wire_read(relay.program_end, data, sizeof data)) > 0) fossil_take_back(data, static_cast<size_t>(got));
  }
  fossil_take_back(reinterpret_cast<const uint8_t*>(relay.to_program.data()), relay.to_program.size());
  relay.to_program.clear();
}

void relay_close() {
  if (relay.program_end.fd >= 0) close(relay.program_end.fd);
  if (relay.ours.fd >= 0) close(relay.ours.fd);
  relay = Relay();
}
