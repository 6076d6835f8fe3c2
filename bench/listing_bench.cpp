// DIR of a directory of 2,000 and of 10,000 described files, each against `ls -l` of the same
// directory in the same run. The listing re-reads files.bbs from its start for every file, so its
// time grows with the square of the directory; these figures show by how much.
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

namespace fs = std::filesystem;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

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
  if (zolt.take_until(" files\r\n", 60000).find(" files\r\n") == std::string::npos) return -1;
  double elapsed = seconds_since(start);
  zolt.take_until("> ", 60000);
  return elapsed;
}

}  // namespace

int main() {
  Bbs bbs({.drop = {.com = "COM1", .speed = "38400 BAUD,N,8,1"}});
  const fs::path files = bbs.tree.path("files");
  const int sizes[] = {2000, 10000};
  for (int size : sizes) make_directory(files / ("D" + std::to_string(size)), size);

  std::printf("listing_bench: DIR through the binary over a socket pair vs ls -l (median of repetitions)\n");
  double dir_times[2] = {0, 0};
  {
    ZoltProcess zolt(bbs.call());
    zolt.take_until("> ");
    for (int i = 0; i < 2; ++i) {
      std::string dir = "D" + std::to_string(sizes[i]);
      int reps = sizes[i] <= 2000 ? 5 : 3;
      std::vector<double> dir_runs, ls_runs;
      for (int r = 0; r < reps; ++r) {
        dir_runs.push_back(time_dir(zolt, dir));
        ls_runs.push_back(time_ls(files / dir));
      }
      dir_times[i] = median(dir_runs);
      double ls = median(ls_runs);
      std::printf("  %5d files: DIR %8.3f s   ls -l %7.4f s   ratio %7.1fx\n", sizes[i], dir_times[i], ls,
                  dir_times[i] / ls);
    }
  }
  std::printf("  growth 2,000 -> 10,000 files (5x): DIR took %.1fx as long (25x would be purely quadratic)\n",
              dir_times[1] / dir_times[0]);
  return 0;
}
