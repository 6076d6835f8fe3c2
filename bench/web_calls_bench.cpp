// zolt-web's costs, each against a baseline measured in the same run:
//  - the key echo round trip of a call through zolt-web's WebSocket against the same call
//    through zolt-node on a TCP connection (as its telnet port hands it one, raw bytes);
//  - 100 callers idle at the prompt through each: on-CPU time and wake-ups of the server side
//    (zolt-web, or the zolt-node processes) and of the nodes;
//  - the sysop's wall watching 50 nodes whose callers list a directory again and again: the
//    pictures a second that reach the wall for each node, and zolt-web's CPU against the nodes'.
// The window in seconds from the first argument or ZOLT_BENCH_SECONDS (default 3).
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "figures.h"
#include "process_usage.h"
#include "web_support.h"

using namespace web_test;
using Clock = std::chrono::steady_clock;

namespace {

// zolt-node serving one accepted TCP connection, as a telnet port starts it.
class NodeCall {
 public:
  NodeCall(const WebBoard& board, int listener, unsigned short port, unsigned node) {
    caller_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    connect(caller_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int served = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(served, 0);
      dup2(served, 1);
      setenv("ZOLT_CALLER_TERMINAL", "vt", 1);
      std::string nodes = std::to_string(node);
      execl(ZOLT_NODE, "zolt-node", "--home", board.tree().path("home").c_str(), "--start-dir",
            board.tree().path("files").c_str(), "--nodes", nodes.c_str(), "--link", "raw", "--password-file",
            board.tree().path("home/password").c_str(), nullptr);
      _exit(127);
    }
    close(served);
  }
  ~NodeCall() {
    close(caller_);
    waitpid(pid_, nullptr, 0);
  }
  bool await(const std::string& needle, int timeout_ms = 10000) {
    char buffer[4096];
    auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (seen_.find(needle) == std::string::npos) {
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
      pollfd ready{caller_, POLLIN, 0};
      if (left <= 0 || poll(&ready, 1, left) <= 0) return false;
      ssize_t n = read(caller_, buffer, sizeof buffer);
      if (n <= 0) return false;
      seen_.append(buffer, static_cast<size_t>(n));
    }
    seen_.erase(0, seen_.find(needle) + needle.size());
    return true;
  }
  void send(const std::string& bytes) {
    ssize_t ignored = write(caller_, bytes.data(), bytes.size());
    (void)ignored;
  }
  pid_t pid() const { return pid_; }

