// zolt-node: a telnet port's (or any socket door's) way into zolt. It takes a free node number,
// writes that node's drop file, runs zolt on the connection and removes the drop file after.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "call.h"
#include "drop_file.h"
#include "health.h"
#include "node_lock.h"
#include "node_options.h"

namespace {

// Under xinetd or socat standard error is the caller's connection: the sysop finds the reasons
// in the system log. Known once at the start, since the connection is let go once zolt runs.
bool error_is_connection() {
  static const bool is = [] {
    struct stat info {};
    return fstat(2, &info) == 0 && S_ISSOCK(info.st_mode);
  }();
  return is;
}

void report(const std::string& message) {
  std::fprintf(stderr, "zolt-node: %s\n", message.c_str());
  if (error_is_connection()) {
    openlog("zolt-node", LOG_PID, LOG_DAEMON);
    syslog(LOG_ERR, "%s", message.c_str());
  }
}

// What does not end the call: never on standard error when that is the caller's connection.
void warn(const std::string& message, int priority = LOG_WARNING) {
  if (error_is_connection()) {
    openlog("zolt-node", LOG_PID, LOG_DAEMON);
    syslog(priority, "%s", message.c_str());
    return;
  }
  std::fprintf(stderr, "zolt-node: %s\n", message.c_str());
}

// Every connection leaves one line that says who called, on which node and how it went, in the
// journal under systemd: the sysop's record of the calls, and where to look first when a caller
// says the board failed them. The caller is named at the start, as for standard error.
const std::string& caller_endpoint() {
  static const std::string endpoint = peer_endpoint();
  return endpoint;
}

void tell_call(const std::string& outcome, bool failed) {
  std::string line = caller_endpoint() + " " + outcome;
  if (failed) report(line);
  else warn(line, LOG_INFO);
}

std::string range(const NodeOptions& options) {
  return std::to_string(options.first_node) + "-" + std::to_string(options.last_node);
}

void tell_caller(const char* text) {
  ssize_t ignored = write(1, text, std::char_traits<char>::length(text));
  (void)ignored;
}

bool absolute_home(std::string& home) {
  char resolved[PATH_MAX];
  if (realpath(home.empty() ? "." : home.c_str(), resolved) == nullptr) return false;
  home = resolved;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  error_is_connection();
  caller_endpoint();
  NodeOptions options;
  std::string error;
  if (!read_node_options(argc, argv, options, error)) {
    tell_call("not served: " + error, true);
    return 2;
  }
  if (options.help || options.version) {
    if (options.help) print_node_usage();
    else print_node_version();
    return 0;
  }
  // A load balancer's checks are answered by a zolt-node of their own, which places no call.
  if (options.health_server) return serve_health(options);
  if (!absolute_home(options.home) || chdir(options.home.c_str()) != 0) {
    tell_call("not served: can't enter the home directory " + options.home + ": " + std::strerror(errno), true);
    return 2;
  }

  NodeLock lock;
  bool busy = false;
  std::vector<std::string> problems;
  bool taken = take_free_node(options.home, options.first_node, options.last_node, lock, busy, problems);
  if (!taken && !busy) {
    for (const std::string& problem : problems) report(problem);
    tell_call("not served: no node of " + range(options) + " can be had", true);
    return 2;
  }
  // A node that can't be had is passed over: the sysop is told, the caller is not.
  for (const std::string& problem : problems) warn(problem);
  if (!taken) {
    tell_call("no free node: every node of " + range(options) + " is in use", true);
    tell_caller("\r\nAll nodes are busy. Please call again later.\r\n");
    return 3;
  }
  // The one look at the home directory of the call, taken with the node held: the node's own
  // leftovers, and the drop files of nodes whose calls ended without removing them (the process
  // killed outright), which would show in WHO until their node is used again.
  std::vector<ListedDropFile> listed = list_drop_files(options.home, options.first_node, options.last_node);
  for_each_free_node(options.home, nodes_with_drop_files(listed), lock,
                     [&](unsigned node) { remove_drop_files(options.home, node, listed); });

  std::string location = options.location.empty() ? peer_address() : options.location;
  std::string node = "node " + std::to_string(lock.node);
  if (!write_drop_file(options.home, lock.node, options, location.empty() ? "Unknown" : location, listed, error)) {
    tell_call(node + " not served: " + error, true);
    return 4;
  }
  send_without_delay();
  std::string outcome;
  int code = run_zolt(options, lock, error_is_connection(), outcome);
  remove_written_drop_file(options.home, lock.node, options);
  release_node(lock);
  tell_call(node + " ended: " + outcome, false);
  return code;
}
