// Neither DESQview nor Windows exists on the host, but the host's scheduler always does: it is
// reported as a Windows enhanced-mode release, so that every release of the program reaches
// host_release below, which gives the processor up for real whenever the program only waits.
#include <algorithm>

#include "platform/console.h"
#include "platform/fossil.h"
#include "platform/multitasker.h"
#include "platform/posix/clock.h"
#include "platform/posix/fossil_driver.h"
#include "platform/posix/signals.h"
#include "platform/posix/wait.h"

namespace {

bool waiting = false;
// What the next blocking release may wait for beyond the line, the keyboard and the signals.
int next_limit_ms = -1;
bool next_watches_dir = false;

void host_release() {
  // A release between two pieces of work is where the caller's bytes come in.
  if (!waiting) {
    fossil_take_input();
    return;
  }
  // One block per look that found nothing: a second release in a row, with no look between,
  // is not a wait and must not stall.
  waiting = false;
  WaitAsk ask{.sources = wait_on(wait_link) | wait_on(wait_keyboard) | wait_on(wait_signals) | wait_on(wait_spies) |
                         (next_watches_dir ? wait_on(wait_dir_watch) : 0u),
              .limit_ms = next_limit_ms};
  next_limit_ms = -1;
  next_watches_dir = false;
  // A line found gone by the last look is acted on at the next carrier check, straight away.
  if (fossil_carrier_lost()) return;
  console_refresh(true);
  wait_for(ask);
}

// Whether the line's input side brought something that a pause ends for.
bool line_input_seen() {
  int count = 0;
  const pollfd* link = wait_entries(wait_link, &count);
  for (int i = 0; i < count; ++i)
    if (link[i].fd == fossil_ends().in.fd && (link[i].revents & POLLIN)) return true;
  return false;
}

}  // namespace

bool mt_desqview_present() { return false; }
bool mt_int2f_vector_null() { return false; }
bool mt_windows_enhanced_present() { return true; }
void mt_release_windows() { host_release(); }
void mt_release_desqview() { host_release(); }

void mt_start() { signals_start(); }
void mt_set_waiting(bool now_waiting) { waiting = now_waiting; }

void mt_next_wait(int limit_ms, bool watch_dir) {
  next_limit_ms = limit_ms;
  next_watches_dir = watch_dir;
}

int mt_pause(int ms, bool watch_input) {
  waiting = false;
  long long deadline = monotonic_ms() + ms;
  for (long long left = ms; left > 0; left = deadline - monotonic_ms()) {
    if (fossil_carrier_lost() || signals_hangup_seen()) return static_cast<int>(left);
    console_refresh(true);
    // A spy's keys wait in the keyboard's queue for the program, as local keys do in a pause.
    WaitAsk ask{.sources = wait_on(wait_link) | wait_on(wait_signals) | wait_on(wait_spies),
                .limit_ms = static_cast<int>(left),
                .link_input = watch_input,
                .link_hang_up = true};
    bool news = wait_for(ask) > 0 && wait_seen(wait_signals) != 0;
    if (watch_input && line_input_seen()) news = true;
    if (news || fossil_carrier_lost()) return static_cast<int>(std::max<long long>(deadline - monotonic_ms(), 1));
  }
  return 0;
}
