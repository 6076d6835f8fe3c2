// Calls through zolt-node as a telnet port makes them, each connecting, waiting for the prompt,
// typing EXIT and seeing the line close: socat listening on the loopback and starting zolt-node
// for each connection, against the same loop through socat and the minimal door
// (bench/minimal_door.cpp) in the same run. One caller at a time and eight at once, with the home
// directory holding only the board's files and with 1,000 more; and, to tell zolt-node's share
// from zolt's, through socat and zolt alone (one caller at a time, on a drop file written before)
// and through socat and zolt-node starting the door in zolt's place. Figures are calls a second,
// medians of windows taken in turn (zolt-node, then the door), with the quartiles; the window in
// seconds from the first argument or ZOLT_BENCH_SECONDS (default 3), 5 windows each.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bbs.h"
#include "figures.h"
#include "telnet_client.h"

namespace {

using Clock = std::chrono::steady_clock;

// A port on the loopback that nothing listens on now.
unsigned short free_port() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// Without delay, as interactive clients send: libtelnet sends each answer to a negotiation on
// its own, and the second would wait for zolt's delayed acknowledgement of the first.
int connect_to(unsigned short port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// socat on a port of its own, starting `command` for each connection on its standard input and
// output; gone with this object.
class Listener {
 public:
  Listener(const std::string& command, const std::string& dir,
           const std::vector<std::pair<std::string, std::string>>& env = {})
      : port_(free_port()) {
    pid_ = fork();
    if (pid_ == 0) {
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      // socat reports every child that ends with a code other than 0, as zolt's EXIT does.
      int null_fd = open("/dev/null", O_WRONLY);
      if (chdir(dir.c_str()) != 0 || null_fd < 0 || dup2(null_fd, 2) < 0) _exit(127);
      // socat relays each call through a socket pair here, and its side of the connection needs
      // nodelay: else the last small piece of what a program writes waits for the caller's
      // delayed acknowledgement, 40 ms on Linux. (With the guide's nofork zolt-node has the
      // connection itself and sets that on it.)
      std::string listen = "TCP-LISTEN:" + std::to_string(port_) + ",bind=127.0.0.1,reuseaddr,fork,backlog=64,nodelay";
      std::string exec = "EXEC:" + command;
      execlp("socat", "socat", listen.c_str(), exec.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int tries = 0; tries < 200; ++tries) {
      int fd = connect_to(port_);
      if (fd >= 0) {
        close(fd);
        return;
      }
      usleep(10000);
    }
  }
  ~Listener() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  unsigned short port() const { return port_; }

 private:
  unsigned short port_;
  pid_t pid_ = -1;
};

// Reads until the bytes hold `needle` (or, with an empty needle, until the line closes); false
// on a timeout or a line that closed first.
bool read_until(int fd, const std::string& needle, int timeout_ms) {
  std::string seen;
  char buffer[4096];
  auto give_up = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now()).count());
    pollfd ready{fd, POLLIN, 0};
    if (left <= 0 || poll(&ready, 1, left) <= 0) return false;
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return needle.empty();
    seen.append(buffer, static_cast<size_t>(n));
    if (!needle.empty() && seen.find(needle) != std::string::npos) return true;
    if (seen.size() > 65536) seen.erase(0, seen.size() - 4096);
  }
}

// One call: connect, the prompt, EXIT, the line closed. The caller's client answers zolt's
// question for its terminal as a BBS caller's does (its name and window size), else zolt would
// wait for an answer that never comes; the door asks nothing, and the client costs it nothing.
bool one_call(unsigned short port, const std::string& prompt) {
  int fd = connect_to(port);
  if (fd < 0) return false;
  bool ok;
  {
    TelnetClient client(fd, {.name = "ANSI", .columns = 80, .rows = 25});
    std::string seen = client.see_until(prompt, 10000);
    ok = seen.size() >= prompt.size() && seen.compare(seen.size() - prompt.size(), prompt.size(), prompt) == 0;
    if (ok) {
      client.type("EXIT\r");
      ok = read_until(fd, "", 10000);
    }
  }
  close(fd);
  return ok;
}

