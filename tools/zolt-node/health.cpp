#include "health.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "node_lock.h"

namespace {

HealthLook down(const std::string& reason) { return {NodeHealth::Down, reason}; }

// "192.0.2.10:2324" or "[2001:db8::10]:2324"; port 0 takes any free port.
bool parse_address(const std::string& text, sockaddr_storage& address, socklen_t& length) {
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon + 1 == text.size() || text.size() - colon > 6) return false;
  std::string host = text.substr(0, colon), port_text = text.substr(colon + 1);
  if (port_text.find_first_not_of("0123456789") != std::string::npos) return false;
  unsigned long port = std::stoul(port_text);
  if (port > 65535) return false;
  address = {};
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    auto* inet6 = reinterpret_cast<sockaddr_in6*>(&address);
    inet6->sin6_family = AF_INET6;
    inet6->sin6_port = htons(static_cast<uint16_t>(port));
    length = sizeof *inet6;
    return inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &inet6->sin6_addr) == 1;
  }
  auto* inet = reinterpret_cast<sockaddr_in*>(&address);
  inet->sin_family = AF_INET;
  inet->sin_port = htons(static_cast<uint16_t>(port));
  length = sizeof *inet;
  return inet_pton(AF_INET, host.c_str(), &inet->sin_addr) == 1;
}

std::string endpoint_text(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET6) {
    const auto* inet6 = reinterpret_cast<const sockaddr_in6*>(&address);
    inet_ntop(AF_INET6, &inet6->sin6_addr, text, sizeof text);
    return "[" + std::string(text) + "]:" + std::to_string(ntohs(inet6->sin6_port));
  }
  const auto* inet = reinterpret_cast<const sockaddr_in*>(&address);
  inet_ntop(AF_INET, &inet->sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(inet->sin_port));
}

int listen_on(const std::string& where, std::string& bound, std::string& error) {
  sockaddr_storage address{};
  socklen_t length = 0;
  if (!parse_address(where, address, length)) {
    error = "health: " + where + " is no ADDRESS:PORT";
    return -1;
  }
  int fd = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 16) != 0) {
    error = "can't listen on " + where + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return -1;
  }
  length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  bound = endpoint_text(address);
  return fd;
}

// Errors that accept(2) passes on from the connection that was to come, not the listener's own.
bool connection_went(int error) {
  return error == EINTR || error == ECONNABORTED || error == EPROTO || error == ENETDOWN || error == ENOPROTOOPT ||
         error == EHOSTDOWN || error == ENONET || error == EHOSTUNREACH || error == EOPNOTSUPP ||
         error == ENETUNREACH || error == ETIMEDOUT;
}

const char* health_word(NodeHealth health) {
  return health == NodeHealth::Up ? "up" : health == NodeHealth::Full ? "full: every node is in use" : "down";
}

}  // namespace

HealthLook look_at_nodes(const std::string& home, unsigned first, unsigned last, const std::vector<unsigned>& held) {
  const std::string dir = home.empty() ? "." : home;
  // A home directory that went (an unmounted or stale network file system) or can't be written
  // (mounted read-only) would fail every call at its drop file.
  struct stat info {};
  if (stat(dir.c_str(), &info) != 0) return down("can't use the home directory " + dir + ": " + std::strerror(errno));
  if (!S_ISDIR(info.st_mode)) return down("the home directory " + dir + " is not a directory");
  if (access(dir.c_str(), W_OK | X_OK) != 0)
    return down("can't write the home directory " + dir + ": " + std::strerror(errno));
  std::string error;
  int sweep = hold_sweep(dir, true, error);
  if (sweep < 0) return down(error);
  bool busy = false;
  std::string problem;
  for (unsigned node = first; node <= last; ++node) {
    if (std::find(held.begin(), held.end(), node) != held.end()) {
      busy = true;
      continue;
    }
    NodeLock lock;
    if (try_lock_node(dir, node, lock, error)) {
      release_node(lock);
      release_sweep(sweep);
      return {NodeHealth::Up, ""};
    }
    if (error.empty())
      busy = true;
    else if (problem.empty())
      problem = error;
  }
  release_sweep(sweep);
  if (busy) return {NodeHealth::Full, ""};
  return down(problem);
}

// Full is a weight of 0 rather than the word drain: drain is the administrative state that the
// sysop sets by hand on the load balancer for a machine's maintenance, and the word that would
// undo it once a node is free again (ready) would undo the sysop's too. The reason stays here:
// the answer goes to whoever may connect.
std::string agent_answer(const HealthLook& look) {
  if (look.health == NodeHealth::Up) return "up 100%\n";
  if (look.health == NodeHealth::Full) return "up 0%\n";
  return "down#the home directory can't be used\n";
}

bool valid_health_address(const std::string& text) {
  sockaddr_storage address{};
  socklen_t length = 0;
  return parse_address(text, address, length);
}

int serve_health(const NodeOptions& options) {
  if (options.health.empty()) {
    std::fprintf(stderr, "zolt-node: --health-server needs a health ADDRESS:PORT to listen on\n");
    return 2;
  }
  std::string bound, error;
  int listener = listen_on(options.health, bound, error);
  if (listener < 0) {
    std::fprintf(stderr, "zolt-node: %s\n", error.c_str());
    return 2;
  }
  std::fprintf(stderr, "zolt-node: health answers on %s\n", bound.c_str());
  // Checks come every few seconds: only a change reaches the log.
  bool told = false;
  HealthLook last;
  for (;;) {
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (connection_went(errno)) continue;
      std::fprintf(stderr, "zolt-node: health: can't accept: %s\n", std::strerror(errno));
      close(listener);
      return 1;
    }
    HealthLook look = look_at_nodes(options.home, options.first_node, options.last_node);
    if (!told || look.health != last.health || look.reason != last.reason) {
      std::fprintf(stderr, "zolt-node: health: %s%s%s\n", health_word(look.health), look.reason.empty() ? "" : ": ",
                   look.reason.c_str());
      told = true;
      last = look;
    }
    // The line fits any fresh socket's buffer: the send never waits for a peer that doesn't read.
    std::string answer = agent_answer(look);
    ssize_t ignored = send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)ignored;
    close(fd);
  }
}
