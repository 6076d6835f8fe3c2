#pragma once
// The calls that zolt-web has placed on nodes: who may start one (the limits in all and per
// address), starting it as zolt-node does, and what is left to do when its zolt ends.
#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "node_lock.h"
#include "web_options.h"

class Calls {
 public:
  explicit Calls(const WebOptions& options) : options_(options) {}

  // Takes a place for a caller from address; false (with what the caller is told) when the
  // limit in all or the address's own is reached. Each place taken is given back by release or,
  // once its call started, when its zolt ends.
  bool admit(const std::string& address, std::string& refusal);
  void release(const std::string& address);

  // Places an admitted caller's call on a free node: the node's lock, its drop file and zolt
  // with the call's own socket, whose other end is link. False with what the caller is told
  // (no node free, or the call could not be placed); the place is given back then.
  bool start(const std::string& address, const std::string& endpoint, int& link, unsigned& node,
             std::string& refusal);

  // After SIGCHLD: each zolt that ended has its drop file removed, its node freed and one line
  // on standard error.
  void reap();
  // Every call hung up (SIGTERM is a carrier loss to zolt); done runs once none is left.
  void hang_up_all(std::function<void()> done);
  size_t running() const { return running_.size(); }
  // No caller is admitted until a place is given back.
  bool full() const { return admitted_ >= options_.max_calls; }
  // The nodes that this process's calls hold.
  std::vector<unsigned> nodes() const;

 private:
  struct Running {
    NodeLock lock;
    std::string address, endpoint;
  };
  const WebOptions& options_;
  std::map<std::string, unsigned> per_address_;
  unsigned admitted_ = 0;
  std::map<pid_t, Running> running_;
  std::function<void()> when_empty_;
};
