// What spies cost a node that is busy: the time the real binary takes to TYPE a large file to
// a caller who reads it at once, with spies attached that read everything or never read,
// against the same node with none, in the same run. Lines from the first argument or
// ZOLT_BENCH_LINES (default 200000); each figure is the best of 3.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bbs.h"

using Clock = std::chrono::steady_clock;

namespace {

int connect_spy(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

struct Setup {
  const char* name;
  int reading;  // spies that read everything
  int stalled;  // spies that never read
};

// Seconds from the TYPE command until its prompt is back.
double typing_seconds(const Bbs& bbs, const Setup& setup) {
  ZoltProcess zolt(bbs.call());
  zolt.take_until("C:\\> ");
  std::vector<int> fds;
  for (int i = 0; i < setup.reading + setup.stalled; ++i) fds.push_back(connect_spy(bbs.tree.path("home/.zolt-spy.1")));
  std::atomic<bool> on{true};
  std::vector<std::thread> readers;
  for (int i = 0; i < setup.reading; ++i)
    readers.emplace_back([&, fd = fds[i]] {
      std::vector<char> buffer(8192);
      // Blocks until a picture comes, so that a reading spy costs the machine only its reads.
      pollfd ready{fd, POLLIN, 0};
      while (on)
        if (poll(&ready, 1, 100) > 0 && recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT) == 0) break;
    });
  usleep(100000);
  auto start = Clock::now();
  zolt.send("TYPE BIG.TXT\r");
  std::string typed = zolt.take_until("C:\\> ", 120000);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  on = false;
  for (std::thread& reader : readers) reader.join();
  for (int fd : fds)
    if (fd >= 0) close(fd);
  if (typed.find("C:\\> ") == std::string::npos) std::fprintf(stderr, "%s: the TYPE did not finish\n", setup.name);
  zolt.send("EXIT\r");
  zolt.wait_exit();
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const char* given = argc > 1 ? argv[1] : std::getenv("ZOLT_BENCH_LINES");
  int lines = given != nullptr ? std::atoi(given) : 200000;
  std::string text;
  for (int line = 1; line <= lines; ++line) text += "a line of a file big enough to scroll " + std::to_string(line) + "\r\n";
  Bbs bbs({.files = {{"files/files.bbs", "BIG.TXT A big file\r\n"}, {"files/BIG.TXT", text}}});

  const Setup setups[] = {{"no spy (baseline)", 0, 0}, {"1 spy reading", 1, 0}, {"1 spy stalled", 0, 1},
                          {"4 spies stalled", 0, 4}, {"2 reading, 2 stalled", 2, 2}};
  std::printf("spy_bench: TYPE of %d lines (%.1f MB), best of 3\n", lines, static_cast<double>(text.size()) / 1e6);
  double baseline = 0;
  for (const Setup& setup : setups) {
    double best = 1e9;
    for (int run = 0; run < 3; ++run) best = std::min(best, typing_seconds(bbs, setup));
    if (baseline == 0) baseline = best;
    std::printf("  %-22s %7.3f s  %5.2fx baseline\n", setup.name, best, best / baseline);
  }
  return 0;
}
