#include "drop_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "dorinfo.h"
#include "platform/posix/write_all.h"

namespace {

std::string node_dir(const std::string& home, unsigned node) { return home + "/node" + std::to_string(node); }

std::string joined_name(const std::string& first, const std::string& last) {
  return last.empty() ? first : first + " " + last;
}

std::string drop_file_text(const NodeOptions& options, unsigned node, const std::string& location) {
  std::string caller = joined_name(options.caller_first, options.caller_last);
  std::string sysop = joined_name(options.sysop_first, options.sysop_last);
  // zolt-node gives the caller no time limit: "0" says none.
  if (options.drop_file == DropChoice::Door32)
    return door32_text({.comm_type = "2",  // telnet on descriptor 0, the connection
                        .handle = "0",
                        .speed = std::to_string(options.speed),
                        .bbs = options.board,
                        .real_name = caller,
                        .alias = caller,
                        .level = std::to_string(options.security_level),
                        .minutes = "0",
                        .node = std::to_string(node)});
  if (options.drop_file == DropChoice::DoorSys)
    return door_sys_text({.com = "COM" + std::to_string(options.com_port) + ":",
                          .speed = std::to_string(options.speed),
                          .node = std::to_string(node),
                          .caller = caller,
                          .location = location,
                          .password = "",
                          .level = std::to_string(options.security_level),
                          .seconds = "0",
                          .minutes = "0",
                          .sysop = sysop,
                          .alias = sysop});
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

std::string drop_file_path(const std::string& home, unsigned node, const NodeOptions& options) {
  if (options.drop_file == DropChoice::Door32) return node_dir(home, node) + "/DOOR32.SYS";
  if (options.drop_file == DropChoice::DoorSys) return node_dir(home, node) + "/DOOR.SYS";
  return home + "/DORINFO" + std::to_string(node) + ".DEF";
}

bool write_drop_file(const std::string& home, unsigned node, const NodeOptions& options, const std::string& location,
                     const std::vector<ListedDropFile>& listed, std::string& error) {
  std::string target = drop_file_path(home, node, options);
  std::string dir = target.substr(0, target.rfind('/'));
  if (dir != home && mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    error = "can't make " + dir + ": " + std::strerror(errno);
    return false;
  }
  // The private name is the node's own while its lock is held; a leftover from a call that died
  // on the way is replaced. It is hidden and no drop file or message name, so nothing reads it.
  std::string temporary = dir + "/.zolt-node-" + std::to_string(node) + ".def";
  unlink(temporary.c_str());
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "can't create " + temporary + ": " + std::strerror(errno);
    return false;
  }
  std::string text = drop_file_text(options, node, location);
  bool written = write_all(fd, text.data(), text.size());
  written = close(fd) == 0 && written;
  remove_drop_files(home, node, listed);
  if (!written || rename(temporary.c_str(), target.c_str()) != 0) {
    error = "can't write " + target + ": " + std::strerror(errno);
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

bool write_drop_file(const std::string& home, unsigned node, const NodeOptions& options, const std::string& location,
                     std::string& error) {
  return write_drop_file(home, node, options, location, list_drop_files(home, node, node), error);
}

std::vector<ListedDropFile> list_drop_files(const std::string& home, unsigned first, unsigned last) {
  std::vector<ListedDropFile> listed;
  DIR* dir = opendir(home.c_str());
  if (dir == nullptr) return listed;
  while (dirent* entry = readdir(dir)) {
    // "dorinfo" N ".def" in any letter case, N written as zolt writes it, without leading zeros.
    const char* name = entry->d_name;
    size_t size = std::strlen(name);
    if (size < 12 || size > 14 || strncasecmp(name, "dorinfo", 7) != 0 || strcasecmp(name + size - 4, ".def") != 0)
      continue;
    std::string digits(name + 7, size - 11);
    if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
    unsigned node = static_cast<unsigned>(std::stoul(digits));
    if (std::to_string(node) != digits || node < first || node > last) continue;
    listed.push_back({node, name});
  }
  closedir(dir);
  return listed;
}

std::vector<unsigned> nodes_with_drop_files(const std::vector<ListedDropFile>& listed) {
  std::vector<unsigned> nodes;
  for (const ListedDropFile& file : listed)
    if (std::find(nodes.begin(), nodes.end(), file.node) == nodes.end()) nodes.push_back(file.node);
  return nodes;
}

std::vector<unsigned> nodes_with_drop_files(const std::string& home, unsigned first, unsigned last) {
  return nodes_with_drop_files(list_drop_files(home, first, last));
}

namespace {

// The node's own directory is read only when it is there: most boards write DORINFOn.DEF alone.
void remove_names(const std::string& path, std::initializer_list<const char*> names) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir))
    for (const char* name : names)
      if (strcasecmp(entry->d_name, name) == 0) unlinkat(dirfd(dir), entry->d_name, 0);
  closedir(dir);
}

}  // namespace

void remove_drop_files(const std::string& home, unsigned node, const std::vector<ListedDropFile>& listed) {
  for (const ListedDropFile& file : listed)
    if (file.node == node) unlink((home + "/" + file.name).c_str());
  remove_names(node_dir(home, node), {"door32.sys", "door.sys"});
}

void remove_drop_files(const std::string& home, unsigned node) {
  remove_drop_files(home, node, list_drop_files(home, node, node));
}

void remove_written_drop_file(const std::string& home, unsigned node, const NodeOptions& options) {
  unlink(drop_file_path(home, node, options).c_str());
}
