#pragma once
// The one place where the program blocks. Every source of events (the link, the keyboard, the
// signals, a directory watch, a running program, the spies) is registered here once, when it
// comes into being; a wait names the sources it is for, makes one poll() on all of their
// descriptors, and hands each source back what its own descriptors reported.
#include <poll.h>

#include "platform/posix/spy_server.h"

// In the order their results are handed back.
enum WaitSource : unsigned {
  wait_link,
  wait_keyboard,
  wait_signals,
  wait_dir_watch,
  wait_home_duty,
  wait_child,
  wait_spies,
  wait_source_count
};
using WaitSources = unsigned;
constexpr WaitSources wait_on(WaitSource source) { return 1u << source; }

// The largest number of descriptors one source lays out: a running program's end with its relay
// (at most three), or the spies.
constexpr int wait_source_max_fds = spy_max_wait_fds;

struct WaitAsk {
  WaitSources sources = 0;
  int limit_ms = -1;  // -1: none beyond what the sources themselves need
  // How the link is watched, when it is one of the sources. Most waits end on its input; a pause
  // takes the input side's hang-up as the carrier gone even while it leaves the input queued; a
  // drain waits for room to send, with the input only noted.
  bool link_input = true;
  bool link_hang_up = false;
  bool link_drain = false;
  // The caller looks at what was seen itself (wait_seen): no source's result runs.
  bool own_results = false;
};

// A source's part in a wait. entries lays out its descriptors for this ask (at most
// wait_source_max_fds) and gives how many; result takes what they reported, after every wait the
// source was in, timed out or not; limit_ms is how long a wait may last while it is in (-1 none).
struct WaitHooks {
  int (*entries)(pollfd* fds, const WaitAsk& ask) = nullptr;
  void (*result)(const pollfd* fds, int count, const WaitAsk& ask) = nullptr;
  int (*limit_ms)() = nullptr;
  // A duty kept in every wait, asked for or not, and out of sight of the waits' callers: its
  // result always runs, and a wait that it alone ends, or that its own limit_ms ends, goes on
  // waiting.
  bool every_wait = false;
};
void wait_register(WaitSource source, const WaitHooks& hooks);
// A source that is one descriptor watched for input, whose owner looks at it when it needs to.
void wait_register_fd(WaitSource source, int fd);
void wait_unregister(WaitSource source);

// Blocks until a descriptor of the asked sources is ready or the shortest of the limits passes;
// poll's answer.
int wait_for(const WaitAsk& ask);
// What a source's descriptors reported in the last wait, together; 0 when it had none there.
short wait_seen(WaitSource source);
// Its entries in the last wait, for a source whose descriptors mean different things.
const pollfd* wait_entries(WaitSource source, int* count);
// Only the time: for the pauses between looks that have nothing to watch.
void wait_sleep(int ms);
// The shorter of two timeouts, -1 being none.
int wait_shorter(int a, int b);
