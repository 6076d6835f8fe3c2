#include "platform/posix/dos_below.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/dos_names.h"

bool host_path_below(const std::string& path, const std::string& dir, std::string& rest) {
  if (dir == "/") {
    rest = path.substr(1);
    return true;
  }
  if (path.compare(0, dir.size(), dir) != 0) return false;
  if (path.size() == dir.size()) {
    rest.clear();
    return true;
  }
  if (path[dir.size()] != '/') return false;
  rest = path.substr(dir.size() + 1);
  return true;
}

bool link_target_below(const std::string& target, const std::string& base, std::string& rest) {
  return !base.empty() && base != "/" && host_path_below(target, base, rest);
}

bool below_caller_root(int drive, const std::vector<std::string>& parts, const CallerRoot& root) {
  if (drive != root.drive || parts.size() < root.shown.size()) return false;
  for (size_t i = 0; i < root.shown.size(); ++i)
    if (!equal_ignoring_case(parts[i], root.shown[i]) && parts[i] != root.host[i]) return false;
  return true;
}

bool directory_below(int dir_fd, int root_fd) {
  struct stat root {}, here {};
  if (fstat(root_fd, &root) != 0 || fstat(dir_fd, &here) != 0) return false;
  int fd = -1;
  bool below = false;
  // No path on Linux is this deep; the bound only keeps a file system gone wrong from looping.
  for (int depth = 0; depth < 4096; ++depth) {
    if (here.st_dev == root.st_dev && here.st_ino == root.st_ino) {
      below = true;
      break;
    }
    int parent = openat(fd < 0 ? dir_fd : fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat above {};
    bool climbed = parent >= 0 && fstat(parent, &above) == 0;
    if (fd >= 0) close(fd);
    fd = parent;
    if (!climbed || (above.st_dev == here.st_dev && above.st_ino == here.st_ino)) break;
    here = above;
  }
  if (fd >= 0) close(fd);
  return below;
}
