#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/dir_watch.h"
#include "platform/dos.h"
#include "platform/posix/dos_names.h"
#include "platform/posix/wait.h"

// The watch on the directory hears only names being made in it: a file renamed into place or
// linked in, a file created under its name. Each made name that concerns the poller gets a watch
// of its own for the close of a writer that still holds it. Writing to other files (a line
// appended to the log, a drop file rewritten in place) so wakes no idle poller. The kernel has no
// filter by name, so a name made in the directory (a drop file moved in, a spy socket, another
// node's claim) still wakes each watcher once, for no more than reading the event.

namespace {

int watch_fd = -1;
int dir_wd = -1;
std::string watched_dir;
DirWatchConcerns concerns_of = nullptr;
bool pending = true;
constexpr int unwatched_look_ms = 5000;

bool concerns(const char* name) { return is_short_name(name) && concerns_of(upper_ascii(name).c_str()); }

// Every close in the directory wakes the waits from now on, as when files had no watches of their
// own.
void hear_every_close() {
  inotify_add_watch(watch_fd, watched_dir.c_str(), IN_CLOSE_WRITE | IN_MASK_ADD | IN_ONLYDIR);
}

// A name that concerns the poller was made: its own watch brings the close of a writer that still
// holds it. Where the kernel gives no more watches, the directory's closes wake instead.
void watch_closes_of(const char* name) {
  constexpr uint32_t closes = IN_CLOSE_WRITE | IN_DONT_FOLLOW;
  if (inotify_add_watch(watch_fd, (watched_dir + "/" + name).c_str(), closes) < 0 && errno != ENOENT)
    hear_every_close();
}

// Whether a file made under its name already holds all it will: a second link to a file, or a
// file that no process has open for writing, which the kernel tells by refusing a read lease
// while one has. So a file written in place waits for its writer's close (which its watch,
// set before this look, brings), from its creation on; one made unnamed and linked in, or
// linked beside a finished file, is taken at once. Where no lease can be had (a file of another
// owner, a file system without leases) it counts as complete: the search's open that shuts
// writers out still waits for one that holds the lock that writers are asked to hold.
bool arrived_complete(const char* name) {
  int fd = open((watched_dir + "/" + name).c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;  // gone already, or a symlink, which is never a message
  struct stat st {};
  bool complete = false;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // A writer opening the file while the lease is held breaks it with a signal: SIGURG, which
    // is ignored unless handled, rather than SIGIO, which would end the program.
    if (st.st_nlink > 1) {
      complete = true;
    } else if (fcntl(fd, F_SETSIG, SIGURG) == 0 && fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
      fcntl(fd, F_SETLEASE, F_UNLCK);
      complete = true;
    } else {
      complete = errno != EAGAIN;
    }
  }
  close(fd);
  return complete;
}

void take_event(const inotify_event& event) {
  // Names were lost, and with them the watches of their closes.
  if (event.mask & IN_Q_OVERFLOW) {
    pending = true;
    hear_every_close();
    return;
  }
  if (event.wd != dir_wd) {
    if (event.mask & IN_CLOSE_WRITE) pending = true;  // the close of a file that concerns us
    return;
  }
  if (event.len == 0) return;
  // Heard only once every close is: a file made with O_TMPFILE and linked in is closed under its
  // nameless "#" entry.
  if ((event.mask & IN_CLOSE_WRITE) && event.name[0] == '#') pending = true;
  if (!concerns(event.name)) return;
  if (event.mask & (IN_CREATE | IN_MOVED_TO)) watch_closes_of(event.name);
  if ((event.mask & (IN_MOVED_TO | IN_CLOSE_WRITE)) || ((event.mask & IN_CREATE) && arrived_complete(event.name)))
    pending = true;
}

}  // namespace

bool dir_watch_start(const char* dos_dir, DirWatchConcerns concerns_name) {
  char host[4096];
  if (watch_fd >= 0 || !dos_host_path(dos_dir, PathOrigin::Program, host, sizeof host)) return false;
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return false;
  int wd = inotify_add_watch(fd, host, IN_MOVED_TO | IN_CREATE | IN_ONLYDIR);
  if (wd < 0) {
    close(fd);
    return false;
  }
  watch_fd = fd;
  dir_wd = wd;
  watched_dir = host;
  concerns_of = concerns_name;
  wait_register_fd(wait_dir_watch, fd);
  return true;
}

bool dir_watch_changed() {
  if (watch_fd < 0) return true;
  alignas(inotify_event) char buffer[4096];
  for (ssize_t got; (got = read(watch_fd, buffer, sizeof buffer)) > 0;)
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      take_event(*event);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  bool changed = pending;
  pending = false;
  return changed;
}

int dir_watch_look_ms() { return watch_fd < 0 ? unwatched_look_ms : -1; }
