// Wake-ups of nodes idle at their prompt on a home directory that other machines share, played
// by a FUSE view of it (bindfs, as the tests' second machine): 8 nodes, quiet and then with a
// drop file moved into and out of the home 20 times a second through the same side, as a BBS
// does. Three arrangements: the home reached directly (a local home: one node watches for all,
// no looks), the view with the nodes electing their watcher in a place of this machine (as
// zolt does), and the view with every node watching alone (the place refused). Baseline in the
// same run: the local home. A wake-up is a voluntary context switch, so on the view each look
// counts once for every request that the search makes of the FUSE daemon, as it would for every
// call that waits on an NFS server. Needs root, /dev/fuse and bindfs. Duration of each window in
// seconds from the first argument or ZOLT_BENCH_SECONDS (default 20).
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bbs.h"
#include "figures.h"
#include "other_machine.h"
#include "process_usage.h"

namespace {

namespace fs = std::filesystem;

constexpr int node_count = 8;

enum class Arrangement { Local, Elected, Alone };

// A drop file moved from the spool into the home and back, one move every 50 ms, until stopped.
class BusyHome {
 public:
  BusyHome(const std::string& home, const std::string& spool)
      : thread_([this, in_home = home + "/DORINFO30.DEF", in_spool = spool + "/DORINFO30.DEF"] {
          std::ofstream(in_spool) << "A BOARD\r\n";
          for (bool inside = false; !stop_; inside = !inside) {
            fs::rename(inside ? in_home : in_spool, inside ? in_spool : in_home);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
          }
        }) {}
  ~BusyHome() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// After a second to settle, over the window.
double wakes_per_node_second(const std::vector<pid_t>& pids, double seconds) {
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long long wakes_before = usage_of_all(pids).wakes;
  const auto window_start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  double per_second = static_cast<double>(usage_of_all(pids).wakes - wakes_before) / seconds_since(window_start);
  return per_second / static_cast<double>(pids.size());
}

struct Result {
  double quiet = -1, busy = -1;
};

Result measure(Arrangement arrangement, double seconds) {
  Bbs bbs({.drop = {.com = "COM1"}});
  OtherMachine other(bbs.tree.path("home"), bbs.tree.path("view"));
  TempTree runtime;
  chmod(runtime.root().c_str(), 0700);
  bool direct = arrangement == Arrangement::Local;
  std::string home = bbs.tree.path(direct ? "home" : "view");
  struct stat info {};
  stat(home.c_str(), &info);
  char id[48];
  std::snprintf(id, sizeof id, "%llx-%llx", static_cast<unsigned long long>(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  // Places of this machine that are open to others are refused, so each node watches alone.
  std::string fallback = "/tmp/zolt-" + std::to_string(geteuid()) + "/wake-" + id;
  if (arrangement == Arrangement::Alone) {
    for (const std::string& place : {runtime.path(std::string("zolt-wake-") + id), fallback}) {
      fs::create_directories(place);
      chmod(place.c_str(), 0777);
    }
  }
  std::vector<std::unique_ptr<ZoltProcess>> nodes;
  std::vector<pid_t> pids;
  Result result;
  for (int n = 1; n <= node_count; ++n) {
    bbs.add_node(n);
    ZoltOptions o = bbs.call(n);
    o.cwd = home;
    o.env.push_back({"XDG_RUNTIME_DIR", runtime.root()});
    nodes.push_back(std::make_unique<ZoltProcess>(o));
    if (nodes.back()->read_until("C:\\> ", 15000).find("C:\\> ") == std::string::npos) return result;
    pids.push_back(nodes.back()->pid());
  }
  result.quiet = wakes_per_node_second(pids, seconds);
  // Beside the home on the same side, since a rename does not cross mounts.
  fs::create_directories(home + "/SPOOL");
  {
    BusyHome busy(home, home + "/SPOOL");
    result.busy = wakes_per_node_second(pids, seconds);
  }
  nodes.clear();
  if (arrangement == Arrangement::Alone) fs::remove_all(fallback);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = bench_seconds(argc, argv, 20);
  if (!OtherMachine::available()) {
    std::printf("skipped: needs root, /dev/fuse and bindfs\n");
    return 0;
  }
  std::printf("%d nodes idle at the prompt for %.0f s, wake-ups a second each (looks every 2 s on the view)\n",
              node_count, seconds);
  std::printf("%-44s %10s %10s\n", "", "quiet", "busy home");
  Result local = measure(Arrangement::Local, seconds);
  std::printf("%-44s %10.2f %10.2f\n", "local home (baseline)", local.quiet, local.busy);
  for (auto [arrangement, name] : {std::pair<Arrangement, const char*>{Arrangement::Elected, "view, one watcher of this machine"},
                                   {Arrangement::Alone, "view, every node watching alone"}}) {
    Result r = measure(arrangement, seconds);
    std::printf("%-44s %10.2f %10.2f   busy: %+.2f a second over the baseline, %.1fx it\n", name, r.quiet, r.busy,
                r.busy - local.busy, local.busy > 0 ? r.busy / local.busy : 0.0);
  }
  return 0;
}
