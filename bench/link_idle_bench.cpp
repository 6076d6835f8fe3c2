// Processor time and wake-ups of idle nodes: 1, 100 and 200 at their prompt, and 100 at a More
// pause, each a remote call on a socket pair. On-CPU time comes from /proc/PID/schedstat and the
// wake-ups from the context-switch counts, since tick counters read 0 for wakes of a few
// microseconds. Baseline in the same run: as many `cat` processes blocked on the same kind of
// socket, the least an idle reader can cost. Duration in seconds from the first argument or
// ZOLT_BENCH_SECONDS (default 60; use a few seconds for a quick run).
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "baseline_process.h"
#include "bbs.h"
#include "process_usage.h"

namespace {

using Nodes = std::vector<std::unique_ptr<ZoltProcess>>;

bool all_alive(const Nodes& nodes) {
  for (const auto& node : nodes)
    if (!node->running()) return false;
  return true;
}

// The baseline: cat blocked in read on the same kind of socket.
void cat(int fd) {
  int null_fd = open("/dev/null", O_RDWR);
  dup2(fd, 0);
  dup2(null_fd, 1);
  execlp("cat", "cat", static_cast<char*>(nullptr));
}

struct Figures {
  double percent_of_core;     // all of them together
  double wakes_per_second;    // each, on average
};

Usage usage_of_all(const std::vector<pid_t>& pids) {
  Usage all;
  for (pid_t pid : pids) {
    Usage u = usage_of(pid);
    all.cpu_ns += u.cpu_ns;
    all.switches += u.switches;
  }
  return all;
}

Figures measure(const std::vector<pid_t>& pids, double seconds) {
  std::this_thread::sleep_for(std::chrono::seconds(1));
  Usage before = usage_of_all(pids);
  auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  Usage after = usage_of_all(pids);
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {100.0 * static_cast<double>(after.cpu_ns - before.cpu_ns) / 1e9 / elapsed,
          static_cast<double>(after.switches - before.switches) / elapsed / static_cast<double>(pids.size())};
}

// Takes each node from its prompt to the More pause of a long help file.
bool to_more_pause(Nodes& nodes) {
  for (auto& node : nodes) {
    node->send("HELP\r");
    if (node->read_until("-- More --").find("-- More --") == std::string::npos) return false;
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
  std::string help;
  for (int line = 1; line <= 60; ++line) help += "help line " + std::to_string(line) + "\r\n";
  Bbs bbs({.host_start = true, .files = {{"home/ztuser.hlp", help}}});

  std::printf("idle for %.0f s: percent of one core (all together) and wake-ups a second (each)\n", seconds);
  struct Case {
    int count;
    bool at_more;
  };
  for (Case c : {Case{1, false}, Case{100, false}, Case{200, false}, Case{100, true}}) {
    Nodes nodes;
    std::vector<pid_t> pids;
    for (int i = 0; i < c.count; ++i) {
      nodes.push_back(std::make_unique<ZoltProcess>(bbs.call()));
      pids.push_back(nodes.back()->pid());
    }
    for (auto& node : nodes)
      if (node->read_until("C:\\> ").find("C:\\> ") == std::string::npos) {
        std::printf("a node gave no prompt\n");
        return 1;
      }
    if (c.at_more && !to_more_pause(nodes)) {
      std::printf("a node gave no More pause\n");
      return 1;
    }
    Figures zolt = measure(pids, seconds);
    if (!all_alive(nodes)) {
      std::printf("a node ended while idle\n");
      return 1;
    }
    nodes.clear();
    std::vector<std::unique_ptr<BaselineProcess>> cats;
    pids.clear();
    for (int i = 0; i < c.count; ++i) {
      cats.push_back(std::make_unique<BaselineProcess>(cat));
      pids.push_back(cats.back()->pid());
    }
    Figures baseline = measure(pids, seconds);
    cats.clear();
    std::printf("  %3d node%s at %-10s zolt %.4f %% %.3f/s   cat baseline %.4f %% %.3f/s\n", c.count,
                c.count == 1 ? " " : "s", c.at_more ? "More" : "the prompt", zolt.percent_of_core, zolt.wakes_per_second,
                baseline.percent_of_core, baseline.wakes_per_second);
  }
  return 0;
}