// Calls a second that `callers` callers at once complete in a window of `seconds`; failed calls
// are counted in `failed`.
double call_rate(unsigned short port, const std::string& prompt, int callers, double seconds, int& failed) {
  std::atomic<int> done{0}, lost{0};
  auto end = Clock::now() + std::chrono::duration<double>(seconds);
  auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int i = 0; i < callers; ++i)
    threads.emplace_back([&] {
      while (Clock::now() < end) (one_call(port, prompt) ? done : lost)++;
    });
  for (std::thread& thread : threads) thread.join();
  failed += lost;
  return done / seconds_since(start);
}

void fill_home(const TempTree& tree, int count) {
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "home/file%04d.dat", i);
    std::ofstream(tree.path(name), std::ios::binary);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  signal(SIGPIPE, SIG_IGN);
  const double seconds = bench_seconds(argc, argv, 3);
  const int windows = 5;
  Bbs bbs({.files = {{"files/files.bbs", "README.TXT  Read me\r\n"}, {"files/README.TXT", "hello\r\n"}}});
  std::remove(bbs.tree.path("home/dorinfo1.def").c_str());
  bbs.tree.write("home/password", "Secret\n");
  const std::string node_command = std::string(ZOLT_NODE) + " --home " + bbs.tree.path("home") + " --start-dir " +
                                   bbs.tree.path("files") + " --nodes 1-24 --password-file " +
                                   bbs.tree.path("home/password");
  const std::string door_command = std::string(MINIMAL_DOOR) + " --stdio";
  const std::string node_door_command = node_command + " --zolt " + MINIMAL_DOOR;
  const std::string zolt_command = std::string(ZOLT_BINARY) + " 1 Secret " + bbs.tree.path("files");
  const std::vector<std::pair<std::string, std::string>> zolt_env = {{"ZOLT_LINK", "telnet"},
                                                                     {"ZOLT_CALLER_TERMINAL", "auto"}};

  std::printf("node_calls_bench: calls (connect, prompt, EXIT, close) a second through socat and zolt-node vs"
              " socat and the minimal door\n");
  std::printf("  (%d windows of %.1f s each; median [quartiles])\n", windows, seconds);
  for (int more_files : {0, 1000}) {
    if (more_files > 0) fill_home(bbs.tree, more_files);
    Listener node(node_command, bbs.tree.path("home")), door(door_command, bbs.tree.path("home"));
    Listener zolt(zolt_command, bbs.tree.path("home"), zolt_env), node_door(node_door_command, bbs.tree.path("home"));
    struct Row {
      const char* name;
      const Listener& listener;
      int callers;
      const char* prompt;
    };
    for (const Row& row : {Row{"zolt-node", node, 1, "> "}, Row{"zolt-node", node, 8, "> "},
                           Row{"zolt alone", zolt, 1, "> "}, Row{"node+door", node_door, 1, "ready\r\n"},
                           Row{"node+door", node_door, 8, "ready\r\n"}}) {
      if (&row.listener == &zolt) bbs.tree.write("home/DORINFO1.DEF", bbs.options.drop.text());
      std::vector<double> ours, baseline, ratios;
      int failed = 0;
      for (int w = 0; w < windows; ++w) {
        double a = call_rate(row.listener.port(), row.prompt, row.callers, seconds, failed);
        double b = call_rate(door.port(), "ready\r\n", row.callers, seconds, failed);
        ours.push_back(a);
        baseline.push_back(b);
        ratios.push_back(b > 0 ? a / b : 0);
      }
      if (&row.listener == &zolt) std::remove(bbs.tree.path("home/DORINFO1.DEF").c_str());
      Spread o = spread_of(ours), d = spread_of(baseline), r = spread_of(ratios);
      std::printf("  %4d more home files, %d caller%s: %-10s %6.1f/s [%6.1f %6.1f]   door %6.1f/s [%6.1f %6.1f]"
                  "   ratio %5.3f [%5.3f %5.3f]%s%s\n",
                  more_files, row.callers, row.callers == 1 ? " " : "s", row.name, o.median, o.low, o.high, d.median,
                  d.low, d.high, r.median, r.low, r.high, &row.listener == &node ? " (goal at least 0.5)" : "",
                  failed > 0 ? (" " + std::to_string(failed) + " calls failed").c_str() : "");
    }
  }
  return 0;
}
