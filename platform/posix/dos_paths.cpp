#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos.h"
#include "platform/posix/dos_below.h"
#include "platform/posix/dos_tree.h"
#include "platform/settings.h"

namespace {

// DOS keeps directory texts within 128 bytes; a current directory that would not fit is refused
// rather than becoming a directory the program could not name.
constexpr size_t dos_path_limit = 127;

void open_drives() {
  for (int d = 0; d < 26; ++d) {
    DriveRoot& root = dos.drives[d];
    if (root.fd >= 0) {
      forget_lookups(root.fd);
      close(root.fd);
    }
    root = DriveRoot();
    root.host = settings.drive_host[d];
    if (root.host.empty()) continue;
    root.fd = open(root.host.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    root.resolve = root.host == "/" ? 0 : RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  }
}

bool same_directory(const char* a, const char* b) {
  struct stat x {}, y {};
  return stat(a, &x) == 0 && stat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// The drive whose host directory holds one of the host paths, the longest host directory
// winning, each drive's host directory tried as written and with its symlinks resolved.
bool locate_on_drive(const std::vector<std::string>& forms, int& drive, std::string& rest) {
  size_t best = 0;
  bool found = false;
  for (int d = 0; d < 26; ++d) {
    if (dos.drives[d].fd < 0) continue;
    std::vector<std::string> hosts = {dos.drives[d].host};
    char real[PATH_MAX];
    if (realpath(dos.drives[d].host.c_str(), real) != nullptr) hosts.push_back(real);
    for (const std::string& host : hosts)
      for (const std::string& path : forms) {
        std::string remainder;
        if (host_path_below(path, host, remainder) && (!found || host.size() > best)) {
          found = true;
          best = host.size();
          drive = d;
          rest = remainder;
        }
      }
  }
  return found;
}

// The working directory, logical ($PWD) and physical, on its drive.
bool locate_cwd(int& drive, std::string& rest, std::string& where) {
  std::vector<std::string> forms;
  const char* pwd = std::getenv("PWD");
  if (pwd != nullptr && pwd[0] == '/' && same_directory(pwd, ".")) forms.push_back(pwd);
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer) != nullptr) forms.push_back(buffer);
  if (forms.empty()) return false;
  where = forms.back();
  return locate_on_drive(forms, drive, rest);
}

// Walks the host components below the drive's root, so each is shown under the name that
// listings show it by.
bool walk_host_rest(int drive, const std::string& rest, HostEntry& entry) {
  entry = drive_entry(drive);
  size_t start = 0;
  while (start < rest.size()) {
    size_t slash = rest.find('/', start);
    if (slash == std::string::npos) slash = rest.size();
    std::string part = rest.substr(start, slash - start);
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    if (!descend(entry, part)) return false;
  }
  return true;
}

}  // namespace

bool dos_start(char* error, size_t error_size) {
  // The root's descriptor goes first: a drive opened afresh may get its number.
  dos_set_caller_root(nullptr);
  open_drives();
  for (int d = 0; d < 26; ++d)
    if (!dos.drives[d].host.empty() && dos.drives[d].fd < 0) {
      // A drive that names no directory would leave every path on it not found, silently.
      struct stat seen {};
      const char* why = stat(dos.drives[d].host.c_str(), &seen) != 0 ? std::strerror(errno)
                        : S_ISDIR(seen.st_mode)                      ? "it cannot be opened"
                                                                     : "it is not a directory";
      std::snprintf(error, error_size, "ZOLT_DRIVE_%c: %s names no directory: %s", 'A' + d,
                    dos.drives[d].host.c_str(), why);
      return false;
    }
  for (auto& cwd : dos.cwd) cwd.clear();
  int drive = 0;
  std::string rest, where;
  if (!locate_cwd(drive, rest, where)) {
    std::snprintf(error, error_size, "the current directory %s lies on no drive", where.c_str());
    return false;
  }
  HostEntry entry;
  if (!walk_host_rest(drive, rest, entry)) {
    std::snprintf(error, error_size, "the current directory %s cannot be reached on drive %c:", where.c_str(),
                  'A' + drive);
    return false;
  }
  if (dos_path_text(drive, entry.shown).size() > dos_path_limit) {
    std::snprintf(error, error_size, "the current directory %s is too deep for a DOS path", where.c_str());
    return false;
  }
  dos.current_drive = static_cast<uint8_t>(drive);
  dos.cwd[drive] = entry.shown;
  return true;
}

