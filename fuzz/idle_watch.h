#pragma once
// Tells the parent when the forked call waits for the caller with every key sent so far taken,
// so that the parent can send the next keys, drop a message or hang up at that point and never
// sooner: the same input then takes the same road every time, without any timed wait.
//
// The program waits for the caller in poll() on the link with POLLIN and a timeout, and only
// once its own input buffer is empty; while a program it started runs, such a wait is the
// relay's, which hands the keys to the program, and does not count. This executable's poll()
// (it takes the place of the C library's, and of the sanitizer's wrapper, for the whole
// program) checks, in the call's child only, that the socket holds nothing either, and posts
// how many writes the parent had made then: a wait from before the last write is never taken
// for one after it.
//
// Include in one source file only: it defines poll().
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace idle_watch {

struct Shared {
  // Held by the parent across each write of keys and by the child across its look at the
  // socket, so that the child never looks while keys are on their way: a look then would find
  // the socket empty, the keys would arrive and be taken at once, and the wait after them would
  // go unnoticed.
  pthread_mutex_t lock;
  std::atomic<unsigned> written{0};  // the parent's writes of keys
  std::atomic<unsigned> idle_at{0};  // `written` as the child saw it when it last waited idle
  std::atomic<unsigned> idle_fds{0};  // how many descriptors that wait watched
};

// Robust: a child that dies holding the lock must not stop the parent.
inline void lock(Shared& shared) {
  if (pthread_mutex_lock(&shared.lock) == EOWNERDEAD) pthread_mutex_consistent(&shared.lock);
}

struct State {
  Shared* shared = nullptr;
  int link_fd = -1;       // in the child: the call's end of the link
  int notice_write = -1;  // in the child: a byte here wakes the parent
  int notice_read = -1;   // in the parent
};

inline State& state() {
  static State s;
  return s;
}

// Once, in the parent.
inline void prepare() {
  State& s = state();
  if (s.shared != nullptr) return;
  void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) std::abort();
  s.shared = new (memory) Shared;
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  if (pthread_mutex_init(&s.shared->lock, &attributes) != 0) std::abort();
  int notice[2];
  if (pipe2(notice, O_CLOEXEC | O_NONBLOCK) != 0) std::abort();
  s.notice_read = notice[0];
  s.notice_write = notice[1];
}

// In the parent, before each fork.
inline void reset() {
  State& s = state();
  s.shared->written.store(0);
  s.shared->idle_at.store(~0u);
  char sink[64];
  while (read(s.notice_read, sink, sizeof sink) > 0) {
  }
}

inline void watch_in_child(int link_fd) { state().link_fd = link_fd; }

// In the parent: one write of keys to the socket, counted. A call that has ended is no signal.
inline ssize_t write_keys(int fd, const void* keys, size_t size) {
  Shared& shared = *state().shared;
  lock(shared);
  ssize_t n = send(fd, keys, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n > 0) shared.written.fetch_add(1);
  pthread_mutex_unlock(&shared.lock);
  return n;
}

// In the parent: the child's last wait watched more than the link and its signals, which at the
// prompt is the home directory, for node messages.
inline bool idle_watches_more() { return state().shared->idle_fds.load() > 2; }

// In the parent: the child waits with everything written so far taken.
inline bool idle_now() {
  const Shared& shared = *state().shared;
  return shared.idle_at.load() == shared.written.load();
}

inline void note_wait(const pollfd* fds, nfds_t count, int timeout) {
  State& s = state();
  if (s.link_fd < 0 || timeout == 0) return;
  bool for_input = false;
  for (nfds_t i = 0; i < count; ++i) {
    if (fds[i].fd != s.link_fd) continue;
    if (fds[i].events & POLLOUT) return;  // still sending: not a wait for the caller
    for_input |= (fds[i].events & POLLIN) != 0;
  }
  if (!for_input) return;
  // A program the call runs has the caller meanwhile: its relay's waits are not the call's.
  siginfo_t child{};
  if (waitid(P_ALL, 0, &child, WEXITED | WNOHANG | WNOWAIT) == 0) return;
  lock(*s.shared);
  unsigned written = s.shared->written.load();
  int queued = 0;
  bool empty = ioctl(s.link_fd, FIONREAD, &queued) == 0 && queued == 0;
  pthread_mutex_unlock(&s.shared->lock);
  if (!empty) return;
  s.shared->idle_fds.store(static_cast<unsigned>(count));
  s.shared->idle_at.store(written);
  char byte = 0;
  [[maybe_unused]] ssize_t ignored = write(s.notice_write, &byte, 1);
}

}  // namespace idle_watch

extern "C" int poll(pollfd* fds, nfds_t count, int timeout) {
  idle_watch::note_wait(fds, count, timeout);
  if (timeout < 0) return ppoll(fds, count, nullptr, nullptr);
  timespec limit = {timeout / 1000, (timeout % 1000) * 1000000L};
  return ppoll(fds, count, &limit, nullptr);
}
