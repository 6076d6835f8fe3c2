// The FOSSIL driver on a host descriptor: the backend of the link that ZOLT_LINK names, opened at
// the first call (a local call makes none, so it never touches the link), with an output buffer
// of its own as a FOSSIL driver has, and the carrier tracked from what the descriptors report so
// that a status request costs no system call on the paths that move data.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/fossil.h"
#include "platform/posix/clock.h"
#include "platform/posix/fossil_driver.h"
#include "platform/posix/fossil_link.h"
#include "platform/posix/signals.h"
#include "platform/posix/wait.h"
#include "platform/settings.h"

namespace {

constexpr size_t output_size = 65536;
constexpr size_t input_size = 4096;
constexpr long long input_look_ms = 5;     // a byte waiting is seen this soon even without a wait
constexpr long long pending_push_ms = 20;  // output never sits in the buffer longer than this
constexpr long long carrier_look_ms = 100;
constexpr long long exit_stall_ms = 10000;  // the exit's flush gives up on a line that takes nothing
// The clock is read only every so many calls on the data path; a burst of output is far quicker.
constexpr unsigned clock_every = 64;

struct FossilDriver {
  bool opened = false;
  bool refused = false;  // the link could not be opened
  bool lost = false;
  const LinkBackend* link = nullptr;  // chosen when the link is opened
  bool carrier_looks = false;         // the backend's carrier must be looked at now and then
  LinkEnds ends;
  uint8_t output[output_size];
  size_t out_begin = 0, out_end = 0;
  uint8_t input[input_size];
  size_t in_begin = 0, in_end = 0;
  bool input_hint = true;
  bool drain_watches_input = false;  // what the drain's wait under way was laid out for
  unsigned release_calls = 0;
  unsigned transmit_calls = 0;
  long long last_input_look = 0;
  long long last_carrier_look = 0;
  long long pending_since = 0;
  volatile bool flushing = false;
};

FossilDriver driver;

// The link's part in the waits, registered when it opens.
int link_entries(pollfd* fds, const WaitAsk& ask);
void link_result(const pollfd* fds, int count, const WaitAsk& ask);

void lose_carrier() {
  driver.lost = true;
  driver.out_begin = driver.out_end = 0;
}

void open_link(uint8_t port) {
  driver.opened = true;
  driver.link = &link_backend();
  driver.carrier_looks = driver.link->carrier_wait_ms >= 0;
  wait_register(wait_link, {link_entries, link_result, fossil_wait_timeout_ms});
  char reason[256] = "";
  if (!driver.link->open(port, driver.ends, reason, sizeof reason)) {
    // A link that cannot be had is a setting that does not fit this host, found at the first
    // byte of the greeting: the same one-line message as any other bad setting, and a line that
    // is gone from the start, whose exit gives the same code.
    std::fprintf(stderr, "zolt: %s: %s\n", settings.link_origin.c_str(), reason);
    driver.refused = true;
    lose_carrier();
  }
}

void ensure_open(uint8_t port) {
  if (!driver.opened) open_link(port);
}

bool output_empty() { return driver.out_begin == driver.out_end; }
bool input_empty() { return driver.in_begin == driver.in_end; }

void fill_input() {
  driver.in_begin = driver.in_end = 0;
  driver.last_input_look = monotonic_ms();
  bool more = false;
  long got = driver.link->read(driver.ends, driver.input, input_size, more);
  if (got < 0) {
    lose_carrier();
    return;
  }
  driver.input_hint = more;
  driver.in_end = static_cast<size_t>(got);
}

// What came from the line behind the input still unread, as far as the buffer holds it.
void fill_input_behind() {
  if (driver.in_begin > 0) {
    std::memmove(driver.input, driver.input + driver.in_begin, driver.in_end - driver.in_begin);
    driver.in_end -= driver.in_begin;
    driver.in_begin = 0;
  }
  if (driver.in_end == input_size) return;
  driver.last_input_look = monotonic_ms();
  bool more = false;
  long got = driver.link->read(driver.ends, driver.input + driver.in_end, input_size - driver.in_end, more);
  if (got < 0) {
    lose_carrier();
    return;
  }
  driver.input_hint = more;
  driver.in_end += static_cast<size_t>(got);
}

// Blocks until the output has gone, or has room for `room` bytes, or the line is gone, or the
// deadline passes (-1: none; a stall of exit_stall_ms then ends it as well when give_up_stalled).
void drain_wait(size_t room, long long deadline, bool heed_signals, bool give_up_stalled) {
  long long last_progress = monotonic_ms();
  for (;;) {
    size_t before = driver.out_end - driver.out_begin;
    if (!fossil_push()) return;
    size_t pending = driver.out_end - driver.out_begin;
    if (pending == 0 || output_size - pending >= room) return;
    long long now = monotonic_ms();
    if (pending < before) last_progress = now;
    if (deadline >= 0 && now >= deadline) return;
    if (give_up_stalled && now - last_progress >= exit_stall_ms) return;
    if (heed_signals && signals_hangup_seen()) return;
    // A slow caller must not leave the sysop's screen a burst behind while we wait for room.
    console_refresh(true);
    // Room on the line, a signal and a hang-up all wake the poll; only the time limits of an
    // exit and a carrier that must be looked at (the link's own) need it to end by itself.
    long long timeout = -1;
    if (deadline >= 0) timeout = deadline - now;
    if (give_up_stalled) {
      long long stall_left = last_progress + exit_stall_ms - now;
      timeout = timeout < 0 ? stall_left : std::min(timeout, stall_left);
    }
    WaitAsk ask{.sources = wait_on(wait_link) | (heed_signals ? wait_on(wait_signals) : 0u),
                .limit_ms = static_cast<int>(timeout),
                .link_drain = true};
    wait_for(ask);
    if (driver.lost) return;
  }
}

// A key typed while output waits for room is noted once, so that a Ctrl-C or Ctrl-S is seen as
// soon as the output moves again; the byte itself stays queued until the program asks for it.
int drain_entries(pollfd* fds) {
  bool watch_input = driver.drain_watches_input = !driver.input_hint;
  const LinkEnds& ends = driver.ends;
  bool shared = ends.in.fd == ends.out.fd;
  fds[0] = {ends.out.fd, static_cast<short>(POLLOUT | (watch_input && shared ? POLLIN : 0)), 0};
  if (!watch_input || shared) return 1;
  fds[1] = {ends.in.fd, POLLIN, 0};
  return 2;
}

void drain_result(const pollfd* fds, int count) {
  short seen = 0;
  for (int i = 0; i < count; ++i) seen = static_cast<short>(seen | fds[i].revents);
  if (driver.drain_watches_input && (seen & (POLLIN | POLLHUP | POLLERR))) driver.input_hint = true;
  fossil_watch_carrier(false);
}

int link_entries(pollfd* fds, const WaitAsk& ask) {
  if (ask.link_drain) return driver.lost ? 0 : drain_entries(fds);
  int count = fossil_wait_fds(fds, ask.link_input);
  if (ask.link_hang_up)
    for (int i = 0; i < count; ++i)
      if (fds[i].fd == driver.ends.in.fd) fds[i].events |= POLLRDHUP;
  return count;
}

// What the line reported, and the bytes it brought: a wait for the caller is where they arrive.
void link_result(const pollfd* fds, int count, const WaitAsk& ask) {
  if (ask.link_drain) {
    drain_result(fds, count);
    return;
  }
  // In a pause, a hang-up with keys still queued is the carrier gone all the same: the caller is
  // not there to see what they would do, and a guesser must not slip past the wait by closing
  // early.
  for (int i = 0; i < count && ask.link_hang_up; ++i)
    if (fds[i].fd == driver.ends.in.fd && (fds[i].revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL))) lose_carrier();
  fossil_wait_result(fds, count);
  if (!driver.lost && driver.input_hint && input_empty()) fill_input();
}

}  // namespace

