// Processor time of nodes idle at their prompt: one node, then 100 at once, each a remote call
// on a socket pair. Baseline in the same run: as many `cat` processes blocked on the same kind
// of socket, the least an idle reader can cost. Duration in seconds from the first argument or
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

namespace fs = std::filesystem;

namespace {

struct Idle {
  pid_t pid = -1;
  int peer = -1;
};

// Ticks of user and system time of a process so far.
long long cpu_ticks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::vector<std::string> fields;
  std::string field;
  for (size_t i = close + 2; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ' ') {
      fields.push_back(field);
      field.clear();
    } else {
      field += text[i];
    }
  }
  // Fields after the name start at state (3); utime is 14 and stime 15.
  if (fields.size() < 13) return 0;
  return std::stoll(fields[11]) + std::stoll(fields[12]);
}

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

// Percent of one core used by all of them together over the duration, after a settling second.
double measure(std::vector<Idle>& nodes, double seconds) {
  std::this_thread::sleep_for(std::chrono::seconds(1));
  long long before = 0;
  for (Idle& node : nodes) before += cpu_ticks(node.pid);
  auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  long long after = 0;
  for (Idle& node : nodes) after += cpu_ticks(node.pid);
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return 100.0 * static_cast<double>(after - before) / static_cast<double>(sysconf(_SC_CLK_TCK)) / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 60;
  if (argc > 1)
    seconds = std::atof(argv[1]);
  else if (const char* value = std::getenv("ZOLT_BENCH_SECONDS"))
    seconds = std::atof(value);
  fs::path root = make_bench_bbs();

  std::printf("idle at the prompt for %.0f s (percent of one core, all processes together)\n", seconds);
  for (int count : {1, 100}) {
    std::vector<Idle> nodes, cats;
    for (int i = 0; i < count; ++i) nodes.push_back(start_zolt(root / "home", root / "files"));
    for (Idle& node : nodes)
      if (!read_prompt(node.peer)) {
        std::printf("a node gave no prompt\n");
        return 1;
      }
    double zolt = measure(nodes, seconds);
    if (!all_alive(nodes)) {
      std::printf("a node ended while idle\n");
      return 1;
    }
    stop(nodes);
    for (int i = 0; i < count; ++i) cats.push_back(start_cat());
    double cat = measure(cats, seconds);
    stop(cats);
    std::printf("  %3d node%s  zolt %.3f %%   cat baseline %.3f %%   (goal below %.1f %%)\n", count, count == 1 ? " " : "s",
                zolt, cat, count == 1 ? 0.2 : 5.0);
  }
  fs::remove_all(root);
  return 0;
}
