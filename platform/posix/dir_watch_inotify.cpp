#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/dir_watch.h"
#include "platform/dos.h"
#include "platform/multitasker.h"
#include "platform/posix/dos_names.h"

namespace {

int watch_fd = -1;
std::string watched_dir;
DirWatchConcerns concerns_of = nullptr;
bool pending = true;
constexpr int unwatched_look_ms = 5000;

// A name made by link() holds a complete file, as long as the name it was linked from still
// exists; a name made by open() is complete only at its writer's close.
bool second_link(const char* name) {
  struct stat st{};
  return lstat((watched_dir + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1;
}

bool event_concerns(const inotify_event& event) {
  if (event.mask & IN_Q_OVERFLOW) return true;
  if (event.len == 0) return false;
  // A file made with O_TMPFILE and linked into place is closed under its nameless "#" entry.
  if (event.name[0] == '#') return (event.mask & IN_CLOSE_WRITE) != 0;
  if (!is_short_name(event.name) || !concerns_of(upper_ascii(event.name).c_str())) return false;
  if (event.mask & IN_CREATE) return second_link(event.name);
  return true;
}

}  // namespace

bool dir_watch_start(const char* dos_dir, DirWatchConcerns concerns) {
  char host[4096];
  if (watch_fd >= 0 || !dos_host_path(dos_dir, PathOrigin::Program, host, sizeof host)) return false;
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return false;
  // A file counts once it is complete: renamed into place, closed by its writer, or linked in
  // beside a name that already held it. Waking on every creation would find files still empty.
  if (inotify_add_watch(fd, host, IN_MOVED_TO | IN_CLOSE_WRITE | IN_CREATE | IN_ONLYDIR) < 0) {
    close(fd);
    return false;
  }
  watch_fd = fd;
  watched_dir = host;
  concerns_of = concerns;
  mt_set_wake_fd(fd);
  return true;
}

bool dir_watch_changed() {
  if (watch_fd < 0) return true;
  alignas(inotify_event) char events[4096];
  for (ssize_t got; (got = read(watch_fd, events, sizeof events)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if (event_concerns(*event)) pending = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  bool changed = pending;
  pending = false;
  return changed;
}

int dir_watch_look_ms() { return watch_fd < 0 ? unwatched_look_ms : -1; }
