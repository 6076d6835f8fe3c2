#include "platform/posix/dir_events.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <unordered_map>

#include "platform/posix/dos_names.h"

// The watch on the directory hears only names being made in it: a file renamed into place or
// linked in, a file created under its name. Each made name that concerns a node gets a watch of
// its own for the close of a writer that still holds it, remembered with the node its name
// concerns: the last name the file was made under, since a node that takes a message renames it.

namespace {

int watch_fd = -1;
int dir_wd = -1;
std::string watched_dir;
DirWatchAddressee addressee_of = nullptr;
DirArrival tell = nullptr;
std::unordered_map<int, int> node_of_file;

int addressee(const char* name) {
  return is_short_name(name) ? addressee_of(upper_ascii(name).c_str()) : dir_watch_no_node;
}

// Every close in the directory is heard from now on, as when files had no watches of their own.
void hear_every_close() {
  inotify_add_watch(watch_fd, watched_dir.c_str(), IN_CLOSE_WRITE | IN_MASK_ADD | IN_ONLYDIR);
}

// A name that concerns a node was made: its own watch brings the close of a writer that still
// holds it. Where the kernel gives no more watches, the directory's closes are heard instead.
void watch_closes_of(const char* name, int node) {
  constexpr uint32_t closes = IN_CLOSE_WRITE | IN_DONT_FOLLOW;
  int wd = inotify_add_watch(watch_fd, (watched_dir + "/" + name).c_str(), closes);
  if (wd >= 0)
    node_of_file[wd] = node;
  else if (errno != ENOENT)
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
    hear_every_close();
    tell(dir_watch_every_node);
    return;
  }
  if (event.wd != dir_wd) {
    auto file = node_of_file.find(event.wd);
    if (file == node_of_file.end()) return;
    if (event.mask & IN_CLOSE_WRITE) tell(file->second);  // the close of a file that concerns a node
    if (event.mask & IN_IGNORED) node_of_file.erase(file);
    return;
  }
  if (event.len == 0) return;
  // Heard only once every close is: a file made with O_TMPFILE and linked in is closed under its
  // nameless "#" entry, which names no node.
  if ((event.mask & IN_CLOSE_WRITE) && event.name[0] == '#') tell(dir_watch_every_node);
  int node = addressee(event.name);
  if (node == dir_watch_no_node) return;
  if (event.mask & (IN_CREATE | IN_MOVED_TO)) watch_closes_of(event.name, node);
  if ((event.mask & (IN_MOVED_TO | IN_CLOSE_WRITE)) || ((event.mask & IN_CREATE) && arrived_complete(event.name)))
    tell(node);
}

}  // namespace

int dir_events_open(const char* host_dir, DirWatchAddressee addressee_name, DirArrival arrived) {
  if (watch_fd >= 0) return watch_fd;
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return -1;
  int wd = inotify_add_watch(fd, host_dir, IN_MOVED_TO | IN_CREATE | IN_ONLYDIR);
  if (wd < 0) {
    close(fd);
    return -1;
  }
  watch_fd = fd;
  dir_wd = wd;
  watched_dir = host_dir;
  addressee_of = addressee_name;
  tell = arrived;
  return fd;
}

void dir_events_take() {
  if (watch_fd < 0) return;
  alignas(inotify_event) char buffer[4096];
  for (ssize_t got; (got = read(watch_fd, buffer, sizeof buffer)) > 0;)
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      take_event(*event);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
}

void dir_events_close() {
  if (watch_fd >= 0) close(watch_fd);
  watch_fd = dir_wd = -1;
  node_of_file.clear();
}

void dir_events_release() {
  if (watch_fd < 0) return;
  for (const auto& [wd, node] : node_of_file) inotify_rm_watch(watch_fd, wd);
  inotify_rm_watch(watch_fd, dir_wd);
}
