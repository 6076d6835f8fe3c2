// Processor time and wake-ups of idle nodes: 1, 100 and 200 at their prompt, and 100 at a More
// pause, each a remote call on a socket pair. On-CPU time comes from /proc/PID/schedstat and the
// wake-ups from the context-switch counts, since tick counters read 0 for wakes of a few
// microseconds. Baseline in the same run: as many `cat` processes blocked on the same kind of
// socket, the least an idle reader can cost. Then 20 nodes at the prompt of a busy home
// directory, where another process appends to zt.log and moves a drop file in or out 40 times a
// second, as other nodes and their host do; and the proportional set size (PSS) of each of 1,000
// nodes at the prompt, against as many minimal doors. Duration in seconds from the first argument
// or ZOLT_BENCH_SECONDS (default 60; use a few seconds for a quick run).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "baseline_process.h"
#include "bbs.h"
#include "figures.h"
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

// What other nodes and their host do in the home directory, tick after tick until killed: a line
// appended to the log (opened and closed for it, as every node does) and a drop file moved in
// from the host's spool beside it or back out.
pid_t start_busy_home(const std::string& home, const std::string& spool, int ticks_per_second) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  const std::string in_home = home + "/DORINFO30.DEF", in_spool = spool + "/DORINFO30.DEF";
  std::ofstream(in_spool) << "A BOARD\r\n";
  auto next = std::chrono::steady_clock::now();
  for (bool inside = false;; inside = !inside) {
    std::ofstream(home + "/zt.log", std::ios::app) << "01-05-94 09:00:00 | COM1 @  2400 | Another node\r\n";
    std::rename(inside ? in_home.c_str() : in_spool.c_str(), inside ? in_spool.c_str() : in_home.c_str());
    next += std::chrono::microseconds(1000000 / ticks_per_second);
    std::this_thread::sleep_until(next);
  }
}

long long pss_kb(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  long long kb = 0;
  while (std::getline(rollup, line))
    if (std::sscanf(line.c_str(), "Pss: %lld", &kb) == 1) break;
  return kb;
}

// PSS of each of `count` processes started with `options`, once each has sent `ready`, in kB;
// -1 when one of them did not.
double pss_per_process(const ZoltOptions& options, const std::string& ready, int count) {
  Nodes started;
  for (int i = 0; i < count; ++i) started.push_back(std::make_unique<ZoltProcess>(options));
  for (auto& process : started)
    if (process->read_until(ready, 30000).find(ready) == std::string::npos) return -1;
  std::this_thread::sleep_for(std::chrono::seconds(1));
  long long total = 0;
  for (auto& process : started) total += pss_kb(process->pid());
  return static_cast<double>(total) / count;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = bench_seconds(argc, argv, 60);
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

  {
    const int count = 20, ticks = 40;
    std::filesystem::create_directories(bbs.tree.path("spool"));
    Nodes nodes;
    std::vector<pid_t> pids;
    for (int i = 0; i < count; ++i) {
      nodes.push_back(std::make_unique<ZoltProcess>(bbs.call()));
      pids.push_back(nodes.back()->pid());
    }
    for (auto& node : nodes)
      if (node->read_until("C:\\> ").find("C:\\> ") == std::string::npos) {
        std::printf("a node gave no prompt\n");
        return 1;
      }
    pid_t busy = start_busy_home(bbs.tree.path("home"), bbs.tree.path("spool"), ticks);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::vector<Usage> before;
    for (pid_t pid : pids) before.push_back(usage_of(pid));
    auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<double> each;
    double cpu_ns = 0;
    for (size_t i = 0; i < pids.size(); ++i) {
      Usage after = usage_of(pids[i]);
      each.push_back(static_cast<double>(after.switches - before[i].switches) / elapsed);
      cpu_ns += static_cast<double>(after.cpu_ns - before[i].cpu_ns);
    }
    Figures zolt{100.0 * cpu_ns / 1e9 / elapsed, 0};
    for (double wakes : each) zolt.wakes_per_second += wakes / static_cast<double>(each.size());
    kill(busy, SIGKILL);
    waitpid(busy, nullptr, 0);
    std::sort(each.begin(), each.end());
    // One node watches the directory for all of them: the median is an idle node's, the most
    // the watcher's.
    std::printf("  %3d nodes at the prompt, a log line and a drop file moved %d times a second: zolt %.4f %% %.3f/s"
                " (goal at most 1/s); each node: median %.3f/s, most %.3f/s\n",
                count, ticks, zolt.percent_of_core, zolt.wakes_per_second, each[each.size() / 2], each.back());
  }

  {
    const int count = 1000;
    ZoltOptions minimal = bbs.call();
    minimal.binary = MINIMAL_DOOR;
    double zolt = pss_per_process(bbs.call(), "C:\\> ", count);
    double door = pss_per_process(minimal, "ready\r\n", count);
    if (zolt < 0 || door < 0)
      std::printf("  PSS: not every one of %d processes started\n", count);
    else
      std::printf("  PSS of each of %d at the prompt: zolt %.0f kB   minimal door %.0f kB (goal at most 200 kB)\n", count,
                  zolt, door);
  }
  return 0;
}
