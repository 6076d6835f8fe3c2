#include "drop_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dorinfo.h"
#include "platform/posix/write_all.h"

namespace {

std::string drop_file_text(const NodeOptions& options, const std::string& location) {
  return dorinfo_text({
      .board = options.board,
      .sysop_first = options.sysop_first,
      .sysop_last = options.sysop_last,
      .com = "COM" + std::to_string(options.com_port),
      .speed = std::to_string(options.speed) + " BAUD,N,8,1",
      .script = std::to_string(options.script_number),
      .caller_first = options.caller_first,
      .caller_last = options.caller_last,
      .location = location,
      .level = std::to_string(options.security_level),
  });
}

}  // namespace

bool write_drop_file(const std::string& home, unsigned node, const NodeOptions& options, const std::string& location,
                     std::string& error) {
  // The private name is the node's own while its lock is held; a leftover from a call that died
  // on the way is replaced. It is hidden and no drop file or message name, so nothing reads it.
  std::string temporary = home + "/.zolt-node-" + std::to_string(node) + ".def";
  std::string target = home + "/DORINFO" + std::to_string(node) + ".DEF";
  unlink(temporary.c_str());
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "can't create " + temporary + ": " + std::strerror(errno);
    return false;
  }
  std::string text = drop_file_text(options, location);
  bool written = write_all(fd, text.data(), text.size());
  written = close(fd) == 0 && written;
  remove_drop_files(home, node);
  if (!written || rename(temporary.c_str(), target.c_str()) != 0) {
    error = "can't write " + target + ": " + std::strerror(errno);
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

std::vector<unsigned> nodes_with_drop_files(const std::string& home, unsigned first, unsigned last) {
  std::vector<unsigned> nodes;
  DIR* dir = opendir(home.c_str());
  if (dir == nullptr) return nodes;
  while (dirent* entry = readdir(dir)) {
    // "dorinfo" N ".def" in any letter case, N written as zolt writes it, without leading zeros.
    std::string name = entry->d_name;
    if (name.size() < 12 || strncasecmp(name.c_str(), "dorinfo", 7) != 0 ||
        strcasecmp(name.c_str() + name.size() - 4, ".def") != 0)
      continue;
    std::string digits = name.substr(7, name.size() - 11);
    if (digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    unsigned node = static_cast<unsigned>(std::stoul(digits));
    if (std::to_string(node) != digits || node < first || node > last) continue;
    if (std::find(nodes.begin(), nodes.end(), node) == nodes.end()) nodes.push_back(node);
  }
  closedir(dir);
  return nodes;
}

void remove_drop_files(const std::string& home, unsigned node) {
  std::string name = "dorinfo" + std::to_string(node) + ".def";
  DIR* dir = opendir(home.c_str());
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir))
    if (strcasecmp(entry->d_name, name.c_str()) == 0) unlinkat(dirfd(dir), entry->d_name, 0);
  closedir(dir);
}
