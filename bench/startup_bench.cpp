// Start-up and resident memory, each against a minimal C++ door (bench/minimal_door.cpp) started
// the same way in the same run:
//  - from fork and exec to the greeting's last byte, with 1 file and with 10,000 files in the
//    home directory (the greeting must not wait on the size of the home directory), the drop
//    file named in lower case and, as zolt-node and most hosts write it, DORINFO1.DEF;
//  - VmHWM and VmRSS at the first prompt, and after DIR of a directory of 10,000 files.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "bbs.h"
#include "figures.h"

namespace fs = std::filesystem;

namespace {

const std::string greeting_end = "for accepted commands\r\n";
const std::string minimal_greeting = "ready\r\n";

// Empty files beside the drop file, until the home directory holds `count` files.
void fill_home(const Bbs& bbs, int count) {
  const fs::path home = bbs.tree.path("home");
  for (int i = 1; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "file%05d.dat", i);
    std::ofstream(home / name, std::ios::binary);
  }
}

ZoltOptions minimal_call(const Bbs& bbs) {
  ZoltOptions options = bbs.call();
  options.binary = MINIMAL_DOOR;
  return options;
}

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Milliseconds from before the fork until `last` has arrived, and then until `then` has, if
// given (or -1 for what did not arrive).
std::pair<double, double> start_ms(const ZoltOptions& options, const std::string& last, const std::string& then) {
  auto start = Clock::now();
  ZoltProcess process(options);
  if (process.take_until(last, 10000).find(last) == std::string::npos) return {-1, -1};
  double first = ms_since(start);
  if (then.empty()) return {first, -1};
  if (process.take_until(then, 10000).find(then) == std::string::npos) return {first, -1};
  return {first, ms_since(start)};
}

void print_spread(const char* what, const std::vector<double>& runs) {
  std::printf("  %-26s median %7.3f ms   p10 %7.3f   p90 %7.3f\n", what, percentile(runs, 0.5), percentile(runs, 0.1),
              percentile(runs, 0.9));
}

// The drop file under the name a host gave it.
void name_drop_file(const Bbs& bbs, const char* name) {
  fs::rename(bbs.tree.path("home/dorinfo1.def"), bbs.tree.path(std::string("home/") + name));
}

void startup_figures(int home_files, int reps, const char* drop_name) {
  Bbs bbs({.drop = {.com = "COM1", .speed = "38400 BAUD,N,8,1"}});
  fill_home(bbs, home_files);
  name_drop_file(bbs, drop_name);
  std::vector<double> ours, prompt, minimal;
  // Interleaved, so that load on the machine falls on both alike.
  for (int r = 0; r < reps; ++r) {
    auto [greeted, prompted] = start_ms(bbs.call(), greeting_end, "> ");
    ours.push_back(greeted);
    prompt.push_back(prompted);
    minimal.push_back(start_ms(minimal_call(bbs), minimal_greeting, "").first);
  }
  std::printf(" %d file%s in the home directory, drop file %s, %d starts each:\n", home_files,
              home_files == 1 ? "" : "s", drop_name, reps);
  print_spread("zolt, to the greeting", ours);
  print_spread("zolt, to the first prompt", prompt);
  print_spread("minimal door", minimal);
  std::printf("  ratio of medians %.2fx (goal at most 1.5)\n", percentile(ours, 0.5) / percentile(minimal, 0.5));
}

void print_resident(const char* what, Resident r) {
  std::printf("  %-36s VmHWM %6.2f MiB   VmRSS %6.2f MiB\n", what, r.hwm_kb / 1024.0, r.rss_kb / 1024.0);
}

void memory_figures() {
  Bbs bbs({.drop = {.com = "COM1", .speed = "38400 BAUD,N,8,1"}});
  const fs::path big = bbs.tree.path("files/BIG");
  fs::create_directories(big);
  for (int i = 0; i < 10000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "F%05d.ZIP", i);
    std::ofstream(big / name, std::ios::binary) << "data";
  }
  std::printf(" resident memory (goal at most 3 MiB):\n");
  {
    ZoltProcess minimal(minimal_call(bbs));
    minimal.take_until(minimal_greeting);
    print_resident("minimal door, waiting", resident_of(minimal.pid()));
  }
  {
    ZoltProcess zolt(bbs.call());
    zolt.take_until("> ");
    print_resident("zolt at the prompt", resident_of(zolt.pid()));
    zolt.send("DIR BIG\r");
    zolt.take_until(" files\r\n", 60000);
    zolt.take_until("> ", 60000);
    print_resident("zolt after DIR of 10,000 files", resident_of(zolt.pid()));
    // Without files.bbs only the sysop sees the files listed, one line each.
    zolt.send("SYSOP secret\r");
    zolt.take_until("> ");
    zolt.send("DIR BIG\r");
    zolt.take_until(" files\r\n", 60000);
    zolt.take_until("> ", 60000);
    print_resident("  and after the sysop's DIR of them", resident_of(zolt.pid()));
  }
  fill_home(bbs, 10000);
  name_drop_file(bbs, "DORINFO1.DEF");
  {
    ZoltProcess zolt(bbs.call());
    zolt.take_until("> ", 30000);
    // The second prompt comes after the first search of the home directory for messages.
    zolt.send("\r");
    zolt.take_until("> ", 30000);
    print_resident("zolt at the prompt, 10,000 in home", resident_of(zolt.pid()));
  }
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("startup_bench: start-up to the greeting's last byte vs a minimal C++ door, same launch\n");
  startup_figures(1, 41, "dorinfo1.def");
  startup_figures(10000, 41, "dorinfo1.def");
  startup_figures(10000, 41, "DORINFO1.DEF");
  memory_figures();
  return 0;
}
