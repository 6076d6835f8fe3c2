// Neither DESQview nor Windows exists on the host, but the host's scheduler always does: it is
// reported as a Windows enhanced-mode release, so that every release of the program reaches
// host_release below, which gives the processor up for real whenever the program only waits.
#include <algorithm>

#include "platform/console.h"
#include "platform/fossil.h"
#include "platform/multitasker.h"
#include "platform/posix/clock.h"
#include "platform/posix/fossil_driver.h"
#include "platform/posix/keyboard.h"
#include "platform/posix/signals.h"
#include "platform/posix/spy_server.h"
#include "platform/posix/wait.h"

namespace {

bool waiting = false;
int extra_wake_fd = -1;
// What the next blocking release may wait for beyond the line, the keyboard and the signals.
int next_limit_ms = -1;
bool next_watches_wake_fd = false;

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
  WaitSet set;
  WaitSlots link = wait_add_link(set, true);
  int keyboard = wait_add_keyboard(set);
  wait_add_signals(set);
  if (watch_wake_fd) wait_add(set, extra_wake_fd, POLLIN);
  WaitSlots spies = wait_add_spies(set);
  if (wait_block(set, wait_shorter(limit, fossil_wait_timeout_ms())) <= 0) {
    fossil_wait_result(set.fds, 0);
    return;
  }
  fossil_wait_result(wait_at(set, link), link.count);
  if (keyboard >= 0) keyboard_wait_result(wait_seen(set, keyboard));
  spy_wait_result(wait_at(set, spies), spies.count);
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
    WaitSet set;
    WaitSlots link = wait_add_link(set, watch_input);
    int input_fd = fossil_ends().in.fd;
    pollfd* link_fds = set.fds + link.first;
    for (int i = 0; i < link.count; ++i)
      if (link_fds[i].fd == input_fd) link_fds[i].events |= POLLRDHUP;
    int signals = wait_add_signals(set);
    WaitSlots spies = wait_add_spies(set);
    int timeout = wait_shorter(static_cast<int>(left), fossil_wait_timeout_ms());
    bool news = wait_block(set, timeout) > 0 && wait_seen(set, signals) != 0;
    for (int i = 0; i < link.count; ++i)
      if (link_fds[i].fd == input_fd && line_news(link_fds[i].revents, watch_input)) news = true;
    fossil_wait_result(link_fds, link.count);
    // A spy's keys wait in the keyboard's queue for the program, as local keys do in a pause.
    spy_wait_result(wait_at(set, spies), spies.count);
    if (news || fossil_carrier_lost()) return static_cast<int>(std::max<long long>(deadline - monotonic_ms(), 1));
  }
  return 0;
}
