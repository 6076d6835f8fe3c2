#include "node_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

std::string lock_path(const std::string& home, unsigned node) {
  return home + "/.zolt-node-" + std::to_string(node) + ".lock";
}

}  // namespace

// flock rather than a POSIX record lock: a record lock goes when the process closes any
// descriptor of the file, and is not shared with the zolt that inherits the descriptor.
// Lock files are never removed, so the file locked is the one that every other node opens;
// one removed by hand meanwhile is noticed by comparing it with the name.
bool try_lock_node(const std::string& home, unsigned node, NodeLock& lock, std::string& error) {
  std::string path = lock_path(home, node);
  for (int attempt = 0; attempt < 5; ++attempt) {
    int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
      error = "can't open " + path + ": " + std::strerror(errno);
      return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) error = "can't lock " + path + ": " + std::strerror(errno);
      close(fd);
      return false;
    }
    struct stat held {}, named {};
    if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && stat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      lock.node = node;
      lock.fd = fd;
      return true;
    }
    close(fd);
  }
  error = "the lock file " + path + " keeps changing";
  return false;
}

void release_node(NodeLock& lock) {
  if (lock.fd >= 0) close(lock.fd);
  lock.fd = -1;
}

bool take_free_node(const std::string& home, unsigned first, unsigned last, NodeLock& lock, std::string& error) {
  error.clear();
  for (unsigned node = first; node <= last; ++node) {
    if (try_lock_node(home, node, lock, error)) return true;
    if (!error.empty()) return false;
  }
  return false;
}
