#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/dos.h"
#include "platform/posix/dos_names.h"
#include "platform/posix/dos_tree.h"

namespace {

// The directory holding the entry, for the *at calls that act on its last name. The name itself
// is never followed by those calls, so only the parent needs the confined open.
int open_parent(const HostEntry& entry) {
  return open_below(entry.base_fd, entry.resolve, entry.parent, O_PATH | O_DIRECTORY);
}

// An entry the call may act on: it exists and is more than the root it is confined to.
bool named(const HostEntry& entry) { return entry.exists && !entry.name.empty(); }

bool is_type(const HostEntry& entry, mode_t type) {
  int fd = open_below(entry.base_fd, entry.resolve, entry.relative(), O_PATH);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = fstat(fd, &info) == 0 && (info.st_mode & S_IFMT) == type;
  close(fd);
  return ok;
}

bool is_working_directory(const HostEntry& entry) {
  int fd = open_below(entry.base_fd, entry.resolve, entry.relative(), O_PATH | O_DIRECTORY);
  if (fd < 0) return false;
  struct stat a {}, b {};
  bool same = fstat(fd, &a) == 0 && stat(".", &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  close(fd);
  return same;
}

std::string last_typed(const char* path) {
  int drive;
  std::vector<std::string> parts;
  if (!parse_dos_path(path, drive, parts) || parts.empty()) return "";
  return parts.back();
}

}  // namespace

// New names must be DOS names; anything else could not be shown as typed.
bool dos_make_dir(const char* path, PathOrigin origin) {
  HostEntry entry;
  if (!resolve_dos_path(path, origin, true, entry) || entry.exists || !is_short_name(entry.name)) return false;
  int parent = open_parent(entry);
  if (parent < 0) return false;
  bool made = mkdirat(parent, entry.name.c_str(), 0777) == 0;
  close(parent);
  return made;
}

// As in DOS, the current directory can't be removed; the kernel refuses non-empty ones.
bool dos_remove_dir(const char* path, PathOrigin origin) {
  HostEntry entry;
  if (!resolve_dos_path(path, origin, false, entry) || !named(entry)) return false;
  if (is_working_directory(entry)) return false;
  int parent = open_parent(entry);
  if (parent < 0) return false;
  bool removed = unlinkat(parent, entry.name.c_str(), AT_REMOVEDIR) == 0;
  close(parent);
  return removed;
}

// A symlink to a regular file inside the tree is deleted as the link, never its target.
// What the listings show as read-only (no write bit, or not writable by us) is protected from
// deletion as DOS protected it, although the host would unlink it.
static bool read_only(const HostEntry& entry) {
  int fd = open_below(entry.base_fd, entry.resolve, entry.relative(), O_PATH);
  if (fd < 0) return true;
  struct stat info {};
  bool protected_file = fstat(fd, &info) != 0 || (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
                        (syscall(SYS_faccessat2, fd, "", W_OK, AT_EACCESS | AT_EMPTY_PATH) != 0 && errno != ENOSYS);
  close(fd);
  return protected_file;
}

bool dos_delete_file(const char* path, PathOrigin origin) {
  HostEntry entry;
  if (!resolve_dos_path(path, origin, false, entry) || !named(entry) || !is_type(entry, S_IFREG) || read_only(entry))
    return false;
  int parent = open_parent(entry);
  if (parent < 0) return false;
  bool deleted = unlinkat(parent, entry.name.c_str(), 0) == 0;
  close(parent);
  return deleted;
}

// The target must not exist (DOS refuses to rename over a file); a target that is the source
// under another letter case renames to the typed case.
bool dos_rename_file(const char* from, const char* to, PathOrigin origin) {
  HostEntry source, target;
  if (!resolve_dos_path(from, origin, false, source) || !named(source)) return false;
  if (!resolve_dos_path(to, origin, true, target) || target.name.empty()) return false;
  if (source.drive != target.drive || source.base_fd != target.base_fd) return false;
  std::string new_name = target.name;
  if (target.exists) {
    if (target.parent != source.parent || target.name != source.name) return false;
    new_name = last_typed(to);
    if (new_name == source.name) return true;
  }
  if (!is_short_name(new_name)) return false;
  int old_dir = open_parent(source);
  int new_dir = open_parent(target);
  bool renamed = false;
  if (old_dir >= 0 && new_dir >= 0) {
    renamed = renameat2(old_dir, source.name.c_str(), new_dir, new_name.c_str(), RENAME_NOREPLACE) == 0;
    if (!renamed && errno == EINVAL) {
      // A file system without RENAME_NOREPLACE: look first, then rename.
      struct stat info {};
      if (fstatat(new_dir, new_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
        renamed = renameat(old_dir, source.name.c_str(), new_dir, new_name.c_str()) == 0;
    }
  }
  if (old_dir >= 0) close(old_dir);
  if (new_dir >= 0) close(new_dir);
  return renamed;
}

// The path the entry has on the host with every symlink resolved, read back from the descriptor
// that the confined open gave, so that a program handed the path meets no link on its way.
bool dos_host_path(const char* path, PathOrigin origin, char* out, size_t size) {
  HostEntry entry;
  if (size > 0) *out = '\0';
  if (!resolve_dos_path(path, origin, false, entry)) return false;
  int fd = open_below(entry.base_fd, entry.resolve, entry.relative(), O_PATH);
  if (fd < 0) return false;
  std::string host = entry.host_path();
  char link[64], real[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, real, sizeof real - 1);
  close(fd);
  if (n > 0 && real[0] == '/') host.assign(real, static_cast<size_t>(n));
  if (host.size() + 1 > size) return false;
  std::memcpy(out, host.c_str(), host.size() + 1);
  return true;
}

bool dos_same_file(const char* a, const char* b, PathOrigin origin) {
  char host_a[4096], host_b[4096];
  struct stat first {}, second {};
  return dos_host_path(a, origin, host_a, sizeof host_a) && dos_host_path(b, origin, host_b, sizeof host_b) &&
         stat(host_a, &first) == 0 && stat(host_b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}
