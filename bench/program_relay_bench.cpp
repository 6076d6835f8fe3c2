// What the relay of an external program costs a remote call: the time from a batch entry that
// cats a large file until the caller has all of it, with no spy, a spy that reads everything and
// one that never reads, against `cat` of the same file straight to a socket and the shell's own
// TYPE of it, in the same run. Megabytes from the first argument or ZOLT_BENCH_MB (default 10);
// each figure is the best of 5. The batch entry that runs `true` is what starting and ending a
// program costs, apart from its bytes.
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

#include "baseline_process.h"
#include "bbs.h"
#include "figures.h"

using Clock = std::chrono::steady_clock;

namespace {

// What a batch entry's end sends the caller once the program is done.
const std::string program_end = "\x1b[0m\x1b[2J\x0c";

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

// Reads the socket until it closes; the bytes read.
size_t drain_all(int fd) {
  size_t total = 0;
  std::vector<char> buffer(65536);
  for (ssize_t n; (n = read(fd, buffer.data(), buffer.size())) > 0;) total += static_cast<size_t>(n);
  return total;
}

double cat_seconds(const std::string& path) {
  auto start = Clock::now();
  BaselineProcess cat([&](int fd) {
    dup2(fd, 1);
    execl("/bin/cat", "cat", path.c_str(), static_cast<char*>(nullptr));
  });
  drain_all(cat.peer());
  return seconds_since(start);
}

struct Setup {
  const char* name;
  const char* command;
  const std::string* end;
  int reading, stalled;  // spies attached
};

// Seconds until the end is seen; received: the bytes the caller got meanwhile.
double call_seconds(const Bbs& bbs, const Setup& setup, size_t& received) {
  ZoltProcess zolt(bbs.call());
  zolt.take_until("C:\\> ");
  std::vector<int> spies;
  for (int i = 0; i < setup.reading + setup.stalled; ++i) spies.push_back(connect_spy(bbs.tree.path("home/.zolt-spy.1")));
  std::atomic<bool> on{true};
  std::vector<std::thread> readers;
  for (int i = 0; i < setup.reading; ++i)
    readers.emplace_back([&, fd = spies[static_cast<size_t>(i)]] {
      std::vector<char> buffer(8192);
      pollfd ready{fd, POLLIN, 0};
      while (on)
        if (poll(&ready, 1, 100) > 0 && recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT) == 0) break;
    });
  usleep(100000);
  auto start = Clock::now();
  zolt.send(setup.command);
  std::string got = zolt.take_until(*setup.end, 300000);
  double seconds = seconds_since(start);
  received = got.size();
  on = false;
  for (std::thread& reader : readers) reader.join();
  for (int fd : spies)
    if (fd >= 0) close(fd);
  if (got.find(*setup.end) == std::string::npos) std::fprintf(stderr, "%s: did not finish\n", setup.name);
  zolt.send("EXIT\r");
  zolt.wait_exit();
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const char* given = argc > 1 ? argv[1] : std::getenv("ZOLT_BENCH_MB");
  double megabytes = given != nullptr ? std::atof(given) : 10;
  std::string text;
  for (int line = 1; static_cast<double>(text.size()) < megabytes * 1e6; ++line)
    text += "a line of a file big enough to scroll " + std::to_string(line) + "\r\n";
  Bbs bbs({.files = {{"files/files.bbs", "BIG.TXT A big file\r\n"},
                     {"files/BIG.TXT", text},
                     {"home/batch.bbs", "XCAT Cat the big file%cat BIG.TXT\r\nXTRUE Nothing at all%true\r\n"}}});
  const std::string prompt = "C:\\> ";

  std::printf("program_relay_bench: %.1f MB to the caller, best of 5\n", static_cast<double>(text.size()) / 1e6);
  double baseline = 1e9;
  for (int run = 0; run < 5; ++run) baseline = std::min(baseline, cat_seconds(bbs.tree.path("files/BIG.TXT")));
  std::printf("  %-32s %7.3f s  %6.2fx baseline\n", "cat to a socket (baseline)", baseline, 1.0);
  const Setup setups[] = {{"TYPE by the shell", "TYPE BIG.TXT\r", &prompt, 0, 0},
                          {"batch entry true (start, end)", "XTRUE\r", &program_end, 0, 0},
                          {"batch entry cat, no spy", "XCAT\r", &program_end, 0, 0},
                          {"batch entry cat, 1 spy reading", "XCAT\r", &program_end, 1, 0},
                          {"batch entry cat, 1 spy stalled", "XCAT\r", &program_end, 0, 1}};
  for (const Setup& setup : setups) {
    double best = 1e9;
    size_t received = 0;
    for (int run = 0; run < 5; ++run) best = std::min(best, call_seconds(bbs, setup, received));
    std::printf("  %-32s %7.3f s  %6.2fx baseline  (%.1f MB received)\n", setup.name, best, best / baseline,
                static_cast<double>(received) / 1e6);
  }
  return 0;
}
