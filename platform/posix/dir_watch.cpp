// One node watches the shared directory for every node of its user: the kernel can't tell a
// watcher only of the names that concern it, so a watch in each node would wake each of them
// for every name made there (a drop file, a spy socket, another node's claim). The node that
// holds the lock watches and pokes the channel of the node that a name concerns; the others
// wait on the holder's end, which every wait takes in, to elect one of them in its place. A new
// holder has every node search once, for what arrived while no one watched. A node that can't
// take part (no channel, no lock, no pidfd) watches on its own, and without a watch it looks
// every few seconds. The watch hears only what this machine writes: on a home that other
// machines write to as well, the election stays among this machine's nodes (its channels are
// kept on this machine) and every node also looks at an interval of its own.
//
// The holder reads the kernel's queue as soon as it fills while the reads that find nothing for
// any node are few. In a home directory busy with names of no concern (a drop file moved in and
// out for each call, many calls at once), it would otherwise wake for each of them: after a few
// such reads close together, the queue is read at most once every idle_read_interval_ms, and
// what came meanwhile, a message included, is told at that read. So a message waits at most
// that long, and only in a directory that busy.
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dir_watch.h"
#include "platform/dos.h"
#include "platform/posix/clock.h"
#include "platform/posix/dir_events.h"
#include "platform/posix/home_look.h"
#include "platform/posix/wait.h"
#include "platform/posix/wake_channels.h"

namespace {

enum class Role { Unwatched, Alone, Holder, Follower };

Role role = Role::Unwatched;
unsigned own_node = 0;
DirWatchAddressee addressee_of = nullptr;
char host_dir[4096];
int duty_fd = -1;  // the holder's watch, or the holder's end as a follower sees it
bool pending = true;
constexpr int unwatched_look_ms = 5000;

// The reads that told no node, as a rate with room for a burst: each moves the time of the
// next one due idle_read_interval_ms on (from now, at the least); the queue is read again while
// that time lies less than the burst's room ahead.
constexpr long long idle_read_interval_ms = 2000;
constexpr long long idle_read_burst = 4;
long long idle_read_due_ms = 0;
bool told = false;

void tell_nodes(int node) {
  told = true;
  wake_nodes(node);
}

// How long the holder leaves its queue alone yet; 0 when it reads it as soon as it fills.
long long quiet_left_ms() {
  if (role != Role::Holder) return 0;
  long long left = idle_read_due_ms - (idle_read_burst - 1) * idle_read_interval_ms - monotonic_ms();
  return left > 0 ? left : 0;
}

void take_as_holder() {
  told = false;
  dir_events_take();
  if (told) return;
  long long now = monotonic_ms();
  idle_read_due_ms = (idle_read_due_ms > now ? idle_read_due_ms : now) + idle_read_interval_ms;
}

void arrived_here(int node) {
  if (node == dir_watch_every_node || node == static_cast<int>(own_node)) pending = true;
}

void start_alone() {
  if (duty_fd >= 0 && role == Role::Follower) close(duty_fd);
  wake_channel_remove();
  wait_unregister(wait_home_duty);
  duty_fd = -1;
  int fd = dir_events_open(host_dir, addressee_of, arrived_here);
  role = fd < 0 ? Role::Unwatched : Role::Alone;
  pending = true;
  if (fd >= 0)
    wait_register_fd(wait_dir_watch, fd);
  else
    wait_unregister(wait_dir_watch);
}

int duty_entries(pollfd* fds, const WaitAsk&) {
  if (duty_fd < 0 || quiet_left_ms() > 0) return 0;
  fds[0] = {duty_fd, POLLIN, 0};
  return 1;
}

int duty_limit_ms() {
  long long left = quiet_left_ms();
  return left > 0 ? static_cast<int>(left) : -1;
}

void elect();

void duty_result(const pollfd* fds, int count, const WaitAsk&) {
  if (count == 0 || fds[0].revents == 0) return;
  if (role == Role::Holder)
    take_as_holder();
  else if (role == Role::Follower)
    elect();
}

// The process that holds the lock, as a pidfd checked to be the holder still after it was
// opened; -1 when the lock is free, -2 when the holder can't be known (another pid namespace, a
// kernel without pidfd).
int holder_end() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(wake_lock_fd(), F_GETLK, &lock) != 0) return -2;
    if (lock.l_type == F_UNLCK) return -1;
    pid_t pid = lock.l_pid;
    if (pid <= 0) return -2;
    int end = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (end < 0) {
      if (errno == ESRCH) continue;
      return -2;
    }
    struct flock again {};
    again.l_type = F_WRLCK;
    again.l_whence = SEEK_SET;
    if (fcntl(wake_lock_fd(), F_GETLK, &again) == 0 && again.l_type != F_UNLCK && again.l_pid == pid) return end;
    close(end);
  }
  return -2;
}

// Without a watch of its own the holder has every node look at its own looks, a few seconds
// apart.
void hold() {
  role = Role::Holder;
  duty_fd = dir_events_open(host_dir, addressee_of, tell_nodes);
  // Whatever arrived while no node watched, every node looks for.
  wake_nodes(dir_watch_every_node);
}

void elect() {
  if (duty_fd >= 0 && role == Role::Follower) close(duty_fd);
  duty_fd = -1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(wake_lock_fd(), F_SETLK, &lock) == 0) {
      hold();
      return;
    }
    if (errno != EAGAIN && errno != EACCES) break;
    int end = holder_end();
    if (end == -1) continue;
    if (end < 0) break;
    role = Role::Follower;
    duty_fd = end;
    return;
  }
  start_alone();
}

}  // namespace

bool dir_watch_start(const char* dos_dir, unsigned node, DirWatchAddressee addressee) {
  if (role != Role::Unwatched || !dos_host_path(dos_dir, PathOrigin::Program, host_dir, sizeof host_dir)) return false;
  own_node = node;
  addressee_of = addressee;
  pending = true;
  bool remote = home_look_start(host_dir);
  if (!wake_channels_open(host_dir, node, remote)) {
    start_alone();
    return role != Role::Unwatched;
  }
  wait_register_fd(wait_dir_watch, wake_channel_fd());
  wait_register(wait_home_duty, {duty_entries, duty_result, duty_limit_ms, true});
  elect();
  return role != Role::Unwatched;
}

namespace {

bool watch_changed() {
  switch (role) {
    case Role::Unwatched:
      return true;
    case Role::Alone:
      dir_events_take();
      break;
    case Role::Holder:
      if (duty_fd < 0) {
        wake_nodes(dir_watch_every_node);
        wake_channel_drain();
        return true;
      }
      dir_events_take();
      [[fallthrough]];
    case Role::Follower:
      if (wake_channel_drain()) pending = true;
      break;
  }
  bool changed = pending;
  pending = false;
  return changed;
}

}  // namespace

bool dir_watch_changed() { return home_look_due(watch_changed()); }

int dir_watch_look_ms() {
  int watch_ms = role == Role::Unwatched || (role == Role::Holder && duty_fd < 0) ? unwatched_look_ms : -1;
  return wait_shorter(watch_ms, home_look_wait_ms());
}
