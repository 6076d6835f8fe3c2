#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/dir_watch.h"
#include "platform/dos.h"
#include "platform/multitasker.h"
#include "platform/posix/dos_names.h"

// Two inotify instances watch the directory. The history hears everything that can tell when a
// file is complete (creations, renames in, writes and closes) but is never waited on, so it
// wakes nobody; it is read whenever the poller looks. The wake instance is the one the waits
// block on: it hears only names being made in the directory, and the closes of the files among
// them that concern the poller, each watched on its own. A log line appended, or any other file
// written, so reaches no idle node; the kernel has no filter by name, so a name made in the
// directory (a drop file moved in, a spy socket, another node's claim) still wakes each
// watcher once. The history's queue holds what happened since the last look, up to the kernel's
// bound (fs.inotify.max_queued_events); past it the next look searches the directory.

namespace {

int history_fd = -1;
int wake_fd = -1;
int wake_dir_wd = -1;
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
  for (ssize_t got; (got = read(history_fd, buffer, sizeof buffer)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (worth_keeping(*event)) events.push_back({event->mask, event->len > 0 ? event->name : ""});
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

// Every close in the directory wakes the waits from now on, as it did before each file that
// concerns them had a watch of its own.
void hear_every_close() {
  inotify_add_watch(wake_fd, watched_dir.c_str(), IN_CLOSE_WRITE | IN_MASK_ADD | IN_ONLYDIR);
}

// A name that concerns the poller was made: its own watch brings the close of a writer that
// still holds it. Where the kernel gives no more watches, the directory's closes wake instead.
void watch_closes_of(const char* name) {
  constexpr uint32_t closes = IN_CLOSE_WRITE | IN_DONT_FOLLOW;
  if (inotify_add_watch(wake_fd, (watched_dir + "/" + name).c_str(), closes) < 0 && errno != ENOENT)
    hear_every_close();
}

// What woke the waits; the history tells the rest. Every name that concerns the poller gets
// its watch before the history is read, so that its writer's close is either in the history
// read next or wakes a later wait.
void take_wakes() {
  alignas(inotify_event) char buffer[4096];
  for (ssize_t got; (got = read(wake_fd, buffer, sizeof buffer)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      // Names were lost, and with them the watches of their closes.
      if (event->mask & IN_Q_OVERFLOW) {
        pending = true;
        hear_every_close();
      }
      if (event->wd != wake_dir_wd || event->len == 0 || !(event->mask & (IN_CREATE | IN_MOVED_TO))) continue;
      if (is_short_name(event->name) && concerns_of(upper_ascii(event->name).c_str())) watch_closes_of(event->name);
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
  if (history_fd >= 0 || !dos_host_path(dos_dir, PathOrigin::Program, host, sizeof host)) return false;
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC), wake = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // A file counts once it is complete: renamed into place, closed by its writer, or linked in
  // from a name that already held it. Waking on every creation would find files still empty;
  // the writes tell a file written in place from one linked in.
  constexpr uint32_t history = IN_MOVED_TO | IN_CLOSE_WRITE | IN_CREATE | IN_MODIFY | IN_ONLYDIR;
  int wake_wd = -1;
  if (fd < 0 || wake < 0 || inotify_add_watch(fd, host, history) < 0 ||
      (wake_wd = inotify_add_watch(wake, host, IN_MOVED_TO | IN_CREATE | IN_ONLYDIR)) < 0) {
    if (fd >= 0) close(fd);
    if (wake >= 0) close(wake);
    return false;
  }
  history_fd = fd;
  wake_fd = wake;
  wake_dir_wd = wake_wd;
  watched_dir = host;
  concerns_of = concerns;
  mt_set_wake_fd(wake);
  return true;
}

bool dir_watch_changed() {
  if (history_fd < 0) return true;
  std::vector<Event> events;
  std::vector<size_t> maybe;
  take_wakes();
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

int dir_watch_look_ms() { return history_fd < 0 ? unwatched_look_ms : -1; }
