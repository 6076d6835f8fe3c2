#include "platform/posix/file_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#ifndef sigev_notify_thread_id
#define sigev_notify_thread_id _sigev_un._tid
#endif

namespace {

volatile sig_atomic_t wait_over = 0;

void on_wait_over(int) { wait_over = 1; }

// A real-time signal that nothing else in our programs uses; handled without SA_RESTART, so
// that it ends a lock call that waits, which is the whole of its work.
int wait_signal() { return SIGRTMIN + 3; }

bool busy_errno() { return errno == EWOULDBLOCK || errno == EAGAIN || errno == EACCES; }

bool take_flock(int fd, bool wait) {
  int taken;
  do taken = flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB);
  while (taken != 0 && errno == EINTR && !wait_over);
  return taken == 0;
}

bool take_record_lock(int fd, bool wait) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  int taken;
  do taken = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
  while (taken != 0 && errno == EINTR && !wait_over);
  return taken == 0;
}

void release_record_lock(int fd) {
  struct flock lock {};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  fcntl(fd, F_OFD_SETLK, &lock);
}

// Both, or neither: a record lock that can't be had gives the flock back.
FileLock take_both(int fd, bool wait) {
  if (!take_flock(fd, wait)) return busy_errno() && !wait ? FileLock::Busy : FileLock::Failed;
  if (take_record_lock(fd, wait)) return FileLock::Held;
  int saved = errno;
  flock(fd, LOCK_UN);
  errno = saved;
  return busy_errno() && !wait ? FileLock::Busy : FileLock::Failed;
}

// The timer that cuts a bounded wait: first at the bound, then again every 50 ms, in case the
// first signal came just before the call began to wait. Made once for each thread that waits
// (the log takes a lock for every line), and only armed while it waits.
struct WaitTimer {
  timer_t timer{};
  bool made = false;
  pid_t owner = 0;
};

bool make_timer(WaitTimer& made) {
  static bool handled = [] {
    struct sigaction action {};
    action.sa_handler = on_wait_over;
    sigemptyset(&action.sa_mask);
    return sigaction(wait_signal(), &action, nullptr) == 0;
  }();
  if (!handled) return false;
  sigevent event {};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = wait_signal();
  event.sigev_notify_thread_id = static_cast<pid_t>(syscall(SYS_gettid));
  made.made = timer_create(CLOCK_MONOTONIC, &event, &made.timer) == 0;
  made.owner = getpid();
  return made.made;
}

class WaitBound {
 public:
  explicit WaitBound(int wait_ms) {
    thread_local WaitTimer ours;
    // A child of fork has none of its parent's timers: it makes its own.
    if ((!ours.made || ours.owner != getpid()) && !make_timer(ours)) return;
    sigset_t signal;
    sigemptyset(&signal);
    sigaddset(&signal, wait_signal());
    pthread_sigmask(SIG_UNBLOCK, &signal, &saved_mask_);
    wait_over = 0;
    itimerspec when {};
    when.it_value = {wait_ms / 1000, static_cast<long>(wait_ms % 1000) * 1000000L};
    when.it_interval = {0, 50 * 1000000L};
    if (timer_settime(ours.timer, 0, &when, nullptr) == 0) timer_ = &ours.timer;
    else restore_mask();
  }
  ~WaitBound() {
    if (timer_ == nullptr) return;
    itimerspec off {};
    timer_settime(*timer_, 0, &off, nullptr);
    restore_mask();
    wait_over = 0;
  }
  WaitBound(const WaitBound&) = delete;
  WaitBound& operator=(const WaitBound&) = delete;
  // Without a timer a bounded wait could wait for ever: the caller goes without the lock.
  bool armed() const { return timer_ != nullptr; }

 private:
  void restore_mask() {
    if (sigismember(&saved_mask_, wait_signal()) == 1) pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
  }
  timer_t* timer_ = nullptr;
  sigset_t saved_mask_{};
};

}  // namespace

FileLock lock_file(int fd, int wait_ms) {
  if (wait_ms <= 0) return take_both(fd, wait_ms < 0);
  // The first try does not wait for another holder, but may still wait for a lock manager
  // that does not answer, so the timer runs from the start.
  WaitBound bound(wait_ms);
  if (!bound.armed()) return take_both(fd, false) == FileLock::Held ? FileLock::Held : FileLock::Failed;
  FileLock result = take_both(fd, false);
  if (result == FileLock::Busy) result = take_both(fd, true);
  if (result == FileLock::Failed && wait_over) errno = ETIMEDOUT;
  return result;
}

void unlock_file(int fd) {
  release_record_lock(fd);
  flock(fd, LOCK_UN);
}
