// The waits' one poll(), and the sources every wait may have.
#include "platform/posix/wait.h"

#include <algorithm>

#include "platform/posix/fossil_driver.h"
#include "platform/posix/keyboard.h"
#include "platform/posix/signals.h"

int wait_add(WaitSet& set, int fd, short events) {
  set.fds[set.count] = {fd, events, 0};
  return set.count++;
}

pollfd* wait_tail(WaitSet& set) { return set.fds + set.count; }

WaitSlots wait_took(WaitSet& set, int count) {
  WaitSlots slots{set.count, count};
  set.count += count;
  return slots;
}

WaitSlots wait_add_link(WaitSet& set, bool want_input) {
  return wait_took(set, fossil_wait_fds(wait_tail(set), want_input));
}

int wait_add_signals(WaitSet& set) { return wait_add(set, signals_wake_fd(), POLLIN); }

int wait_add_keyboard(WaitSet& set) {
  int keyboard = keyboard_wait_fd();
  return keyboard < 0 ? -1 : wait_add(set, keyboard, POLLIN);
}

WaitSlots wait_add_spies(WaitSet& set) { return wait_took(set, spy_wait_fds(wait_tail(set))); }

const pollfd* wait_at(const WaitSet& set, WaitSlots slots) { return set.fds + slots.first; }

short wait_seen(const WaitSet& set, int slot) { return slot < 0 ? 0 : set.fds[slot].revents; }

int wait_block(WaitSet& set, int timeout_ms) {
  return poll(set.fds, static_cast<nfds_t>(set.count), timeout_ms);
}

void wait_sleep(int ms) { poll(nullptr, 0, ms); }

int wait_shorter(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}