void fossil_queue(const uint8_t* bytes, size_t size) {
  // More than the buffer holds goes in halves of it, each waiting for its own room.
  for (; size > output_size && !driver.lost; bytes += output_size / 2, size -= output_size / 2)
    fossil_queue(bytes, output_size / 2);
  if (driver.lost) return;
  // A byte after others that wait, the common case in a burst of output, costs a store alone.
  if (size == 1 && driver.out_end < output_size && !output_empty()) {
    driver.output[driver.out_end++] = *bytes;
    return;
  }
  if (output_size - driver.out_end < size && driver.out_begin > 0) {
    std::memmove(driver.output, driver.output + driver.out_begin, driver.out_end - driver.out_begin);
    driver.out_end -= driver.out_begin;
    driver.out_begin = 0;
  }
  while (!driver.lost && output_size - driver.out_end < size) {
    drain_wait(size, -1, true, false);
    if (signals_hangup_seen()) return;
    if (driver.out_begin > 0) {
      std::memmove(driver.output, driver.output + driver.out_begin, driver.out_end - driver.out_begin);
      driver.out_end -= driver.out_begin;
      driver.out_begin = 0;
    }
  }
  if (driver.lost) return;
  if (output_empty()) driver.pending_since = monotonic_ms();
  std::memcpy(driver.output + driver.out_end, bytes, size);
  driver.out_end += size;
}

