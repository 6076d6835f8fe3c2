#pragma once
// The one place where the program blocks: a wait gathers the descriptors of the sources that
// matter to it (the link, the keyboard, the signals, a directory watch, a program and its relay,
// the spies), makes one poll() on all of them, and hands each source back its own part.
#include <poll.h>

#include "platform/posix/spy_server.h"

// Enough for the widest wait: the link's two ends, the keyboard, the signals, a watch, a
// program's end with its relay, and the spies.
constexpr int wait_max_fds = 8 + spy_max_wait_fds;

struct WaitSet {
  pollfd fds[wait_max_fds];
  int count = 0;
};

// Where one source's entries sit in a set.
struct WaitSlots {
  int first = 0;
  int count = 0;
};

// One descriptor, and the slot it has. A negative descriptor keeps its slot, which poll skips:
// a wait whose layout is fixed stays the same whatever it watches this time.
int wait_add(WaitSet& set, int fd, short events);
// For a source that lays out its own entries (at most three, or spy_max_wait_fds for the
// spies): where they go, and then how many it wrote there.
pollfd* wait_tail(WaitSet& set);
WaitSlots wait_took(WaitSet& set, int count);

// The sources every wait may have.
WaitSlots wait_add_link(WaitSet& set, bool want_input);
int wait_add_signals(WaitSet& set);
int wait_add_keyboard(WaitSet& set);  // -1, and no slot, without a local keyboard
WaitSlots wait_add_spies(WaitSet& set);

const pollfd* wait_at(const WaitSet& set, WaitSlots slots);
short wait_seen(const WaitSet& set, int slot);  // 0 for slot -1

// Blocks on the whole set until one is ready or timeout_ms pass (-1: no limit); poll's answer.
int wait_block(WaitSet& set, int timeout_ms);
// Only the time: for the pauses between looks that have nothing to watch.
void wait_sleep(int ms);
// The shorter of two timeouts, -1 being none.
int wait_shorter(int a, int b);
