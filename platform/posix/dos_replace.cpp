#include "platform/posix/dos_replace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The old file's own directory and name. A symlink at the path is followed to the file that the
// confined open found, named by the kernel, and that name is taken only when it still leads to
// that very file.
bool locate_target(int old_fd, const struct stat& old, Replacement& out) {
  struct stat named {};
  if (fstatat(out.dir_fd, out.target.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISLNK(named.st_mode)) return same_file(named, old);
  char link[64], path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", old_fd);
  ssize_t length = readlink(link, path, sizeof path - 1);
  if (length <= 0) return false;
  std::string host(path, static_cast<size_t>(length));
  size_t slash = host.rfind('/');
  if (host[0] != '/' || slash == std::string::npos) return false;
  close(out.dir_fd);
  out.dir_fd = open(slash == 0 ? "/" : host.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  out.target = host.substr(slash + 1);
  return out.dir_fd >= 0 && fstatat(out.dir_fd, out.target.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(named.st_mode) && same_file(named, old);
}

// A hidden name of our own: listings leave it out, and O_EXCL keeps it from being anyone else's.
int make_temporary(Replacement& out) {
  static unsigned counter = 0;
  for (int tries = 0; tries < 100; ++tries) {
    out.temporary = ".zolt-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".new";
    int fd = openat(out.dir_fd, out.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

int begin_replacement(const HostEntry& entry, int old_fd, const struct stat& old, Replacement& out) {
  out = Replacement();
  out.dir_fd = open_below(entry.base_fd, entry.resolve, entry.parent, O_PATH | O_DIRECTORY);
  out.target = entry.name;
  if (out.dir_fd < 0) return -1;
  int fd = -1;
  if ((old_fd < 0 || locate_target(old_fd, old, out)) && (fd = make_temporary(out)) >= 0 && old_fd >= 0) {
    // Root replacing a sysop's file keeps it the sysop's; anyone else can't give a file away
    // and keeps it as their own, but keeps its group where they belong to it, so that the old
    // file's permission bits mean for the new one what they meant.
    if (old.st_uid != geteuid() || old.st_gid != getegid()) {
      int ignored = geteuid() == 0 ? fchown(fd, old.st_uid, old.st_gid) : fchown(fd, static_cast<uid_t>(-1), old.st_gid);
      (void)ignored;
    }
    if (fchmod(fd, old.st_mode & 07777) != 0) {
      close(fd);
      unlinkat(out.dir_fd, out.temporary.c_str(), 0);
      fd = -1;
    }
  }
  if (fd < 0) {
    close(out.dir_fd);
    out.dir_fd = -1;
  }
  return fd;
}

bool finish_replacement(int fd, Replacement& replacement, bool complete) {
  bool ok = complete && fsync(fd) == 0;
  ok = (close(fd) == 0 || errno == EINTR) && ok;
  if (replacement.dir_fd < 0) return false;
  ok = ok && renameat(replacement.dir_fd, replacement.temporary.c_str(), replacement.dir_fd,
                      replacement.target.c_str()) == 0;
  if (!ok) unlinkat(replacement.dir_fd, replacement.temporary.c_str(), 0);
  close(replacement.dir_fd);
  replacement.dir_fd = -1;
  return ok;
}
