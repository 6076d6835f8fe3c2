#include "platform/posix/dos_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <vector>

#include "platform/posix/dos_below.h"

namespace {

constexpr int link_limit = 40;

std::deque<std::string> split(const std::string& path) {
  std::deque<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

// The directories walked through, from the base down; each descriptor is O_PATH and ours.
struct Walk {
  std::vector<int> dirs;
  ~Walk() {
    for (int fd : dirs) close(fd);
  }
  int current() const { return dirs.back(); }
  void back_to_base() {
    while (dirs.size() > 1) {
      close(dirs.back());
      dirs.pop_back();
    }
  }
};

int fail(int error) {
  errno = error;
  return -1;
}

}  // namespace

int walk_below(int base, const std::string& base_host, const std::string& relative, int flags, unsigned mode) {
  std::vector<std::string> hosts = {base_host};
  char real[PATH_MAX];
  if (realpath(base_host.c_str(), real) != nullptr && base_host != real) hosts.push_back(real);
  Walk walk;
  int start = fcntl(base, F_DUPFD_CLOEXEC, 0);
  if (start < 0) return -1;
  walk.dirs.push_back(start);
  std::deque<std::string> todo = split(relative);
  std::string final_name;
  int links = 0;
  while (!todo.empty()) {
    std::string name = todo.front();
    todo.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      if (walk.dirs.size() == 1) return fail(EXDEV);
      close(walk.dirs.back());
      walk.dirs.pop_back();
      continue;
    }
    int fd = openat(walk.current(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT && todo.empty() && (flags & O_CREAT) != 0) {
        final_name = name;
        break;
      }
      return -1;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
      close(fd);
      return -1;
    }
    // O_NOFOLLOW refuses a symlink in the last place as openat does; O_PATH opens the link.
    if (S_ISLNK(info.st_mode) && todo.empty() && (flags & O_NOFOLLOW) != 0) {
      if ((flags & O_PATH) != 0) return fd;
      close(fd);
      return fail(ELOOP);
    }
    if (S_ISLNK(info.st_mode)) {
      char target[PATH_MAX];
      ssize_t n = readlinkat(fd, "", target, sizeof target - 1);
      close(fd);
      if (n <= 0 || ++links > link_limit) return fail(n <= 0 ? EINVAL : ELOOP);
      std::string text(target, static_cast<size_t>(n));
      if (text[0] == '/') {
        std::string rest;
        bool inside = false;
        for (const std::string& host : hosts)
          if (!inside && link_target_below(text, host, rest)) inside = true;
        if (!inside) return fail(EXDEV);
        walk.back_to_base();
        text = rest;
      }
      std::deque<std::string> expanded = split(text);
      todo.insert(todo.begin(), expanded.begin(), expanded.end());
      continue;
    }
    if (todo.empty()) {
      close(fd);
      final_name = name;
      break;
    }
    if (!S_ISDIR(info.st_mode)) {
      close(fd);
      return fail(ENOTDIR);
    }
    walk.dirs.push_back(fd);
  }
  if (final_name.empty()) return openat(walk.current(), ".", flags | O_CLOEXEC, mode);
  // O_NOFOLLOW: a name swapped for a symlink since it was looked at is refused, not followed.
  int fd = openat(walk.current(), final_name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd >= 0 && (flags & O_PATH) != 0) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || S_ISLNK(info.st_mode)) {
      close(fd);
      return fail(ELOOP);
    }
  }
  return fd;
}
