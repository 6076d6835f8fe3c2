#include "node_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/file_lock.h"

namespace {

std::string lock_path(const std::string& home, unsigned node) {
  return home + "/.zolt-node-" + std::to_string(node) + ".lock";
}

std::string sweep_path(const std::string& home) { return home + "/.zolt-node.lock"; }

// Whoever may write the home directory may plant a name here: a symlink is not followed (its
// target is never made), and a FIFO or a device does not hold the open up. Opened for writing,
// which an exclusive record lock needs (and flock on NFS); a lock file made by another user
// that we may only read is locked with flock alone, as before, which keeps the node apart from
// this machine's other zolt-nodes but not from another machine's.
int open_lock_file(const std::string& path, struct stat& held, bool& writable, std::string& error) {
  const int flags = O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  int fd = open(path.c_str(), O_RDWR | flags, 0644);
  writable = fd >= 0;
  if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = open(path.c_str(), O_RDONLY | flags, 0644);
  if (fd < 0) {
    error = "can't open " + path + ": " + std::strerror(errno);
    return -1;
  }
  if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
    error = "can't use " + path + ": it is not a regular file";
    close(fd);
    return -1;
  }
  return fd;
}

// The lock taken is on the file that the name still gives, so that every other zolt-node
// locks the same one: a file removed or replaced by hand meanwhile is opened again.
bool still_named(const std::string& path, const struct stat& held) {
  struct stat named {};
  return lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// flock and an OFD record lock together (file_lock.h): the record lock reaches zolt-nodes on
// other machines through NFS's lock manager, flock those behind a view that merges record
// locks. Both belong to the open file, not the process, so the zolt that inherits the
// descriptor keeps the node after zolt-node has gone; a classic POSIX record lock would go
// with zolt-node, and whenever it closed any descriptor of the file.
FileLock take_lock(int fd, bool writable, bool wait) {
  if (writable) return lock_file(fd, wait ? -1 : 0);
  int taken;
  do taken = flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB);
  while (taken != 0 && errno == EINTR);
  if (taken == 0) return FileLock::Held;
  return errno == EWOULDBLOCK ? FileLock::Busy : FileLock::Failed;
}

// Lock files are never removed. -1 when another process holds the lock (error empty) or the
// file can't be had (error says why).
int lock_named_file(const std::string& path, bool wait, std::string& error) {
  error.clear();
  for (int attempt = 0; attempt < 5; ++attempt) {
    struct stat held {};
    bool writable = false;
    int fd = open_lock_file(path, held, writable, error);
    if (fd < 0) return -1;
    FileLock taken = take_lock(fd, writable, wait);
    if (taken != FileLock::Held) {
      if (taken == FileLock::Failed) error = "can't lock " + path + ": " + std::strerror(errno);
      close(fd);
      return -1;
    }
    if (still_named(path, held)) return fd;
    close(fd);
  }
  error = "the lock file " + path + " keeps changing";
  return -1;
}

// The first look that locks with no wait, and a second one under the sweep lock.
bool scan(const std::string& home, unsigned first, unsigned last, NodeLock& lock, bool& busy,
          std::vector<std::string>& problems) {
  busy = false;
  for (unsigned node = first; node <= last; ++node) {
    std::string error;
    if (try_lock_node(home, node, lock, error)) return true;
    if (error.empty())
      busy = true;
    else
      problems.push_back(error);
  }
  return false;
}

}  // namespace

bool try_lock_node(const std::string& home, unsigned node, NodeLock& lock, std::string& error) {
  int fd = lock_named_file(lock_path(home, node), false, error);
  if (fd < 0) return false;
  lock.node = node;
  lock.fd = fd;
  return true;
}

void release_node(NodeLock& lock) {
  if (lock.fd >= 0) close(lock.fd);
  lock.fd = -1;
}

bool take_free_node(const std::string& home, unsigned first, unsigned last, NodeLock& lock, bool& busy,
                    std::vector<std::string>& problems) {
  problems.clear();
  if (scan(home, first, last, lock, busy, problems)) return true;
  // No node was busy: every one is out of use, and a second look would find the same.
  if (!busy) return false;
  std::string error;
  int sweep = hold_sweep(home, true, error);
  if (sweep < 0) {
    problems.push_back(error);
    return false;
  }
  problems.clear();
  bool taken = scan(home, first, last, lock, busy, problems);
  release_sweep(sweep);
  return taken;
}

int hold_sweep(const std::string& home, bool wait, std::string& error) {
  return lock_named_file(sweep_path(home), wait, error);
}

void release_sweep(int fd) {
  if (fd >= 0) close(fd);
}
