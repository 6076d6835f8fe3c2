#include "calls.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "call.h"
#include "drop_file.h"

bool Calls::admit(const std::string& address, std::string& refusal) {
  unsigned& mine = per_address_[address];
  if (admitted_ >= options_.max_calls) {
    refusal = "The board takes no more web callers just now. Please call again later.";
  } else if (mine >= options_.max_calls_per_address) {
    refusal = "Too many calls from your address at once. Please end one and call again.";
  } else {
    ++mine;
    ++admitted_;
    return true;
  }
  if (mine == 0) per_address_.erase(address);
  return false;
}

void Calls::release(const std::string& address) {
  auto found = per_address_.find(address);
  if (found == per_address_.end()) return;
  --admitted_;
  if (--found->second == 0) per_address_.erase(found);
}

bool Calls::start(const std::string& address, const std::string& endpoint, int& link, unsigned& node,
                  std::string& refusal) {
  const NodeOptions& nodes = options_.node;
  NodeLock lock;
  bool busy = false;
  std::vector<std::string> problems;
  bool taken = take_free_node(nodes.home, nodes.first_node, nodes.last_node, lock, busy, problems);
  for (const std::string& problem : problems) std::fprintf(stderr, "zolt-web: %s\n", problem.c_str());
  auto refuse = [&](const std::string& why, const char* told) {
    std::fprintf(stderr, "zolt-web: %s %s\n", endpoint.c_str(), why.c_str());
    refusal = told;
    release_node(lock);
    release(address);
    return false;
  };
  if (!taken) return refuse("no free node", "All nodes are busy. Please call again later.");
  // Drop files of calls whose processes were killed outright would show in WHO until their node
  // is used again.
  for_each_free_node(nodes.home, nodes_with_drop_files(nodes.home, nodes.first_node, nodes.last_node), lock,
                     [&](unsigned other) { remove_drop_files(nodes.home, other); });
  std::string error;
  std::string where = "node " + std::to_string(lock.node);
  if (!write_drop_file(nodes.home, lock.node, nodes, nodes.location.empty() ? address : nodes.location, error))
    return refuse(where + " not served: " + error, "The call could not be placed. Please call again later.");
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    remove_drop_files(nodes.home, lock.node);
    return refuse(where + " not served: no socket for the call", "The call could not be placed.");
  }
  pid_t pid = start_call(nodes, lock, {.fd = ends[1]});
  close(ends[1]);
  if (pid < 0) {
    close(ends[0]);
    remove_drop_files(nodes.home, lock.node);
    return refuse(where + " not served: zolt did not start", "The call could not be placed.");
  }
  std::fprintf(stderr, "zolt-web: %s %s started\n", endpoint.c_str(), where.c_str());
  link = ends[0];
  node = lock.node;
  running_[pid] = {lock, address, endpoint};
  return true;
}

std::vector<unsigned> Calls::nodes() const {
  std::vector<unsigned> held;
  for (const auto& [pid, call] : running_) held.push_back(call.lock.node);
  return held;
}

void Calls::reap() {
  int status = 0;
  pid_t pid;
  while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
    auto found = running_.find(pid);
    if (found == running_.end()) continue;
    Running& call = found->second;
    std::string outcome = WIFEXITED(status) && WEXITSTATUS(status) == 127 ? "zolt did not start"
                          : WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                              : "signal " + std::to_string(WTERMSIG(status));
    remove_drop_files(options_.node.home, call.lock.node);
    std::fprintf(stderr, "zolt-web: %s node %u ended: %s\n", call.endpoint.c_str(), call.lock.node, outcome.c_str());
    release_node(call.lock);
    release(call.address);
    running_.erase(found);
  }
  if (running_.empty() && when_empty_) {
    auto done = std::move(when_empty_);
    when_empty_ = nullptr;
    done();
  }
}

void Calls::hang_up_all(std::function<void()> done) {
  when_empty_ = std::move(done);
  for (const auto& [pid, call] : running_) kill(pid, SIGTERM);
  reap();
}