 private:
  int caller_ = -1;
  pid_t pid_ = -1;
  std::string seen_;
};

int listen_any(unsigned short& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(fd, 128);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

// Microseconds for one key to come back echoed, typing "a" and erasing it in turn.
template <typename Call>
std::vector<double> echo_times(Call& call, int keys) {
  std::vector<double> times;
  for (int i = 0; i < keys; ++i) {
    bool erase = i % 2 == 1;
    auto start = Clock::now();
    call.send(erase ? "\x7f" : "a");
    if (!call.await(erase ? "\b \b" : "a")) break;
    times.push_back(seconds_since(start) * 1e6);
  }
  return times;
}

Usage difference(const Usage& after, const Usage& before) {
  return {after.cpu_ns - before.cpu_ns, after.wakes - before.wakes, after.switches - before.switches};
}

std::vector<pid_t> nodes_below(const std::vector<pid_t>& parents) {
  std::vector<pid_t> nodes;
  for (pid_t parent : parents)
    for (pid_t child : children_of(parent)) nodes.push_back(child);
  return nodes;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  signal(SIGPIPE, SIG_IGN);
  const double seconds = bench_seconds(argc, argv, 3);
  const auto window = std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  WebBoard board({"nodes 1-150", "max-calls 150", "max-calls-per-address 150", "max-connections 400"});
  unsigned short port = 0;
  int listener = listen_any(port);
  std::printf("web_calls_bench: zolt-web against zolt-node in the same run (windows of %.1f s)\n", seconds);

  {
    std::vector<double> web, node, ratios;
    WebCaller caller(board.port(), board.origin());
    caller.read_until("C:\\> ");
    NodeCall telnet(board, listener, port, 150);
    telnet.await("C:\\> ");
    for (int round = 0; round < 5; ++round) {
      double a = spread_of(echo_times(caller, 200)).median, b = spread_of(echo_times(telnet, 200)).median;
      web.push_back(a);
      node.push_back(b);
      ratios.push_back(b > 0 ? a / b : 0);
    }
    Spread w = spread_of(web), n = spread_of(node), r = spread_of(ratios);
    std::printf("  key echo round trip: zolt-web %.0f us [%.0f %.0f]   zolt-node %.0f us [%.0f %.0f]   ratio %.2f"
                " [%.2f %.2f]\n",
                w.median, w.low, w.high, n.median, n.low, n.high, r.median, r.low, r.high);
  }

  {
    const int callers = 100;
    std::vector<std::unique_ptr<WebCaller>> web;
    std::vector<std::unique_ptr<NodeCall>> telnet;
    for (int i = 0; i < callers; ++i) {
      web.push_back(std::make_unique<WebCaller>(board.port(), board.origin()));
      web.back()->read_until("C:\\> ");
    }
    // zolt-node's calls take the nodes above zolt-web's.
    for (int i = 0; i < callers / 2; ++i) {
      telnet.push_back(std::make_unique<NodeCall>(board, listener, port, static_cast<unsigned>(101 + i)));
      telnet.back()->await("C:\\> ");
    }
    std::vector<pid_t> node_servers;
    for (auto& call : telnet) node_servers.push_back(call->pid());
    std::vector<pid_t> web_nodes = children_of(board.pid()), telnet_nodes = nodes_below(node_servers);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Usage web_before = usage_of(board.pid()), web_nodes_before = usage_of_all(web_nodes);
    Usage node_before = usage_of_all(node_servers), telnet_nodes_before = usage_of_all(telnet_nodes);
    std::this_thread::sleep_for(window);
    Usage web_cost = difference(usage_of(board.pid()), web_before);
    Usage web_nodes_cost = difference(usage_of_all(web_nodes), web_nodes_before);
    Usage node_cost = difference(usage_of_all(node_servers), node_before);
    Usage telnet_nodes_cost = difference(usage_of_all(telnet_nodes), telnet_nodes_before);
    std::printf("  %d callers idle at the prompt, %.1f s: zolt-web %lld wake-ups %.3f ms on-CPU, its %zu nodes %lld"
                " wake-ups %.3f ms (goal: none)\n",
                callers, seconds, web_cost.wakes, static_cast<double>(web_cost.cpu_ns) / 1e6, web_nodes.size(),
                web_nodes_cost.wakes, static_cast<double>(web_nodes_cost.cpu_ns) / 1e6);
    std::printf("  %d callers idle through zolt-node, %.1f s: zolt-node %lld wake-ups %.3f ms, its %zu nodes %lld"
                " wake-ups %.3f ms; per node, zolt-web's nodes wake %.2f times as often\n",
                callers / 2, seconds, node_cost.wakes, static_cast<double>(node_cost.cpu_ns) / 1e6,
                telnet_nodes.size(), telnet_nodes_cost.wakes, static_cast<double>(telnet_nodes_cost.cpu_ns) / 1e6,
                telnet_nodes_cost.wakes > 0 ? (static_cast<double>(web_nodes_cost.wakes) / callers) /
                                                  (static_cast<double>(telnet_nodes_cost.wakes) / (callers / 2))
                                            : 0.0);
  }

  {
    const int busy = 50;
    WebBoard wall_board({hash_line("Bench"), "nodes 1-50", "max-calls 50", "max-calls-per-address 50"});
    std::vector<std::unique_ptr<WebCaller>> callers;
    for (int i = 0; i < busy; ++i) {
      callers.push_back(std::make_unique<WebCaller>(wall_board.port(), wall_board.origin()));
      callers.back()->read_until("C:\\> ");
    }
    std::atomic<bool> stop{false};
    std::atomic<long> listings{0};
    std::vector<std::thread> typists;
    for (int t = 0; t < 5; ++t)
      typists.emplace_back([&, t] {
        while (!stop)
          for (int i = t; i < busy; i += 5) {
            callers[static_cast<size_t>(i)]->send("DIR\r");
            callers[static_cast<size_t>(i)]->read_until("C:\\> ", 5000);
            ++listings;
          }
      });
    auto login = http_get(wall_board.port(), "/sysop/login", http::verb::post,
                          {{"Origin", wall_board.origin()}, {"Content-Type", "application/x-www-form-urlencoded"}},
                          "password=Bench");
    std::string cookie(login[http::field::set_cookie]);
    WebCaller wall(wall_board.port(), wall_board.origin(), 0, "/sysop/wall", cookie.substr(0, cookie.find(';')));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    while (!wall.next_message(10).empty()) {
    }
    std::vector<pid_t> nodes = children_of(wall_board.pid());
    Usage web_before = usage_of(wall_board.pid()), nodes_before = usage_of_all(nodes);
    long listed_before = listings;
    long pictures = 0;
    auto end = Clock::now() + window;
    while (Clock::now() < end)
      if (wall.next_message(100).size() > 2) ++pictures;
    Usage web_cost = difference(usage_of(wall_board.pid()), web_before);
    Usage nodes_cost = difference(usage_of_all(nodes), nodes_before);
    long listed = listings - listed_before;
    stop = true;
    for (std::thread& typist : typists) typist.join();
    std::printf("  wall over %d busy nodes: %.1f pictures a second per node (%.1f listings a second per node),"
                " zolt-web %.0f%% of a CPU, %.2f of the nodes' CPU\n",
                busy, static_cast<double>(pictures) / busy / seconds, static_cast<double>(listed) / busy / seconds,
                static_cast<double>(web_cost.cpu_ns) / 1e7 / seconds,
                nodes_cost.cpu_ns > 0 ? static_cast<double>(web_cost.cpu_ns) / static_cast<double>(nodes_cost.cpu_ns)
                                      : 0.0);
  }
  close(listener);
  return 0;
}
