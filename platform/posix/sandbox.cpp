#include "platform/sandbox.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/dos_transfer.h"
#include "platform/posix/landlock_abi.h"
#include "platform/posix/sandbox.h"
#include "platform/posix/spy_server.h"
#include "platform/posix/wake_channels.h"
#include "platform/settings.h"

namespace {

constexpr uint64_t read_run = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
constexpr uint64_t device = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_TRUNCATE |
                            LANDLOCK_ACCESS_FS_IOCTL_DEV | LANDLOCK_ACCESS_FS_READ_DIR;
constexpr uint64_t write_all =
    read_run | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
    LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_MAKE_SOCK |
    LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_SYM | LANDLOCK_ACCESS_FS_REFER |
    LANDLOCK_ACCESS_FS_TRUNCATE | LANDLOCK_ACCESS_FS_IOCTL_DEV;
// No socket made (or renamed or linked in) where a spy socket may be (the home directory, and
// /tmp for a home whose path is too long or that other machines share): zolt-spy would take a
// program's socket in the place of a node's for the node's own. Only the places that the sysop
// lists may have them.
constexpr uint64_t write_no_socket = write_all & ~LANDLOCK_ACCESS_FS_MAKE_SOCK;

struct Place {
  int fd;
  uint64_t access;
};

struct Sandbox {
  int abi = 0;  // 0: nothing is confined
  uint64_t handled = 0;
  uint64_t scoped = 0;
  std::vector<Place> programs;  // every program's
  std::vector<Place> sysop;     // what COMMAND in sysop mode has beyond them
  std::vector<Place> node;      // what the node has beyond them
};

Sandbox sandbox;

// The rights that the kernel knows and that a rule on that kind of file may hold.
uint64_t fitted(int fd, uint64_t access) {
  struct stat info {};
  if (fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode)) access &= landlock_file_rights;
  return access & sandbox.handled;
}

// A place that does not exist needs no rule.
void add(std::vector<Place>& places, const std::string& path, uint64_t access) {
  int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return;
  access = fitted(fd, access);
  if (access == 0) {
    close(fd);
    return;
  }
  places.push_back({fd, access});
}

std::string parent_dir(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

void add_system_places() {
  std::vector<Place>& programs = sandbox.programs;
  for (const char* dir : {"/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32", "/etc", "/opt"})
    add(programs, dir, read_run);
  // Often a link into /run, which is otherwise closed.
  char resolver[PATH_MAX];
  if (realpath("/etc/resolv.conf", resolver) != nullptr) add(programs, resolver, LANDLOCK_ACCESS_FS_READ_FILE);
  // Other processes' entries are guarded by the kernel's tracing rules, which a domain tightens.
  add(programs, "/proc", LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR);
  add(programs, "/sys/devices/system/cpu", LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR);
  add(programs, "/dev", LANDLOCK_ACCESS_FS_READ_DIR);
  for (const char* dev : {"/dev/null", "/dev/zero", "/dev/full", "/dev/tty", "/dev/ptmx", "/dev/pts"})
    add(programs, dev, device);
  for (const char* dev : {"/dev/random", "/dev/urandom"}) add(programs, dev, LANDLOCK_ACCESS_FS_READ_FILE);
  add(programs, "/dev/shm", write_all);
}

void add_call_places(const char* home) {
  for (const std::string& drive : settings.drive_host) {
    if (drive.empty()) continue;
    add(sandbox.programs, drive, read_run);
    add(sandbox.sysop, drive, write_no_socket);
    add(sandbox.node, drive, write_all);
  }
  add(sandbox.programs, home, write_no_socket);
  add(sandbox.node, home, write_all);
  add(sandbox.programs, program_temporary_dir(), write_no_socket);
  for (const std::string& path : settings.program_read) add(sandbox.programs, path, read_run);
  for (const std::string& path : settings.program_write) add(sandbox.programs, path, write_all);
  for (const std::string& path : settings.program_connect) add(sandbox.programs, path, LANDLOCK_ACCESS_FS_RESOLVE_UNIX);
  add(sandbox.node, settings.comspec, read_run);
  if (!settings.console_path.empty()) add(sandbox.node, settings.console_path, device);
  // Written beside the file and renamed over it.
  if (!settings.screen_dump.empty()) add(sandbox.node, parent_dir(settings.screen_dump), write_all);
  // Removed at the exit.
  if (const char* socket = spy_socket_path()) add(sandbox.node, parent_dir(socket), LANDLOCK_ACCESS_FS_REMOVE_FILE);
  // The nodes' channels, which may be kept outside the home directory: poked, registered, removed.
  if (const char* place = wake_place_path()) add(sandbox.node, place, write_all);
}

bool add_rules(int ruleset, const std::vector<Place>& places) {
  for (const Place& place : places)
    if (!landlock_rule_add(ruleset, place.fd, place.access)) return false;
  return true;
}

}  // namespace

bool sandbox_prepare(char* notice, size_t size) {
  if (!settings.sandbox) return true;
  sandbox.abi = landlock_abi();
  if (sandbox.abi == 0) {
    std::snprintf(notice, size, "the kernel has no Landlock: external programs run unconfined");
    return false;
  }
  sandbox.handled = landlock_fs_rights(sandbox.abi);
  sandbox.scoped = sandbox.abi >= 6 ? LANDLOCK_SCOPE_SIGNAL : 0;
  if (sandbox.abi < 6)
    std::snprintf(notice, size,
                  "the kernel's Landlock (ABI %d) can't keep external programs from signalling the nodes or from "
                  "their spy sockets",
                  sandbox.abi);
  else if (sandbox.abi < 9)
    std::snprintf(notice, size, "the kernel's Landlock (ABI %d) can't keep external programs from the nodes' spy sockets",
                  sandbox.abi);
  else
    return true;
  return false;
}

int sandbox_program_ruleset(ProgramRights rights) {
  if (sandbox.abi == 0) return sandbox_none;
  int ruleset = landlock_ruleset_make(sandbox.handled, sandbox.scoped);
  if (ruleset < 0) return sandbox_failed;
  int own_dir = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  bool made = own_dir >= 0 && add_rules(ruleset, sandbox.programs) &&
              (rights == ProgramRights::Caller || add_rules(ruleset, sandbox.sysop)) &&
              landlock_rule_add(ruleset, own_dir, fitted(own_dir, write_no_socket));
  if (own_dir >= 0) close(own_dir);
  if (made) return ruleset;
  close(ruleset);
  return sandbox_failed;
}

bool sandbox_confine_node(const char* home, char* notice, size_t size) {
  if (sandbox.abi == 0) return true;
  add_system_places();
  add_call_places(home);
  int ruleset = landlock_ruleset_make(sandbox.handled, sandbox.scoped);
  bool confined = ruleset >= 0 && add_rules(ruleset, sandbox.programs) && add_rules(ruleset, sandbox.node) &&
                  landlock_confine_self(ruleset);
  if (!confined) std::snprintf(notice, size, "the node can't confine itself: %s", std::strerror(errno));
  if (ruleset >= 0) close(ruleset);
  return confined;
}
