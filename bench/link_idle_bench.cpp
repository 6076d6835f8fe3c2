// Processor time and wake-ups of idle nodes: 1, 100 and 200 at their prompt, and 100 at a More
// pause, each a remote call on a socket pair. On-CPU time comes from /proc/PID/schedstat and the
// wake-ups from the context-switch counts, since tick counters read 0 for wakes of a few
// microseconds. Baseline in the same run: as many `cat` processes blocked on the same kind of
// socket, the least an idle reader can cost. Duration in seconds from the first argument or
// ZOLT_BENCH_SECONDS (default 60; use a few seconds for a quick run).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "process_usage.h"

namespace fs = std::filesystem;

namespace {

struct Idle {
  pid_t pid = -1;
  int peer = -1;
};

Idle start_zolt(const fs::path& home, const fs::path& files) {
  int pair[2];
  socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
  Idle node;
  node.pid = fork();
  if (node.pid == 0) {
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    dup2(pair[1], 3);
    if (chdir(home.c_str()) != 0) _exit(126);
    setenv("ZOLT_LINK", "fd:3", 1);
    setenv("ZOLT_CONSOLE", "none", 1);
    execl(ZOLT_BINARY, ZOLT_BINARY, "1", "secret", files.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pair[1]);
  node.peer = pair[0];
  return node;
}

bool all_alive(const std::vector<Idle>& nodes) {
  for (const Idle& node : nodes)
    if (waitpid(node.pid, nullptr, WNOHANG) != 0) return false;
  return true;
}

Idle start_cat() {
  int pair[2];
  socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
  Idle node;
  node.pid = fork();
  if (node.pid == 0) {
    int null_fd = open("/dev/null", O_RDWR);
    dup2(pair[1], 0);
    dup2(null_fd, 1);
    execlp("cat", "cat", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pair[1]);
  node.peer = pair[0];
  return node;
}

void stop(std::vector<Idle>& nodes) {
  for (Idle& node : nodes) {
    kill(node.pid, SIGKILL);
    waitpid(node.pid, nullptr, 0);
    close(node.peer);
  }
}

struct Figures {
  double percent_of_core;     // all of them together
  double wakes_per_second;    // each, on average
};

Figures measure(std::vector<Idle>& nodes, double seconds) {
  std::this_thread::sleep_for(std::chrono::seconds(1));
  Usage before;
  for (Idle& node : nodes) {
    Usage u = usage_of(node.pid);
    before.cpu_ns += u.cpu_ns;
    before.switches += u.switches;
  }
  auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  Usage after;
  for (Idle& node : nodes) {
    Usage u = usage_of(node.pid);
    after.cpu_ns += u.cpu_ns;
    after.switches += u.switches;
  }
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {100.0 * static_cast<double>(after.cpu_ns - before.cpu_ns) / 1e9 / elapsed,
          static_cast<double>(after.switches - before.switches) / elapsed / static_cast<double>(nodes.size())};
}

// Takes each node from its prompt to the More pause of a long help file.
bool to_more_pause(std::vector<Idle>& nodes) {
  for (Idle& node : nodes) {
    if (write(node.peer, "HELP\r", 5) != 5) return false;
    std::string got;
    while (got.find("-- More --") == std::string::npos) {
      pollfd p{node.peer, POLLIN, 0};
      char buffer[4096];
      if (poll(&p, 1, 5000) <= 0) return false;
      ssize_t n = read(node.peer, buffer, sizeof buffer);
      if (n <= 0) return false;
      got.append(buffer, static_cast<size_t>(n));
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 60;
  if (argc > 1)
    seconds = std::atof(argv[1]);
  else if (const char* value = std::getenv("ZOLT_BENCH_SECONDS"))
    seconds = std::atof(value);
  fs::path root = make_bench_bbs();

  std::string help;
  for (int line = 1; line <= 60; ++line) help += "help line " + std::to_string(line) + "\r\n";
  std::ofstream(root / "home" / "ztuser.hlp", std::ios::binary) << help;

  std::printf("idle for %.0f s: percent of one core (all together) and wake-ups a second (each)\n", seconds);
  struct Case {
    int count;
    bool at_more;
  };
  for (Case c : {Case{1, false}, Case{100, false}, Case{200, false}, Case{100, true}}) {
    std::vector<Idle> nodes, cats;
    for (int i = 0; i < c.count; ++i) nodes.push_back(start_zolt(root / "home", root / "files"));
    for (Idle& node : nodes)
      if (!read_prompt(node.peer)) {
        std::printf("a node gave no prompt\n");
        return 1;
      }
    if (c.at_more && !to_more_pause(nodes)) {
      std::printf("a node gave no More pause\n");
      return 1;
    }
    Figures zolt = measure(nodes, seconds);
    if (!all_alive(nodes)) {
      std::printf("a node ended while idle\n");
      return 1;
    }
    stop(nodes);
    for (int i = 0; i < c.count; ++i) cats.push_back(start_cat());
    Figures cat = measure(cats, seconds);
    stop(cats);
    std::printf("  %3d node%s at %-10s zolt %.4f %% %.3f/s   cat baseline %.4f %% %.3f/s\n", c.count,
                c.count == 1 ? " " : "s", c.at_more ? "More" : "the prompt", zolt.percent_of_core, zolt.wakes_per_second,
                cat.percent_of_core, cat.wakes_per_second);
  }
  fs::remove_all(root);
  return 0;
}
