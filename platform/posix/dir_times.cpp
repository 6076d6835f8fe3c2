#include "platform/posix/dir_times.h"

#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <map>

#include "platform/posix/home_remote.h"

namespace {

// A change stamps the directory with the coarse clock, so a change made a tick after the status
// was taken still shows in its times; one made within the same tick may not. Two ticks of
// margin cover the clock read before the status.
long long tick_ns() {
  static const long long tick = [] {
    timespec resolution{};
    if (clock_getres(CLOCK_REALTIME_COARSE, &resolution) != 0 || resolution.tv_sec > 0) return 1000000000LL;
    return static_cast<long long>(resolution.tv_nsec);
  }();
  return tick;
}

long long ns_of(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Local file systems stamp with this kernel's clock; a network file system stamps with its
// server's, which may run behind or ahead, so only the old second's margin is kept there.
std::map<dev_t, bool> local_devices;

bool local_fd(int fd) {
  struct statfs info {};
  return fstatfs(fd, &info) == 0 && !fs_kind_is_remote(static_cast<unsigned long>(info.f_type));
}

void note_fine(DirectorySeen& out, bool local) {
  // A file system that keeps whole seconds (or coarser) shows no nanoseconds.
  out.fine = local && out.seen.st_ctim.tv_nsec != 0 && out.seen.st_mtim.tv_nsec != 0;
}

}  // namespace

bool look_at_directory(int fd, DirectorySeen& out) {
  clock_gettime(CLOCK_REALTIME, &out.taken);
  if (fstat(fd, &out.seen) != 0 || !S_ISDIR(out.seen.st_mode)) return false;
  auto known = local_devices.find(out.seen.st_dev);
  bool local = known != local_devices.end() ? known->second : (local_devices[out.seen.st_dev] = local_fd(fd));
  note_fine(out, local);
  return true;
}

bool look_at_directory_below(int base, const char* relative, DirectorySeen& out) {
  clock_gettime(CLOCK_REALTIME, &out.taken);
  const char* path = relative[0] == '\0' ? "" : relative;
  if (fstatat(base, path, &out.seen, path[0] == '\0' ? AT_EMPTY_PATH : 0) != 0 || !S_ISDIR(out.seen.st_mode))
    return false;
  auto known = local_devices.find(out.seen.st_dev);
  bool local;
  if (known != local_devices.end()) {
    local = known->second;
  } else {
    int fd = path[0] == '\0' ? -1 : openat(base, path, O_PATH | O_DIRECTORY | O_CLOEXEC);
    local = local_fd(fd >= 0 ? fd : base);
    if (fd >= 0) close(fd);
    local_devices[out.seen.st_dev] = local;
  }
  note_fine(out, local);
  return true;
}

bool directory_unchanged(const DirectorySeen& before, const struct stat& now) {
  const struct stat& seen = before.seen;
  if (seen.st_dev != now.st_dev || seen.st_ino != now.st_ino || !same_time(seen.st_ctim, now.st_ctim) ||
      !same_time(seen.st_mtim, now.st_mtim) || seen.st_size != now.st_size || seen.st_nlink != now.st_nlink)
    return false;
  if (!before.fine) return seen.st_ctim.tv_sec + 1 < before.taken.tv_sec;
  return ns_of(seen.st_ctim) + 2 * tick_ns() < ns_of(before.taken);
}
