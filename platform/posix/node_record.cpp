#include "platform/posix/node_record.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/posix/write_all.h"

namespace {

constexpr const char* record_stem = ".zolt-machine.";
constexpr size_t max_record_bytes = 8192;
constexpr size_t max_caller_bytes = 80;

struct HeldRecord {
  char path[PATH_MAX] = {};
  dev_t dev = 0;  // the file made, so that an exit removes nothing else
  ino_t ino = 0;
  int fd = -1;  // holds the lock for as long as the node runs
};

HeldRecord held;

bool has_control(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) < 32 || c == 127) return true;
  return false;
}

bool is_home_path(const std::string& path) {
  return !path.empty() && path[0] == '/' && path.size() < PATH_MAX && !has_control(path);
}

std::string record_path(const std::string& home, unsigned node) {
  return (home == "/" ? std::string() : home) + "/" + record_stem + std::to_string(node);
}

// The record if someone holds its lock. A shared lock that is granted means nobody does: the
// node that wrote it is gone.
bool read_if_held(const std::string& path, NodeRecord& record) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  bool live = false;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<size_t>(info.st_size) <= max_record_bytes) {
    int locked;
    do locked = flock(fd, LOCK_SH | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    live = locked != 0 && errno == EWOULDBLOCK;
  }
  std::string text;
  if (live) {
    char buffer[max_record_bytes + 1];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0 && text.size() <= max_record_bytes)
      text.append(buffer, static_cast<size_t>(got));
    live = got == 0;
  }
  close(fd);
  return live && node_record_parse(text, record);
}

bool node_of_record_name(const char* name, unsigned& node) {
  size_t stem = std::strlen(record_stem);
  if (std::strncmp(name, record_stem, stem) != 0) return false;
  const char* digits = name + stem;
  size_t length = std::strlen(digits);
  if (length == 0 || length > 3 || (length > 1 && digits[0] == '0')) return false;
  for (const char* p = digits; *p != '\0'; ++p)
    if (*p < '0' || *p > '9') return false;
  node = static_cast<unsigned>(std::atoi(digits));
  return node <= 255;
}

}  // namespace

// A leading letter or digit: the name is shown in an ssh command line, where a leading '-'
// would be read as an option.
bool is_machine_name(const std::string& name) {
  if (name.empty() || name.size() > 253 || !std::isalnum(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') return false;
  return true;
}

bool machine_name_from_env(std::string& name, std::string& problem) {
  if (const char* value = std::getenv("ZOLT_MACHINE_NAME")) {
    name = value;
    if (is_machine_name(name)) return true;
    problem = "must be a host name (letters, digits, '.', '-' and '_', from a letter or digit, at most 253)";
    name.clear();
    return false;
  }
  char host[256] = {};
  name = gethostname(host, sizeof host - 1) == 0 ? host : "";
  // A host whose name is of no use in an ssh command line has none for the others.
  if (!is_machine_name(name)) name.clear();
  return true;
}

std::string node_record_text(const NodeRecord& record) {
  return record.machine + "\n" + record.home + "\n" + record.caller + "\n";
}

bool node_record_parse(const std::string& text, NodeRecord& record) {
  std::string lines[3];
  size_t from = 0;
  for (std::string& line : lines) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) return false;
    line = text.substr(from, end - from);
    from = end + 1;
  }
  if (from != text.size() || !is_machine_name(lines[0]) || !is_home_path(lines[1]) ||
      lines[2].size() > max_caller_bytes || has_control(lines[2]))
    return false;
  record = {lines[0], lines[1], lines[2]};
  return true;
}

bool node_record_start(const char* home, uint8_t node, const NodeRecord& record, char* reason, size_t size) {
  if (held.fd >= 0) return true;
  NodeRecord checked;
  if (!node_record_parse(node_record_text(record), checked)) {
    std::snprintf(reason, size, record.machine.empty() ? "this machine has no name to tell the others (set ZOLT_MACHINE_NAME)"
                                                        : "the home directory's path can't be told to the other machines");
    return false;
  }
  std::string path = record_path(home, node);
  std::string beside = path + "." + std::to_string(getpid());
  std::string text = node_record_text(record);
  // Made apart and renamed into place: a spy elsewhere reads the whole record or none; the lock
  // is on the file before it has its name, so that a record is never seen unheld while it runs.
  unlink(beside.c_str());
  int fd = open(beside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool made = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 && write_all(fd, text.data(), text.size()) &&
              fsync(fd) == 0 && rename(beside.c_str(), path.c_str()) == 0;
  struct stat info {};
  if (made && fstat(fd, &info) != 0) made = false;
  if (!made) {
    std::snprintf(reason, size, "%s can't be written: %s", path.c_str(), std::strerror(errno));
    if (fd >= 0) close(fd);
    unlink(beside.c_str());
    return false;
  }
  std::snprintf(held.path, sizeof held.path, "%s", path.c_str());
  held.dev = info.st_dev;
  held.ino = info.st_ino;
  held.fd = fd;
  return true;
}

void node_record_remove() {
  if (held.fd < 0) return;
  struct stat info {};
  if (lstat(held.path, &info) == 0 && info.st_dev == held.dev && info.st_ino == held.ino) unlink(held.path);
  close(held.fd);
  held.fd = -1;
}

bool node_record_live(const std::string& home, unsigned node, NodeRecord& record) {
  return read_if_held(record_path(home, node), record);
}

std::map<unsigned, NodeRecord> node_records_live(const std::string& home) {
  std::map<unsigned, NodeRecord> found;
  DIR* listing = opendir(home.c_str());
  if (listing == nullptr) return found;
  while (dirent* entry = readdir(listing)) {
    unsigned node = 0;
    NodeRecord record;
    if (node_of_record_name(entry->d_name, node) && node_record_live(home, node, record)) found[node] = record;
  }
  closedir(listing);
  return found;
}
