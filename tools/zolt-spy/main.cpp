// zolt-spy: watch a running node's screen from any terminal, and type at it as its sysop would.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "spy_connect.h"
#include "spy_session.h"

namespace {

constexpr int answer_patience_ms = 1000;

void print_usage(FILE* out) {
  std::fputs(
      "usage: zolt-spy [--home DIR] NODE\n"
      "Shows node NODE's screen, live, and sends it what is typed here, as its local keyboard.\n"
      "  --home DIR   the nodes' home directory (default: the current directory)\n"
      "Ctrl-]  leave the node running and quit\n"
      "Ctrl-\\  hang up on the caller (asks y/N first)\n",
      out);
}

[[noreturn]] void usage_error(const std::string& message) {
  std::fprintf(stderr, "zolt-spy: %s\n", message.c_str());
  print_usage(stderr);
  std::exit(2);
}

bool parse_node(const char* text, uint8_t& node) {
  if (*text == '\0' || std::strlen(text) > 3) return false;
  for (const char* p = text; *p != '\0'; ++p)
    if (*p < '0' || *p > '9') return false;
  int value = std::atoi(text);
  if (value > 255) return false;
  node = static_cast<uint8_t>(value);
  return true;
}

// A node lets a spy in at its next wait; one running an external program does so only after.
bool first_picture_comes(int fd, uint8_t node) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, answer_patience_ms) == 0) {
    std::fprintf(stderr, "zolt-spy: waiting for node %u to answer (it may be running a program)\n", node);
    poll(&p, 1, -1);
  }
  char byte;
  return recv(fd, &byte, 1, MSG_PEEK) == 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string home = ".";
  const char* node_text = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      print_usage(stdout);
      return 0;
    }
    if (arg == "--home" && i + 1 < argc) home = argv[++i];
    else if (arg.rfind("--home=", 0) == 0) home = arg.substr(7);
    else if (arg.rfind("-", 0) == 0) usage_error("unknown option " + arg);
    else if (node_text == nullptr) node_text = argv[i];
    else usage_error("one node only");
  }
  uint8_t node = 0;
  if (node_text == nullptr) usage_error("which node?");
  if (!parse_node(node_text, node)) usage_error(std::string("the node is a number from 0 to 255, not ") + node_text);

  std::string reason;
  if (!spy_settings_load(reason)) {
    std::fprintf(stderr, "zolt-spy: %s\n", reason.c_str());
    return 1;
  }
  int fd = spy_connect(home, node, reason);
  if (fd < 0) {
    // A socket is reached on its own machine only: a node that runs on another is pointed to.
    NodeRecord elsewhere;
    if (node_runs_elsewhere(home, node, elsewhere))
      reason = "node " + std::to_string(node) + " runs on " + elsewhere.machine + ": " + spy_command_for(elsewhere, node);
    std::fprintf(stderr, "zolt-spy: %s\n", reason.c_str());
    return 1;
  }
  if (!first_picture_comes(fd, node)) {
    std::fprintf(stderr, "zolt-spy: node %u turned the spy away (too many spies, or not this user's node)\n", node);
    return 1;
  }
  switch (spy_session(fd, node)) {
    case SpyEnd::Detached:
      std::fprintf(stderr, "zolt-spy: detached; node %u goes on\n", node);
      return 0;
    case SpyEnd::CallEnded:
      std::fprintf(stderr, "zolt-spy: node %u has ended its call\n", node);
      return 0;
    case SpyEnd::HungUp:
      std::fprintf(stderr, "zolt-spy: node %u has hung up on its caller\n", node);
      return 0;
    case SpyEnd::TerminalGone:
      return 1;
    case SpyEnd::NoTerminal:
      std::fprintf(stderr, "zolt-spy: needs a terminal (/dev/tty)\n");
      return 1;
  }
  return 1;
}
