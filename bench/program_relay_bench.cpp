// What the relay of an external program costs a remote call: the time from a batch entry that
// cats a large file until the caller has all of it, with no spy, a spy that reads everything and
// one that never reads, against `cat` of the same file straight to a socket, `cat` on a
// pseudo-terminal of the relay's modes copied to a socket by the tightest loop (the floor that the
// kernel's terminal sets any relay of one), and the shell's own TYPE of it, in the same run; with
// zolt's processor time and wake-ups (voluntary switches) over each run. Megabytes from the first
// argument or ZOLT_BENCH_MB (default 10); a second argument runs only the setups whose name
// contains it. Each figure is the median of 5, with the fastest and slowest run. The batch entry
// that runs `true` is what starting and ending a program costs, apart from its bytes.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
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
#include "process_usage.h"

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

// cat on a pseudo-terminal with the modes the relay gives a program (output processing, LF as
// CR LF), its master read until it is empty after each poll and copied to a socket; wakes: the
// copying process's voluntary switches (each read of a master that waits for the terminal's
// own hand-over is one).
double pty_cat_seconds(const std::string& path, double& wakes) {
  auto* switches = static_cast<long*>(mmap(nullptr, sizeof(long), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  *switches = 0;
  auto start = Clock::now();
  BaselineProcess relay([&](int fd) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    pid_t cat = fork();
    if (cat == 0) {
      setsid();
      int terminal = open(ptsname(master), O_RDWR);
      termios modes{};
      tcgetattr(terminal, &modes);
      modes.c_oflag |= OPOST | ONLCR;
      tcsetattr(terminal, TCSANOW, &modes);
      dup2(terminal, 1);
      execl("/bin/cat", "cat", path.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    fcntl(master, F_SETFL, O_NONBLOCK);
    std::vector<char> buffer(65536);
    for (bool open = true; open;) {
      pollfd ready{master, POLLIN, 0};
      poll(&ready, 1, -1);
      for (;;) {
        ssize_t n = read(master, buffer.data(), buffer.size());
        if (n <= 0) {
          open = n < 0 && errno == EAGAIN;
          break;
        }
        for (ssize_t done = 0; done < n;) done += write(fd, buffer.data() + done, static_cast<size_t>(n - done));
      }
    }
    rusage own{};
    getrusage(RUSAGE_SELF, &own);
    *switches = own.ru_nvcsw;
  });
  drain_all(relay.peer());
  double seconds = seconds_since(start);
  relay.finish();
  wakes = static_cast<double>(*switches);
  munmap(switches, sizeof(long));
  return seconds;
}

struct Setup {
  const char* name;
  const char* command;
  const std::string* end;
  int reading, stalled;  // spies attached
};

// Reads until `end` has come, or the line closes or stays quiet for a minute, keeping
// only the last few kilobytes, so that reading costs this process no more than the baselines'
// readers pay; the bytes read, and whether the end came.
size_t read_until_end(int fd, const std::string& end, bool& seen) {
  std::string last;
  std::vector<char> buffer(65536);
  size_t total = 0;
  seen = false;
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 60000) <= 0) return total;
    ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n <= 0) return total;
    total += static_cast<size_t>(n);
    last.append(buffer.data(), static_cast<size_t>(n));
    if (last.find(end) != std::string::npos) {
      seen = true;
      return total;
    }
    if (last.size() > end.size()) last.erase(0, last.size() - end.size());
  }
}

// One run: seconds until the end is seen, and zolt's processor time and wake-ups meanwhile.
struct RunFigures {
  double seconds = 0, cpu_ms = 0, wakes = 0;
};

// received: the bytes the caller got.
RunFigures call_run(const Bbs& bbs, const Setup& setup, size_t& received) {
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
  Usage before = usage_of(zolt.pid());
  auto start = Clock::now();
  zolt.send(setup.command);
  bool seen = false;
  received = read_until_end(zolt.peer(), *setup.end, seen);
  RunFigures figures;
  figures.seconds = seconds_since(start);
  Usage after = usage_of(zolt.pid());
  figures.cpu_ms = static_cast<double>(after.cpu_ns - before.cpu_ns) / 1e6;
  figures.wakes = static_cast<double>(after.wakes - before.wakes);
  on = false;
  for (std::thread& reader : readers) reader.join();
  for (int fd : spies)
    if (fd >= 0) close(fd);
  if (!seen) std::fprintf(stderr, "%s: did not finish\n", setup.name);
  zolt.send("EXIT\r");
  zolt.wait_exit();
  return figures;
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

  std::printf("program_relay_bench: %.1f MB to the caller, median [fastest slowest] of 5; zolt's processor time and wake-ups\n",
              static_cast<double>(text.size()) / 1e6);
  const std::string file = bbs.tree.path("files/BIG.TXT");
  std::vector<double> baselines, floors, floor_wakes;
  for (int run = 0; run < 5; ++run) {
    baselines.push_back(cat_seconds(file));
    double wakes = 0;
    floors.push_back(pty_cat_seconds(file, wakes));
    floor_wakes.push_back(wakes);
  }
  Spread baseline = extremes_of(baselines), floor = extremes_of(floors);
  std::printf("  %-32s %7.3f s [%7.3f %7.3f]  %6.2fx baseline\n", "cat to a socket (baseline)", baseline.median,
              baseline.low, baseline.high, 1.0);
  std::printf("  %-32s %7.3f s [%7.3f %7.3f]  %6.2fx baseline   1.00x floor  copier          %6.0f wake-ups\n",
              "cat on a pseudo-terminal (floor)", floor.median, floor.low, floor.high, floor.median / baseline.median,
              extremes_of(floor_wakes).median);
  const Setup setups[] = {{"TYPE by the shell", "TYPE BIG.TXT\r", &prompt, 0, 0},
                          {"batch entry true (start, end)", "XTRUE\r", &program_end, 0, 0},
                          {"batch entry cat, no spy", "XCAT\r", &program_end, 0, 0},
                          {"batch entry cat, 1 spy reading", "XCAT\r", &program_end, 1, 0},
                          {"batch entry cat, 1 spy stalled", "XCAT\r", &program_end, 0, 1}};
  for (const Setup& setup : setups) {
    if (argc > 2 && std::string(setup.name).find(argv[2]) == std::string::npos) continue;
    std::vector<double> seconds, cpu, wakes;
    size_t received = 0;
    for (int run = 0; run < 5; ++run) {
      RunFigures figures = call_run(bbs, setup, received);
      seconds.push_back(figures.seconds);
      cpu.push_back(figures.cpu_ms);
      wakes.push_back(figures.wakes);
    }
    Spread s = extremes_of(seconds);
    std::printf("  %-32s %7.3f s [%7.3f %7.3f]  %6.2fx baseline  %5.2fx floor  zolt %6.1f ms, %6.0f wake-ups  (%.1f MB received)\n",
                setup.name, s.median, s.low, s.high, s.median / baseline.median, s.median / floor.median,
                extremes_of(cpu).median, extremes_of(wakes).median, static_cast<double>(received) / 1e6);
  }
  return 0;
}
