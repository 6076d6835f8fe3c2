#include <sys/inotify.h>
#include <unistd.h>

#include <ctime>

#include "platform/dir_watch.h"
#include "platform/dos.h"
#include "platform/multitasker.h"

namespace {

int watch_fd = -1;
bool pending = true;
long long last_look_ms = 0;
constexpr long long safety_interval_ms = 5000;

long long now_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

bool dir_watch_start(const char* dos_dir) {
  char host[4096];
  if (watch_fd >= 0 || !dos_host_path(dos_dir, PathOrigin::Program, host, sizeof host)) return false;
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return false;
  // A file counts once it is complete: renamed into place, or closed by its writer. Waking on
  // its creation would find it still empty; a file locked at the last look is looked at again
  // when its writer closes it.
  if (inotify_add_watch(fd, host, IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
    close(fd);
    return false;
  }
  watch_fd = fd;
  mt_set_wake_fd(fd);
  return true;
}

bool dir_watch_changed() {
  long long now = now_ms();
  if (watch_fd < 0 || now - last_look_ms >= safety_interval_ms) pending = true;
  if (watch_fd >= 0) {
    alignas(inotify_event) char events[4096];
    while (read(watch_fd, events, sizeof events) > 0) pending = true;
  }
  if (!pending) return false;
  pending = false;
  last_look_ms = now;
  return true;
}
