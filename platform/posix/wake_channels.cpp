#include "platform/posix/wake_channels.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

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
std::string place_path;

// Owned by this user and closed to others, so no one else can register, take the lock or
// leave a file in the place of a channel.
int open_place_at(const char* path) {
  if (mkdir(path, 0700) != 0 && errno != EEXIST) return -1;
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat info {};
  if (fd >= 0 && (fstat(fd, &info) != 0 || info.st_uid != geteuid() || (info.st_mode & 077) != 0)) {
    close(fd);
    fd = -1;
  }
  if (fd >= 0) place_path = path;
  return fd;
}

// A FIFO joins only the processes of one kernel, and the election's lock would reach every
// machine that shares the directory: a node elected on one machine could poke none of the
// others' nodes, and would remove their channels as those of nodes that had ended. So each
// machine keeps its own place, named by the directory's device and inode, which name it however
// its path is spelt, in a directory that is this user's alone. Not followed if it is a link:
// someone else's link in /tmp would lead anywhere.
bool machine_dir_usable(const std::string& dir, bool make) {
  if (make && mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  return lstat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

int open_machine_place(const char* host_dir) {
  struct stat home {};
  if (stat(host_dir, &home) != 0) return -1;
  char id[48];
  std::snprintf(id, sizeof id, "%llx-%llx", static_cast<unsigned long long>(home.st_dev),
                static_cast<unsigned long long>(home.st_ino));
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/' && machine_dir_usable(runtime, false))
    if (int fd = open_place_at((std::string(runtime) + "/zolt-wake-" + id).c_str()); fd >= 0) return fd;
  std::string own = "/tmp/zolt-" + std::to_string(geteuid());
  return machine_dir_usable(own, true) ? open_place_at((own + "/wake-" + id).c_str()) : -1;
}

int open_place(const char* host_dir, bool remote) {
  if (remote) return open_machine_place(host_dir);
  char path[4096];
  int length = std::snprintf(path, sizeof path, "%s/.zolt-wake.%u", host_dir, static_cast<unsigned>(geteuid()));
  if (length <= 0 || static_cast<size_t>(length) >= sizeof path) return -1;
  return open_place_at(path);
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

bool wake_channels_open(const char* host_dir, unsigned node, bool remote) {
  if (place_fd >= 0) return true;
  place_fd = open_place(host_dir, remote);
  if (place_fd < 0) return false;
  lock_fd = openat(place_fd, "lock", O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd >= 0 && make_channel(node)) return true;
  if (lock_fd >= 0) close(lock_fd);
  close(place_fd);
  place_fd = lock_fd = -1;
  return false;
}

const char* wake_place_path() { return place_fd >= 0 ? place_path.c_str() : nullptr; }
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
