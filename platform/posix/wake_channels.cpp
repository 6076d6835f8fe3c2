#include "platform/posix/wake_channels.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/dir_watch.h"

// A channel is registered only once its reader is open: made under a name that starts with a
// dot, opened, then renamed into place, so a poke that finds no reader behind a registered name
// means that its node has ended, and the name can go. Names carry a random part, so that a
// later node with the same process id never takes the name of one that ended.

namespace {

int place_fd = -1;
int channel_fd = -1;
int lock_fd = -1;
char channel_name[64];

// Owned by this user and closed to others, so no one else can register, take the lock or
// leave a file in the place of a channel.
int open_place(const char* host_dir) {
  char path[4096];
  int length = std::snprintf(path, sizeof path, "%s/.zolt-wake.%u", host_dir, static_cast<unsigned>(geteuid()));
  if (length <= 0 || static_cast<size_t>(length) >= sizeof path) return -1;
  if (mkdir(path, 0700) != 0 && errno != EEXIST) return -1;
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat info {};
  if (fd >= 0 && (fstat(fd, &info) != 0 || info.st_uid != geteuid() || (info.st_mode & 077) != 0)) {
    close(fd);
    fd = -1;
  }
  return fd;
}

// "<node>.<pid>.<random>", and which node a registered name is for; -1 for anything else.
int node_of(const char* name) {
  char* end = nullptr;
  if (name[0] < '0' || name[0] > '9') return -1;
  long node = std::strtol(name, &end, 10);
  return *end == '.' && node >= 0 && node < dir_watch_every_node ? static_cast<int>(node) : -1;
}

bool make_channel(unsigned node) {
  unsigned long long tag = 0;
  if (getrandom(&tag, sizeof tag, GRND_NONBLOCK) != sizeof tag) return false;
  std::snprintf(channel_name, sizeof channel_name, "%u.%d.%llx", node, static_cast<int>(getpid()), tag);
  char making[sizeof channel_name + 1];
  std::snprintf(making, sizeof making, ".%s", channel_name);
  if (mkfifoat(place_fd, making, 0600) != 0) return false;
  // Read and write: the node's own writer end keeps the FIFO from reporting a hang-up after
  // each poke.
  channel_fd = openat(place_fd, making, O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (channel_fd >= 0 && renameat(place_fd, making, place_fd, channel_name) == 0) return true;
  unlinkat(place_fd, making, 0);
  if (channel_fd >= 0) close(channel_fd);
  channel_fd = -1;
  return false;
}

void poke(const char* name) {
  int fd = openat(place_fd, name, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENXIO) unlinkat(place_fd, name, 0);
    return;
  }
  // A full FIFO was poked already.
  char byte = 1;
  ssize_t ignored = write(fd, &byte, 1);
  (void)ignored;
  close(fd);
}

}  // namespace

bool wake_channels_open(const char* host_dir, unsigned node) {
  if (place_fd >= 0) return true;
  place_fd = open_place(host_dir);
  if (place_fd < 0) return false;
  lock_fd = openat(place_fd, "lock", O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd >= 0 && make_channel(node)) return true;
  if (lock_fd >= 0) close(lock_fd);
  close(place_fd);
  place_fd = lock_fd = -1;
  return false;
}

int wake_channel_fd() { return channel_fd; }
int wake_lock_fd() { return lock_fd; }

void wake_nodes(int node) {
  if (place_fd < 0) return;
  int listing_fd = openat(place_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = listing_fd < 0 ? nullptr : fdopendir(listing_fd);
  if (listing == nullptr) {
    if (listing_fd >= 0) close(listing_fd);
    return;
  }
  while (const dirent* entry = readdir(listing)) {
    int owner = node_of(entry->d_name);
    if (owner >= 0 && (node == dir_watch_every_node || owner == node)) poke(entry->d_name);
  }
  closedir(listing);
}

bool wake_channel_drain() {
  if (channel_fd < 0) return false;
  bool poked = false;
  char bytes[64];
  while (read(channel_fd, bytes, sizeof bytes) > 0) poked = true;
  return poked;
}

void wake_channel_remove() {
  if (channel_fd >= 0) unlinkat(place_fd, channel_name, 0);
}
