// DIR of a directory of 2,000 and of 10,000 described files, each against `ls -l` of the same
// directory in the same run. The listing re-reads files.bbs from its start for every file, so its
// time grows with the square of the directory; these figures show by how much.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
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

// One zolt process on a socket pair, as a remote call: the listing pays for the link's key
// polling exactly as a caller's DIR does.
struct Zolt {
  pid_t pid = -1;
  int peer = -1;
  std::string pending;

  Zolt(const fs::path& root) {
    int pair[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
    pid = fork();
    if (pid == 0) {
      dup2(pair[1], 3);
      int null_fd = open("/dev/null", O_RDWR);
      dup2(null_fd, 0);
      dup2(null_fd, 1);
      dup2(null_fd, 2);
      if (chdir((root / "home").c_str()) != 0) _exit(126);
      std::string drive = "ZOLT_DRIVE_C=" + root.string();
      char* env[] = {drive.data(), const_cast<char*>("ZOLT_LINK=fd:3"), const_cast<char*>("ZOLT_CONSOLE=none"),
                     const_cast<char*>("TZ=UTC"), nullptr};
      char* argv[] = {const_cast<char*>(ZOLT_BINARY), const_cast<char*>("1"), const_cast<char*>("secret"),
                      const_cast<char*>("C:\\FILES"), nullptr};
      execve(ZOLT_BINARY, argv, env);
      _exit(127);
    }
    close(pair[1]);
    peer = pair[0];
    read_until("> ");
  }
  ~Zolt() {
    send("EXIT\r");
    close(peer);
    waitpid(pid, nullptr, 0);
  }
  void send(const std::string& text) { (void)!write(peer, text.data(), text.size()); }
  // False when nothing arrived for a minute. What came after the needle stays for the next call.
  bool read_until(const std::string& needle) {
    char buffer[65536];
    for (;;) {
      size_t at = pending.find(needle);
      if (at != std::string::npos) {
        pending.erase(0, at + needle.size());
        return true;
      }
      // Only a needle's length of what has been searched can still start a match.
      if (pending.size() > needle.size()) pending.erase(0, pending.size() - needle.size());
      pollfd p{peer, POLLIN, 0};
      if (poll(&p, 1, 60000) <= 0) return false;
      ssize_t n = read(peer, buffer, sizeof buffer);
      if (n <= 0) return false;
      pending.append(buffer, static_cast<size_t>(n));
    }
  }
  double time_dir(const std::string& dir) {
    auto start = std::chrono::steady_clock::now();
    send("DIR " + dir + "\r");
    if (!read_until(" files\r\n")) return -1;
    double elapsed = seconds_since(start);
    read_until("> ");
    return elapsed;
  }
};

}  // namespace

int main() {
  signal(SIGPIPE, SIG_IGN);
  char templ[] = "/tmp/zolt-bench-XXXXXX";
  if (mkdtemp(templ) == nullptr) return 1;
  fs::path root = templ;
  fs::create_directories(root / "home");
  std::ofstream(root / "home" / "dorinfo1.def", std::ios::binary)
      << "BENCH BBS\r\nSam\r\nSysop\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nCarl\r\nCaller\r\nHERE\r\n1\r\n50\r\n";
  const int sizes[] = {2000, 10000};
  for (int size : sizes) make_directory(root / "FILES" / ("D" + std::to_string(size)), size);

  std::printf("listing_bench: DIR through the binary over a socket pair vs ls -l (median of repetitions)\n");
  double dir_times[2] = {0, 0};
  {
    Zolt zolt(root);
    for (int i = 0; i < 2; ++i) {
      std::string dir = "D" + std::to_string(sizes[i]);
      int reps = sizes[i] <= 2000 ? 5 : 3;
      std::vector<double> dir_runs, ls_runs;
      for (int r = 0; r < reps; ++r) {
        dir_runs.push_back(zolt.time_dir(dir));
        ls_runs.push_back(time_ls(root / "FILES" / dir));
      }
      dir_times[i] = median(dir_runs);
      double ls = median(ls_runs);
      std::printf("  %5d files: DIR %8.3f s   ls -l %7.4f s   ratio %7.1fx\n", sizes[i], dir_times[i], ls,
                  dir_times[i] / ls);
    }
  }
  std::printf("  growth 2,000 -> 10,000 files (5x): DIR took %.1fx as long (25x would be purely quadratic)\n",
              dir_times[1] / dir_times[0]);
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return 0;
}
