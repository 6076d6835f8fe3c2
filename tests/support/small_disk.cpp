#include "small_disk.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace {

// The namespace is private from the start, so that neither the mounts nor their removal reach
// the host's.
bool own_namespace() {
  static bool made = unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return made;
}

}  // namespace

bool SmallDisk::available() { return geteuid() == 0 && own_namespace(); }

SmallDisk::SmallDisk(const std::string& dir, unsigned bytes) : dir_(dir) {
  std::string options = "size=" + std::to_string(bytes);
  if (!own_namespace() || mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0)
    throw std::runtime_error("can't mount a tmpfs at " + dir);
}

SmallDisk::~SmallDisk() { umount2(dir_.c_str(), MNT_DETACH); }

void SmallDisk::fill(const std::string& name) {
  int fd = open((dir_ + "/" + name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("can't make " + name);
  char block[4096] = {};
  while (write(fd, block, sizeof block) > 0) {
  }
  // The last page may have taken part of a block.
  while (write(fd, block, 1) > 0) {
  }
  close(fd);
}

void SmallDisk::release(const std::string& name) { unlink((dir_ + "/" + name).c_str()); }