size_t fossil_queue_room() { return output_size - (driver.out_end - driver.out_begin); }

bool fossil_push() {
  while (!driver.lost && !output_empty()) {
    long written = wire_write(driver.ends.out, driver.output + driver.out_begin, driver.out_end - driver.out_begin);
    if (written < 0) {
      lose_carrier();
      return false;
    }
    if (written == 0) break;
    driver.out_begin += static_cast<size_t>(written);
  }
  if (output_empty()) driver.out_begin = driver.out_end = 0;
  return !driver.lost;
}

bool fossil_pending() { return !output_empty(); }

void fossil_take_back(const uint8_t* bytes, size_t size) {
  if (!driver.opened || driver.lost || size == 0) return;
  if (driver.in_begin > 0) {
    std::memmove(driver.input, driver.input + driver.in_begin, driver.in_end - driver.in_begin);
    driver.in_end -= driver.in_begin;
    driver.in_begin = 0;
  }
  size = std::min(size, input_size - driver.in_end);
  std::memcpy(driver.input + driver.in_end, bytes, size);
  driver.in_end += size;
}

const LinkBackend* fossil_link() { return driver.opened ? driver.link : nullptr; }
const LinkEnds& fossil_ends() { return driver.ends; }
void fossil_lose_carrier() { lose_carrier(); }
bool fossil_carrier_lost() { return driver.lost; }
bool fossil_link_refused() { return driver.refused; }

void fossil_watch_carrier(bool force) {
  if (!driver.carrier_looks || driver.lost) return;
  long long now = monotonic_ms();
  if (!force && now - driver.last_carrier_look < carrier_look_ms) return;
  driver.last_carrier_look = now;
  if (!driver.link->carrier_up(driver.ends)) lose_carrier();
}

int fossil_wait_fds(pollfd* fds, bool want_input) {
  if (!driver.opened || driver.lost) return 0;
  driver.link->finish_output();
  fossil_push();
  if (driver.lost) return 0;
  const LinkEnds& ends = driver.ends;
  short out_events = fossil_pending() ? POLLOUT : 0;
  int count = 0;
  if (ends.in.fd == ends.out.fd) {
    fds[count++] = {ends.in.fd, static_cast<short>((want_input ? POLLIN : 0) | out_events), 0};
  } else {
    fds[count++] = {ends.in.fd, static_cast<short>(want_input ? POLLIN : 0), 0};
    fds[count++] = {ends.out.fd, out_events, 0};
  }
  return count;
}

void fossil_wait_result(const pollfd* fds, int count) {
  for (int i = 0; i < count; ++i) {
    short seen = fds[i].revents;
    if (seen & POLLNVAL) lose_carrier();
    if (fds[i].fd == driver.ends.in.fd && (seen & (POLLIN | POLLHUP | POLLERR))) driver.input_hint = true;
    // An output side that hangs up on its own would otherwise wake every wait at once.
    if (fds[i].fd != driver.ends.in.fd && (seen & (POLLHUP | POLLERR))) lose_carrier();
    if (seen & POLLOUT) fossil_push();
  }
  fossil_watch_carrier(true);
}