bool dos_get_current_dir(char* out, size_t size) {
  std::string text = dos_path_text(dos.current_drive, dos.cwd[dos.current_drive]);
  if (text.size() + 1 > size || text.size() > dos_path_limit) {
    if (size > 0) *out = '\0';
    return false;
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

namespace {

// The directory a change of directory would enter, opened confined; -1 when it would fail.
int open_directory(const char* path, PathOrigin origin, HostEntry& entry) {
  if (!resolve_dos_path(path, origin, false, entry)) return -1;
  if (dos_path_text(entry.drive, entry.shown).size() > dos_path_limit) return -1;
  return open_below(entry.base_fd, entry.resolve, entry.relative(), O_PATH | O_DIRECTORY);
}

}  // namespace

// Another drive's directory changes as DOS did it: remembered for that drive, while the current
// drive and the host working directory stay as they are.
bool dos_change_dir(const char* path, PathOrigin origin) {
  HostEntry entry;
  int fd = open_directory(path, origin, entry);
  if (fd < 0) return false;
  bool changed = entry.drive != dos.current_drive || fchdir(fd) == 0;
  close(fd);
  if (changed) dos.cwd[entry.drive] = entry.shown;
  return changed;
}

bool dos_is_directory(const char* path, PathOrigin origin) {
  HostEntry entry;
  int fd = open_directory(path, origin, entry);
  if (fd < 0) return false;
  close(fd);
  return true;
}

struct DosHeldDir {
  uint8_t drive;
  std::vector<std::string> shown;
  int fd;
};

DosHeldDir* dos_hold_current_dir() {
  int fd = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  return new DosHeldDir{dos.current_drive, dos.cwd[dos.current_drive], fd};
}

void dos_return_to(DosHeldDir* held) {
  if (held == nullptr) return;
  // Without a descriptor (the directory could not be opened when it was held) the process stays
  // where it is rather than going back by name.
  if (held->fd >= 0 && fchdir(held->fd) == 0) {
    dos.current_drive = held->drive;
    dos.cwd[held->drive] = held->shown;
  }
  dos_release(held);
}

void dos_release(DosHeldDir* held) {
  if (held == nullptr) return;
  if (held->fd >= 0) close(held->fd);
  delete held;
}

uint8_t dos_get_current_drive() { return dos.current_drive; }

// A root that does not resolve still confines: every caller path is then not found.
void dos_set_caller_root(const char* dos_dir) {
  CallerRoot& root = dos.root;
  if (root.fd >= 0) {
    forget_lookups(root.fd);
    close(root.fd);
  }
  root = CallerRoot();
  if (dos_dir == nullptr) return;
  root.active = true;
  HostEntry entry;
  if (!resolve_dos_path(dos_dir, PathOrigin::Program, false, entry)) return;
  root.fd = open_below(entry.base_fd, entry.resolve, entry.relative(), O_PATH | O_DIRECTORY);
  if (root.fd < 0) return;
  root.valid = true;
  root.drive = entry.drive;
  root.shown = entry.shown;
  std::string relative = entry.relative();
  size_t start = 0;
  while (start < relative.size()) {
    size_t slash = relative.find('/', start);
    if (slash == std::string::npos) slash = relative.size();
    root.host.push_back(relative.substr(start, slash - start));
    start = slash + 1;
  }
  root.host_path = entry.host_path();
}

bool dos_current_dir_in_caller_root() {
  if (!dos.root.active) return true;
  if (!dos.root.valid) return false;
  int here = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (here < 0) return false;
  bool below = directory_below(here, dos.root.fd);
  close(here);
  return below;
}

bool dos_path_from_host(const char* host_path, char* out, size_t size) {
  int drive = 0;
  std::string rest;
  HostEntry entry;
  if (host_path[0] != '/' || !locate_on_drive({host_path}, drive, rest) || !walk_host_rest(drive, rest, entry))
    return false;
  std::string text = dos_path_text(drive, entry.shown);
  if (text.size() > dos_path_limit || text.size() + 1 > size) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}
