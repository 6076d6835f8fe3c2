#include "platform/shared_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/dos_tree.h"

struct SharedFileLock {
  int fd = -1;
};

namespace {

int open_parent(const HostEntry& entry) {
  return open_below(entry.base_fd, entry.resolve, entry.parent, O_PATH | O_DIRECTORY);
}

}  // namespace

// An open-file-description lock: it belongs to this open file alone, so no other descriptor of
// the process that happens to close the lock file can let it go early.
SharedFileLock* shared_file_lock(const char* lock_path) {
  HostEntry entry;
  if (!resolve_dos_path(lock_path, PathOrigin::Program, true, entry, false) || entry.name.empty()) return nullptr;
  // Only a plain file is a lock file: opening anything else for writing could reach a device.
  int fd = open_below(entry.base_fd, entry.resolve, entry.relative(),
                      O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return nullptr;
  }
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  int locked;
  while ((locked = fcntl(fd, F_OFD_SETLKW, &lock)) != 0 && errno == EINTR) {
  }
  if (locked != 0) {
    close(fd);
    return nullptr;
  }
  return new SharedFileLock{fd};
}

void shared_file_unlock(SharedFileLock* lock) {
  if (lock == nullptr) return;
  close(lock->fd);
  delete lock;
}

bool shared_file_missing(const char* path) {
  HostEntry entry;
  return resolve_dos_path(path, PathOrigin::Program, true, entry, false) && !entry.name.empty() && !entry.exists;
}

bool shared_file_replace(const char* written, const char* path) {
  HostEntry from, to;
  bool replaced = false;
  if (resolve_dos_path(written, PathOrigin::Program, false, from, false) && from.exists && !from.name.empty() &&
      resolve_dos_path(path, PathOrigin::Program, true, to, false) && !to.name.empty() &&
      from.base_fd == to.base_fd) {
    int from_dir = open_parent(from);
    int to_dir = open_parent(to);
    replaced = from_dir >= 0 && to_dir >= 0 && renameat(from_dir, from.name.c_str(), to_dir, to.name.c_str()) == 0;
    if (!replaced && from_dir >= 0) unlinkat(from_dir, from.name.c_str(), 0);
    if (from_dir >= 0) close(from_dir);
    if (to_dir >= 0) close(to_dir);
  }
  return replaced;
}
