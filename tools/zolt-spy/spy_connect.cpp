#include "spy_connect.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/posix/home_remote.h"
#include "platform/posix/spy_path.h"

namespace {

struct SpySettings {
  bool loaded = false;
  HomeRemote home_remote = HomeRemote::Auto;
  std::string machine;
};

SpySettings spy_settings;

const SpySettings& settings_now() {
  if (!spy_settings.loaded) {
    std::string ignored;
    spy_settings_load(ignored);
  }
  return spy_settings;
}

// The places of node's socket for the home directory, already resolved.
int places_of(const char* resolved, uint8_t node, SpyPath places[3]) {
  return spy_paths(resolved, dir_is_remote(resolved, settings_now().home_remote), node, places);
}

}  // namespace

bool spy_settings_load(std::string& problem) {
  spy_settings.loaded = true;
  std::string reason;
  if (!home_remote_from_env(spy_settings.home_remote, reason)) {
    problem = "ZOLT_HOME_REMOTE: " + reason;
    return false;
  }
  if (!machine_name_from_env(spy_settings.machine, reason)) {
    problem = "ZOLT_MACHINE_NAME: " + reason;
    return false;
  }
  return true;
}

int spy_connect(const std::string& home, uint8_t node, std::string& reason) {
  char resolved[PATH_MAX];
  SpyPath places[3];
  int count = realpath(home.c_str(), resolved) != nullptr ? places_of(resolved, node, places) : 0;
  if (count == 0) {
    reason = "the home directory " + home + " can't be found";
    return -1;
  }
  std::string node_name = "node " + std::to_string(node);
  reason = node_name + " offers no screen in " + resolved + ": it is not running, or runs with ZOLT_SPY=off";
  for (int i = 0; i < count; ++i) {
    const char* path = places[i].path;
    struct stat info {};
    if (lstat(path, &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
    if (info.st_uid != geteuid() || (places[i].private_dir && !spy_dir_usable(places[i], false))) {
      reason = std::string(path) + " is another user's: run zolt-spy as the user that runs the node";
      continue;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path, std::strlen(path) + 1);
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      reason = std::string("no socket: ") + std::strerror(errno);
      return -1;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      reason = errno == ECONNREFUSED ? node_name + " is not running (its socket " + path + " is left from before)"
                                     : std::string(path) + ": " + std::strerror(errno);
      close(fd);
      continue;
    }
    if (!spy_peer_is_us(fd)) {
      reason = std::string(path) + " is another user's: run zolt-spy as the user that runs the node";
      close(fd);
      continue;
    }
    return fd;
  }
  return -1;
}

std::bitset<256> spy_sockets_present(const std::string& home) {
  std::bitset<256> present;
  char resolved[PATH_MAX];
  SpyPath places[3];
  // Node 0's places, whose names are shortest: every node's socket is in one of their
  // directories, named as node 0's with its own number for the 0.
  int count = realpath(home.c_str(), resolved) != nullptr ? places_of(resolved, 0, places) : 0;
  for (int i = 0; i < count; ++i) {
    std::string path = places[i].path;
    size_t slash = path.rfind('/');
    std::string dir = slash == 0 ? "/" : path.substr(0, slash);
    std::string stem = path.substr(slash + 1, path.size() - slash - 2);
    DIR* listing = opendir(dir.c_str());
    if (listing == nullptr) continue;
    while (dirent* entry = readdir(listing)) {
      if (entry->d_type != DT_SOCK && entry->d_type != DT_UNKNOWN) continue;
      std::string name = entry->d_name;
      if (name.size() <= stem.size() || name.compare(0, stem.size(), stem) != 0) continue;
      std::string number = name.substr(stem.size());
      if (number.size() > 3 || number.find_first_not_of("0123456789") != std::string::npos ||
          (number.size() > 1 && number[0] == '0'))
        continue;
      unsigned node = static_cast<unsigned>(std::stoul(number));
      if (node < present.size()) present.set(node);
    }
    closedir(listing);
  }
  return present;
}

bool node_runs_elsewhere(const std::string& home, unsigned node, NodeRecord& record) {
  return node_record_live(home, node, record) && record.machine != settings_now().machine;
}

std::map<unsigned, NodeRecord> nodes_elsewhere(const std::string& home) {
  std::map<unsigned, NodeRecord> found = node_records_live(home);
  std::erase_if(found, [](const auto& entry) { return entry.second.machine == settings_now().machine; });
  return found;
}

std::string spy_command_for(const NodeRecord& record, unsigned node) {
  // Quoted twice where it needs quoting at all: ssh hands the remote shell its command line as
  // one text, which the local shell has unquoted once already.
  auto quoted = [](const std::string& text) {
    if (text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._+-") == std::string::npos)
      return text;
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  };
  std::string remote = "zolt-spy --home " + quoted(record.home) + " " + std::to_string(node);
  return "ssh -t " + record.machine + " " + (quoted(record.home) == record.home ? remote : quoted(remote));
}
