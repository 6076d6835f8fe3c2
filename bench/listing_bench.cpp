// DIR of directories of 1,000, 2,000, 5,000 and 10,000 described files, each against `ls -l` of
// the same directory in the same run: medians with the fastest and slowest run, and the peak
// resident memory of the node after each size. A listing whose time grows with the square of the
// directory shows it in the growth from 2,000 to 10,000 (25x would be purely quadratic).
// The tree is left to settle for two seconds and each directory is listed once, uncounted,
// before the runs: a file area is listed long after it was written, and the DOS layer reads a
// directory afresh while it has changed within the last second or so.
// Repetitions from the first argument or ZOLT_BENCH_REPS (default 5).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bbs.h"
#include "colliding_names.h"
#include "figures.h"

namespace fs = std::filesystem;

namespace {

void make_directory(const fs::path& dir, int files) {
  fs::create_directories(dir);
  std::ofstream described(dir / "files.bbs", std::ios::binary);
  for (int i = 0; i < files; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%05d.ZIP", i);
    std::ofstream(dir / name, std::ios::binary) << "data";
    described << name << "  Description of file number " << i << " for the benchmark\r\n";
  }
}

double time_ls(const fs::path& dir) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    execlp("ls", "ls", "-l", dir.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  waitpid(pid, nullptr, 0);
  return seconds_since(start);
}

// DIR through one zolt process on a socket pair, as a remote call: the listing pays for the
// link's key polling exactly as a caller's DIR does. Seconds until the totals line, or -1.
double time_dir(ZoltProcess& zolt, const std::string& dir) {
  auto start = std::chrono::steady_clock::now();
  zolt.send("DIR " + dir + "\r");
  if (zolt.take_until(" files\r\n", 120000).find(" files\r\n") == std::string::npos) return -1;
  double elapsed = seconds_since(start);
  zolt.take_until("> ", 60000);
  return elapsed;
}

// Names as an uploader could make them to share one value of 32-bit FNV-1a, and as many of the
// same length of no design.
void make_named_directory(const fs::path& dir, const std::vector<std::string>& names) {
  fs::create_directories(dir);
  std::ofstream described(dir / "files.bbs", std::ios::binary);
  for (const std::string& name : names) {
    std::ofstream(dir / name, std::ios::binary) << "data";
    described << name << "  Uploaded by someone\r\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* reps_text = argc > 1 ? argv[1] : std::getenv("ZOLT_BENCH_REPS");
  const int reps = std::max(1, reps_text != nullptr ? std::atoi(reps_text) : 5);
  Bbs bbs({.drop = {.com = "COM1", .speed = "38400 BAUD,N,8,1"}});
  const fs::path files = bbs.tree.path("files");
  const int sizes[] = {1000, 2000, 5000, 10000};
  for (int size : sizes) make_directory(files / ("D" + std::to_string(size)), size);
  const std::vector<std::string> made = fnv1a_colliding_names(12, ".ZIP");
  std::vector<std::string> plain;
  for (const std::string& name : made) plain.push_back(name.substr(1) + "P");
  make_named_directory(files / "MADE", made);
  make_named_directory(files / "PLAIN", plain);

  sleep(2);
  std::printf("listing_bench: DIR through the binary over a socket pair vs ls -l of the same directory\n");
  std::printf("  (%d runs each; median [fastest - slowest]; VmHWM is the node's peak resident memory so far)\n", reps);
  std::printf("  %6s  %-28s  %-28s  %7s  %9s\n", "files", "DIR ms", "ls -l ms", "ratio", "VmHWM KiB");
  double dir_median[4] = {0, 0, 0, 0}, ls_median[4] = {0, 0, 0, 0};
  {
    ZoltProcess zolt(bbs.call());
    zolt.take_until("> ");
    for (int i = 0; i < 4; ++i) {
      std::string dir = "D" + std::to_string(sizes[i]);
      std::vector<double> dir_runs, ls_runs;
      time_dir(zolt, dir);
      time_ls(files / dir);
      for (int r = 0; r < reps; ++r) {
        dir_runs.push_back(time_dir(zolt, dir) * 1000);
        ls_runs.push_back(time_ls(files / dir) * 1000);
      }
      Spread d = extremes_of(dir_runs), l = extremes_of(ls_runs);
      dir_median[i] = d.median;
      ls_median[i] = l.median;
      char dir_text[40], ls_text[40];
      std::snprintf(dir_text, sizeof dir_text, "%9.1f [%8.1f - %8.1f]", d.median, d.low, d.high);
      std::snprintf(ls_text, sizeof ls_text, "%9.1f [%8.1f - %8.1f]", l.median, l.low, l.high);
      std::printf("  %6d  %-28s  %-28s  %6.1fx  %9ld\n", sizes[i], dir_text, ls_text, d.median / l.median,
                  resident_of(zolt.pid()).hwm_kb);
    }
    double made_ms = 0, plain_ms = 0;
    for (int r = 0; r < reps; ++r) {
      plain_ms += time_dir(zolt, "PLAIN") * 1000 / reps;
      made_ms += time_dir(zolt, "MADE") * 1000 / reps;
    }
    std::printf("  4,096 names made to share one FNV-1a value: DIR %.1f ms, %.1f ms for as many others (goal: alike)\n",
                made_ms, plain_ms);
  }
  std::printf("  10,000 files: DIR %.1fx ls -l (goal: at most 3x)\n", dir_median[3] / ls_median[3]);
  std::printf("  growth 2,000 -> 10,000 files (5x): DIR took %.1fx as long (goal: at most 5.5x; 25x is quadratic)\n",
              dir_median[3] / dir_median[1]);
  return 0;
}
