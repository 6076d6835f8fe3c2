// The table of sources and the waits' one poll().
#include "platform/posix/wait.h"

#include <algorithm>

#include "platform/posix/clock.h"

namespace {

struct Registered {
  bool on = false;
  WaitHooks hooks;
  int fd = -1;  // a plain descriptor source, without entries of its own
};

struct Span {
  int first = 0;
  int count = 0;
};

constexpr int wait_max_fds = wait_source_count * wait_source_max_fds;

Registered sources[wait_source_count];
// What the last wait saw. A source's result may wait on its own (the keyboard reads what a
// hung-up terminal still holds), so each wait works on its own copy and keeps it here at the end.
pollfd last_fds[wait_max_fds];
Span last_spans[wait_source_count];

int lay_out(const Registered& source, pollfd* at, const WaitAsk& ask) {
  if (source.hooks.entries != nullptr) return std::min(source.hooks.entries(at, ask), wait_source_max_fds);
  if (source.fd < 0) return 0;
  *at = {source.fd, POLLIN, 0};
  return 1;
}

}  // namespace

void wait_register(WaitSource source, const WaitHooks& hooks) { sources[source] = {true, hooks, -1}; }

void wait_register_fd(WaitSource source, int fd) { sources[source] = {true, WaitHooks{}, fd}; }

void wait_unregister(WaitSource source) { sources[source] = Registered{}; }

int wait_for(const WaitAsk& ask) {
  pollfd fds[wait_max_fds];
  Span spans[wait_source_count];
  long long deadline = ask.limit_ms < 0 ? -1 : monotonic_ms() + ask.limit_ms;
  for (;;) {
    int count = 0, asked_count = 0;
    long long now = monotonic_ms();
    int limit = deadline < 0 ? -1 : static_cast<int>(std::max(deadline - now, 0LL));
    int sources_limit = -1;
    for (unsigned s = 0; s < wait_source_count; ++s) {
      spans[s] = {count, 0};
      const Registered& source = sources[s];
      if (!source.on || !(ask.sources & wait_on(static_cast<WaitSource>(s)))) continue;
      spans[s].count = lay_out(source, fds + count, ask);
      count += spans[s].count;
      if (source.hooks.limit_ms != nullptr) sources_limit = wait_shorter(sources_limit, source.hooks.limit_ms());
    }
    // The sources' limits hold from when they were first asked: a wait that a duty's time
    // goes on with does not start them again.
    if (sources_limit >= 0 && (deadline < 0 || now + sources_limit < deadline)) deadline = now + sources_limit;
    limit = wait_shorter(limit, sources_limit);
    asked_count = count;
    // A look with nothing to look at needs no system call, nor do the duties.
    if (count == 0 && limit == 0) {
      std::copy(spans, spans + wait_source_count, last_spans);
      return 0;
    }
    int duty_limit = -1;
    for (unsigned s = 0; s < wait_source_count; ++s) {
      const Registered& source = sources[s];
      if (!source.on || !source.hooks.every_wait || (ask.sources & wait_on(static_cast<WaitSource>(s)))) continue;
      spans[s] = {count, lay_out(source, fds + count, ask)};
      count += spans[s].count;
      if (source.hooks.limit_ms != nullptr) duty_limit = wait_shorter(duty_limit, source.hooks.limit_ms());
    }
    // A duty's own time (a descriptor it leaves out for a while) ends the poll, not the wait.
    bool duty_first = duty_limit >= 0 && (limit < 0 || duty_limit < limit);
    int ready = poll(fds, static_cast<nfds_t>(count), duty_first ? duty_limit : limit);
    // A poll cut short by a signal reports nothing.
    if (ready < 0)
      for (int i = 0; i < count; ++i) fds[i].revents = 0;
    int asked_ready = 0;
    for (int i = 0; i < asked_count; ++i) asked_ready += fds[i].revents != 0;
    for (unsigned s = 0; s < wait_source_count; ++s) {
      const Registered& source = sources[s];
      bool asked = (ask.sources & wait_on(static_cast<WaitSource>(s))) != 0;
      if (!source.on || source.hooks.result == nullptr || !(asked || source.hooks.every_wait)) continue;
      if (ask.own_results && !source.hooks.every_wait) continue;
      source.hooks.result(fds + spans[s].first, spans[s].count, ask);
    }
    std::copy(fds, fds + count, last_fds);
    std::copy(spans, spans + wait_source_count, last_spans);
    bool timed_out = (ready == 0 && !duty_first) || (deadline >= 0 && monotonic_ms() >= deadline);
    if (ready < 0 || asked_ready > 0 || timed_out) return ready < 0 ? ready : asked_ready;
  }
}

short wait_seen(WaitSource source) {
  short seen = 0;
  for (int i = 0; i < last_spans[source].count; ++i)
    seen = static_cast<short>(seen | last_fds[last_spans[source].first + i].revents);
  return seen;
}

const pollfd* wait_entries(WaitSource source, int* count) {
  *count = last_spans[source].count;
  return last_fds + last_spans[source].first;
}

void wait_sleep(int ms) { wait_for(WaitAsk{.sources = 0, .limit_ms = ms}); }

int wait_shorter(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}
