// Neither DESQview nor Windows exists on the host, but the host's scheduler always does: it is
// reported as a Windows enhanced-mode release, so that every release of the program reaches
// host_release below, which gives the processor up for real whenever the program only waits.
#include <poll.h>

#include <algorithm>

#include "platform/console.h"
#include "platform/fossil.h"
#include "platform/multitasker.h"
#include "platform/posix/clock.h"
#include "platform/posix/fossil_driver.h"
#include "platform/posix/keyboard.h"
#include "platform/posix/signals.h"
#include "platform/posix/spy_server.h"

namespace {

bool waiting = false;
int extra_wake_fd = -1;
// What the next blocking release may wait for beyond the line, the keyboard and the signals.
int next_limit_ms = -1;
bool next_watches_wake_fd = false;

// The shorter of two poll timeouts, -1 being none.
int shorter(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}

void host_release() {
  if (!waiting) return;
  // One block per look that found nothing: a second release in a row, with no look between,
  // is not a wait and must not stall.
  waiting = false;
  int limit = next_limit_ms;
  bool watch_wake_fd = next_watches_wake_fd && extra_wake_fd >= 0;
  next_limit_ms = -1;
  next_watches_wake_fd = false;
  // A line found gone by the last look is acted on at the next carrier check, straight away.
  if (fossil_carrier_lost()) return;
  console_refresh(true);
  pollfd fds[5 + spy_max_wait_fds];
  int link_count = fossil_wait_fds(fds, true);
  int count = link_count;
  int keyboard = keyboard_wait_fd();
  int keyboard_slot = -1;
  if (keyboard >= 0) {
    keyboard_slot = count;
    fds[count++] = {keyboard, POLLIN, 0};
  }
  fds[count++] = {signals_wake_fd(), POLLIN, 0};
  if (watch_wake_fd) fds[count++] = {extra_wake_fd, POLLIN, 0};
  int spy_first = count;
  count += spy_wait_fds(fds + count);
  if (poll(fds, static_cast<nfds_t>(count), shorter(limit, fossil_wait_timeout_ms())) <= 0) {
    fossil_wait_result(fds, 0);
    return;
  }
  fossil_wait_result(fds, link_count);
  if (keyboard_slot >= 0) keyboard_wait_result(fds[keyboard_slot].revents);
  spy_wait_result(fds + spy_first, count - spy_first);
}

// What the input side of the link reported: true when the pause has to end for it.
bool line_news(short seen, bool watch_input) {
  // A hang-up with keys still queued is the carrier gone all the same: the caller is not there
  // to see what they would do, and a guesser must not slip past the wait by closing early.
  if (seen & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) {
    fossil_lose_carrier();
    return true;
  }
  return watch_input && (seen & POLLIN);
}

}  // namespace

bool mt_desqview_present() { return false; }
bool mt_int2f_vector_null() { return false; }
bool mt_windows_enhanced_present() { return true; }
void mt_release_windows() { host_release(); }
void mt_release_desqview() { host_release(); }

void mt_start() { signals_start(); }
void mt_set_waiting(bool now_waiting) { waiting = now_waiting; }
void mt_set_wake_fd(int fd) { extra_wake_fd = fd; }

void mt_next_wait(int limit_ms, bool watch_wake_fd) {
  next_limit_ms = limit_ms;
  next_watches_wake_fd = watch_wake_fd;
}

int mt_pause(int ms, bool watch_input) {
  waiting = false;
  long long deadline = monotonic_ms() + ms;
  for (long long left = ms; left > 0; left = deadline - monotonic_ms()) {
    if (fossil_carrier_lost() || signals_hangup_seen()) return static_cast<int>(left);
    console_refresh(true);
    pollfd fds[3 + spy_max_wait_fds];
    int link_count = fossil_wait_fds(fds, watch_input);
    int input_fd = fossil_ends().in.fd;
    for (int i = 0; i < link_count; ++i)
      if (fds[i].fd == input_fd) fds[i].events |= POLLRDHUP;
    fds[link_count] = {signals_wake_fd(), POLLIN, 0};
    int spy_first = link_count + 1;
    int count = spy_first + spy_wait_fds(fds + spy_first);
    int timeout = shorter(static_cast<int>(left), fossil_wait_timeout_ms());
    bool news = poll(fds, static_cast<nfds_t>(count), timeout) > 0 && fds[link_count].revents != 0;
    for (int i = 0; i < link_count; ++i)
      if (fds[i].fd == input_fd && line_news(fds[i].revents, watch_input)) news = true;
    fossil_wait_result(fds, link_count);
    // A spy's keys wait in the keyboard's queue for the program, as local keys do in a pause.
    spy_wait_result(fds + spy_first, count - spy_first);
    if (news || fossil_carrier_lost()) return static_cast<int>(std::max<long long>(deadline - monotonic_ms(), 1));
  }
  return 0;
}