int fossil_wait_timeout_ms() { return driver.opened ? driver.link->carrier_wait_ms : -1; }

// Looks at the descriptor for input only when a wait saw it ready, the last read filled the
// buffer, or input_look_ms have passed: the releases before every request must not cost reads.
bool input_look_due() {
  if (driver.input_hint) return true;
  if (++driver.release_calls < clock_every) return false;
  driver.release_calls = 0;
  return monotonic_ms() - driver.last_input_look >= input_look_ms;
}

void fossil_take_input() {
  if (driver.opened && !driver.lost && input_empty() && input_look_due()) fill_input();
}

uint16_t fossil_status(uint8_t port) {
  ensure_open(port);
  uint16_t status = fossil_al_always;
  if (!driver.lost) {
    if (driver.carrier_looks) fossil_watch_carrier(false);
    // A full buffer is a wait for the caller to take output: it blocks until there is room,
    // the line goes or a signal comes, as a transmit on a full FOSSIL buffer would.
    if (!driver.lost && fossil_queue_room() < 2) drain_wait(2, -1, true, false);
  }
  // A line that is gone takes everything (and drops it), so no wait for room outlasts it.
  if (driver.lost) return status | fossil_thre | fossil_tsre;
  status |= fossil_dcd;
  if (!input_empty()) status |= fossil_rda;
  if (fossil_queue_room() >= 2) status |= fossil_thre;
  if (output_empty()) status |= fossil_tsre;
  return status;
}

void fossil_transmit_run(uint8_t port, const uint8_t* bytes, size_t size) {
  ensure_open(port);
  if (driver.lost) return;
  driver.link->write(bytes, size);
  bool stale = false;
  if (++driver.transmit_calls >= clock_every) {
    driver.transmit_calls = 0;
    stale = monotonic_ms() - driver.pending_since >= pending_push_ms;
  }
  if (driver.out_end - driver.out_begin >= output_size / 2 || stale) {
    fossil_push();
    driver.pending_since = monotonic_ms();
  }
}

uint8_t fossil_receive(uint8_t port) {
  ensure_open(port);
  while (input_empty()) {
    if (driver.lost) return 0;
    fill_input();
    if (!input_empty() || driver.lost) continue;
    wait_for(WaitAsk{.sources = wait_on(wait_link) | wait_on(wait_signals)});
  }
  return driver.input[driver.in_begin++];
}

bool fossil_ask_terminal(uint8_t port, int limit_ms, char* name, size_t name_size) {
  ensure_open(port);
  if (driver.lost || driver.link->ask_terminal == nullptr) return false;
  driver.link->ask_terminal();
  long long deadline = monotonic_ms() + limit_ms;
  const char* told = "";
  for (;;) {
    fill_input_behind();
    if (driver.lost || driver.link->terminal_answer(told)) break;
    long long left = deadline - monotonic_ms();
    // A caller who types a bufferful before the greeting is not waited for any longer.
    if (left <= 0 || driver.in_end == input_size || signals_hangup_seen()) break;
    wait_for(WaitAsk{.sources = wait_on(wait_link) | wait_on(wait_signals), .limit_ms = static_cast<int>(left)});
  }
  if (driver.lost || told[0] == '\0') return false;
  std::snprintf(name, name_size, "%s", told);
  return true;
}

void fossil_flush(bool best_effort) {
  if (!driver.opened || driver.lost || driver.flushing) return;
  driver.flushing = true;
  driver.link->finish_output();
  if (best_effort)
    drain_wait(output_size, monotonic_ms() + 200, false, false);
  else
    drain_wait(output_size, -1, true, true);
  driver.flushing = false;
}

void fossil_send_queued() {
  if (!driver.opened || driver.lost || driver.flushing) return;
  driver.link->finish_output();
  fossil_push();
}
