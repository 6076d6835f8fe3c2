#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/dir_watch.h"
#include "platform/dos.h"
#include "platform/posix/dos_names.h"
#include "platform/posix/wait.h"

namespace {

int watch_fd = -1;
std::string watched_dir;
DirWatchConcerns concerns_of = nullptr;
bool pending = true;
constexpr int unwatched_look_ms = 5000;

struct Event {
  uint32_t mask;
  std::string name;
};

// What an event can say about a file: only events that may matter are kept.
bool worth_keeping(const inotify_event& event) {
  if (event.mask & IN_Q_OVERFLOW) return true;
  if (event.len == 0) return false;
  // A file made with O_TMPFILE and linked into place is closed under its nameless "#" entry.
  if (event.name[0] == '#') return (event.mask & IN_CLOSE_WRITE) != 0;
  return is_short_name(event.name) && concerns_of(upper_ascii(event.name).c_str());
}

// Every event waiting now, appended.
void take_events(std::vector<Event>& events) {
  alignas(inotify_event) char buffer[4096];
  for (ssize_t got; (got = read(watch_fd, buffer, sizeof buffer)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (worth_keeping(*event)) events.push_back({event->mask, event->len > 0 ? event->name : ""});
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

enum class Made { Unfinished, Linked, MaybeLinked };

// A name made by link() holds a complete file; one made by open() is complete only at its
// writer's close. A second link is plain while the first name is there; once that has gone, a
// file that already holds data and got none through this name was linked too.
Made how_made(const std::string& name) {
  struct stat st{};
  if (lstat((watched_dir + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Made::Unfinished;
  if (st.st_nlink > 1) return Made::Linked;
  return st.st_size > 0 ? Made::MaybeLinked : Made::Unfinished;
}

// A write under the name since its creation: a writer that made the file in place, whose close
// brings it.
bool written_in_place(const std::vector<Event>& events, size_t created) {
  for (size_t i = created + 1; i < events.size(); ++i)
    if ((events[i].mask & IN_MODIFY) && events[i].name == events[created].name) return true;
  return false;
}

// Whether the event brings a file that concerns the poller; an event that can't tell yet is
// kept in `maybe`.
bool brings_file(const std::vector<Event>& events, size_t at, std::vector<size_t>& maybe) {
  const Event& event = events[at];
  if (event.mask & IN_Q_OVERFLOW) return true;
  if (event.name[0] == '#') return true;  // a nameless file's close
  if (event.mask & (IN_MOVED_TO | IN_CLOSE_WRITE)) return true;
  if (!(event.mask & IN_CREATE)) return false;
  Made made = how_made(event.name);
  if (made == Made::MaybeLinked) maybe.push_back(at);
  return made == Made::Linked;
}

}  // namespace

bool dir_watch_start(const char* dos_dir, DirWatchConcerns concerns) {
  char host[4096];
  if (watch_fd >= 0 || !dos_host_path(dos_dir, PathOrigin::Program, host, sizeof host)) return false;
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return false;
  // A file counts once it is complete: renamed into place, closed by its writer, or linked in
  // from a name that already held it. Waking on every creation would find files still empty;
  // the writes tell a file written in place from one linked in.
  if (inotify_add_watch(fd, host, IN_MOVED_TO | IN_CLOSE_WRITE | IN_CREATE | IN_MODIFY | IN_ONLYDIR) < 0) {
    close(fd);
    return false;
  }
  watch_fd = fd;
  watched_dir = host;
  concerns_of = concerns;
  wait_register_fd(wait_dir_watch, fd);
  return true;
}

bool dir_watch_changed() {
  if (watch_fd < 0) return true;
  std::vector<Event> events;
  std::vector<size_t> maybe;
  take_events(events);
  for (size_t looked = 0; looked < events.size();) {
    size_t undecided = maybe.size();
    for (; looked < events.size(); ++looked)
      if (brings_file(events, looked, maybe)) pending = true;
    // A write that gave such a file its data was reported before the look found the data.
    if (maybe.size() > undecided) take_events(events);
  }
  for (size_t at : maybe)
    if (!written_in_place(events, at)) pending = true;
  bool changed = pending;
  pending = false;
  return changed;
}

int dir_watch_look_ms() { return watch_fd < 0 ? unwatched_look_ms : -1; }
