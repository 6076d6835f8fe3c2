// A transfer command gets its files as links in a directory of our own, one to each descriptor
// that the confined open gave, which the command inherits at the same number (/proc/self/fd/N,
// which opens that very file again; a confined program may not look into the node's own
// descriptors). The command
// never resolves a path through the file area itself, so no rename there, of a directory or of
// the file, can hand it another file. Each link bears the file's host name, which is the name a
// transfer protocol sends.
#include "platform/posix/dos_transfer.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/posix/dos_run.h"
#include "platform/posix/dos_tree.h"
#include "platform/posix/signals.h"
#include "platform/process.h"

namespace {

struct HandedFile {
  int fd;
  std::string link;
};

std::vector<HandedFile> handed;
std::string links_dir;

// Single quotes keep every byte literal; a quote inside is closed, escaped and reopened.
std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

bool make_links_dir() {
  std::string pattern = program_temporary_dir() + "/zolt-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return false;
  links_dir = pattern;
  return true;
}

// The host name the file has at the end of every link on its way, as the command saw it before.
std::string resolved_name(int fd, const std::string& fallback) {
  char link[64], real[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, real, sizeof real - 1);
  if (n <= 0 || real[0] != '/') return fallback;
  std::string path(real, static_cast<size_t>(n));
  return path.substr(path.rfind('/') + 1);
}

// Opens the entry confined and links it into the directory; false when it is no plain file now.
bool hand_file(const HostEntry& entry) {
  int fd = open_below(entry.base_fd, entry.resolve, entry.relative(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (links_dir.empty() && !make_links_dir())) {
    close(fd);
    return false;
  }
  std::string target = "/proc/self/fd/" + std::to_string(fd);
  for (const std::string& name : {resolved_name(fd, entry.name), entry.name}) {
    std::string link = links_dir + "/" + name;
    if (symlink(target.c_str(), link.c_str()) == 0) {
      handed.push_back({fd, link});
      return true;
    }
  }
  close(fd);
  return false;
}

}  // namespace

std::string program_temporary_dir() {
  const char* base = getenv("TMPDIR");
  return base != nullptr && base[0] == '/' ? base : "/tmp";
}

void dos_transfer_cleanup() {
  for (HandedFile& file : handed) {
    if (file.fd < 0) continue;
    unlink(file.link.c_str());
    close(file.fd);
    file.fd = -1;
  }
  if (!links_dir.empty()) rmdir(links_dir.c_str());
}

void dos_run_with_files(const char* command, const char* pattern, PathOrigin origin) {
  // The list of links is built and let go with the heap in use: a hang-up meanwhile is taken
  // after it rather than by an exit from the signal handler in the middle of it.
  signals_defer(true);
  std::string directory = pattern;
  size_t last = directory.find_last_of("\\:");
  directory = last == std::string::npos ? std::string() : directory.substr(0, last + 1);
  std::string line = command;
  FindRecord record;
  for (bool more = dos_find_first(pattern, 0, &record, origin); more; more = dos_find_next(&record)) {
    HostEntry entry;
    std::string path = directory + record.name;
    if (!resolve_dos_path(path.c_str(), origin, false, entry) || !hand_file(entry)) continue;
    line += " " + shell_quoted(handed.back().link);
  }
  std::vector<int> inherited;
  for (const HandedFile& file : handed) inherited.push_back(file.fd);
  if (!handed.empty()) run_program(line.c_str(), command, ProgramStreams::Line, ProgramRights::Caller, inherited);
  signals_defer(true);
  dos_transfer_cleanup();
  handed.clear();
  links_dir.clear();
  signals_defer(false);
  if (signals_hangup_seen()) dos_exit_carrier_lost();
}
