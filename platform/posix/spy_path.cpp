#include "platform/posix/spy_path.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int spy_paths(const char* home, bool home_remote, uint8_t node, SpyPath out[3]) {
  struct stat info {};
  if (home[0] != '/' || stat(home, &info) != 0) return 0;
  int count = 0;
  auto add = [&](bool private_dir, const char* format, auto... values) {
    SpyPath& place = out[count];
    int length = std::snprintf(place.path, sizeof place.path, format, values...);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof place.path) return;
    place.private_dir = private_dir;
    ++count;
  };
  if (!home_remote) add(false, "%s/.zolt-spy.%u", std::strcmp(home, "/") == 0 ? "" : home, node);
  unsigned long long dev = info.st_dev, ino = info.st_ino;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') add(true, "%s/zolt-spy-%llx-%llx.%u", runtime, dev, ino, node);
  add(true, "/tmp/zolt-%u/spy-%llx-%llx.%u", static_cast<unsigned>(geteuid()), dev, ino, node);
  return count;
}

bool spy_dir_usable(const SpyPath& place, bool make) {
  if (!place.private_dir) return true;
  char dir[sizeof place.path];
  std::memcpy(dir, place.path, sizeof dir);
  char* slash = std::strrchr(dir, '/');
  if (slash == nullptr || slash == dir) return false;
  *slash = '\0';
  if (make && mkdir(dir, 0700) != 0 && errno != EEXIST) return false;
  // Not followed if it is a link: someone else's link in /tmp would lead anywhere.
  struct stat info {};
  return lstat(dir, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

bool spy_peer_is_us(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && length == sizeof peer &&
         peer.uid == geteuid();
}
