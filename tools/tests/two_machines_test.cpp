// A board on two machines behind HAProxy, as shipped in dist/two-machines: zolt-node's health
// answers, and the shipped haproxy.cfg and machine configurations run for real, with machine
// B's home directory a FUSE view of the one that machine A uses directly.
//
// The shipped files are changed only where this host differs from the example's network: the
// machines' addresses (192.0.2.10 and .11) become two loopback addresses of the test's own, the
// balancer's public ports (23, 80, 443) Unix sockets in the test's tree, the stats socket and
// the certificate files there too, and /srv/bbs and the password file the test's board. Every
// port of the machines (2323, 2324, 8080) stays as shipped.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "greeting.h"
#include "harness.h"
#include "other_machine.h"
#include "telnet_client.h"

namespace {

using Table = std::vector<std::pair<std::string, std::string>>;

#define NEED_HAPROXY()                                                                 \
  do {                                                                                 \
    if (std::system("command -v haproxy >/dev/null 2>&1") != 0) {                      \
      if (std::getenv("CI") != nullptr) FAIL() << "haproxy is not installed under CI"; \
      GTEST_SKIP() << "needs haproxy";                                                 \
    }                                                                                  \
  } while (0)

std::string read_whole(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("can't read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every occurrence of each key replaced; a key that the file no longer holds is a failure,
// since the test would then run something else than what is shipped.
std::string replaced(std::string text, const Table& table, const std::string& name) {
  for (const auto& [from, to] : table) {
    size_t at = text.find(from);
    if (at == std::string::npos) ADD_FAILURE() << name << " no longer holds " << from;
    for (; at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
  }
  return text;
}

std::string shipped(const std::string& name, const Table& table) {
  return replaced(read_whole(std::string(ZOLT_SOURCE_DIR) + "/dist/two-machines/" + name), table, name);
}

// Everything a TCP server sends before it closes, or what came within two seconds.
std::string read_from(const std::string& address, unsigned short port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  inet_pton(AF_INET, address.c_str(), &to.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return "(refused)";
  }
  std::string got;
  char buffer[256];
  pollfd ready{fd, POLLIN, 0};
  while (poll(&ready, 1, 2000) > 0) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return got;
}

int connect_unix(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un to{};
  to.sun_family = AF_UNIX;
  path.copy(to.sun_path, sizeof to.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    throw std::runtime_error("can't connect to " + path);
  }
  return fd;
}

// zolt-node --health-server with the configuration given, once it has said where it listens.
class HealthServer {
 public:
  explicit HealthServer(const std::string& config)
      : process_({.args = {"--config", config, "--health-server"},
                  .binary = ZOLT_NODE_BINARY,
                  .link = ZoltOptions::Link::None}) {
    std::smatch found;
    std::regex line("health answers on ([0-9.]+):([0-9]+)\n");
    std::string text;
    if (!wait_for([&] { return text = process_.standard_error(), std::regex_search(text, found, line); }, 5000))
      throw std::runtime_error("the health server did not start: " + text);
    address_ = found[1];
    port_ = static_cast<unsigned short>(std::stoi(found[2]));
  }
  std::string ask() const { return read_from(address_, port_); }
  std::string log() { return process_.standard_error(); }
  void stop() {
    kill(process_.pid(), SIGTERM);
    process_.wait_exit();
  }

 private:
  ZoltProcess process_;
  std::string address_;
  unsigned short port_ = 0;
};

// A board: the home directory and file area below dir, the password in password.
void lay_out_board(const TempTree& tree, const std::string& dir) {
  tree.write(dir + "/files/files.bbs", "README.TXT  Read me\r\n");
  tree.write(dir + "/files/README.TXT", "hello\r\n");
  tree.make_dir(dir + "/home");
  tree.write("password", "Secret\n");
}

bool exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

TEST(HealthAnswer, SaysWhetherACallerSentHereWouldGetANode) {
  TempTree tree;
  lay_out_board(tree, "board");
  tree.write("node.conf", "home " + tree.path("board/home") + "\nstart-dir " + tree.path("board/files") +
                              "\nnodes 1-2\npassword-file " + tree.path("password") + "\nhealth 127.0.0.1:0\n");
  HealthServer health(tree.path("node.conf"));
  // Calls on the board's nodes, each holding its node until it hangs up.
  std::vector<std::unique_ptr<ZoltProcess>> calls;
  auto call = [&](const char* drop_file) {
    calls.push_back(std::make_unique<ZoltProcess>(ZoltOptions{.args = {"--config", tree.path("node.conf")},
                                                              .binary = ZOLT_NODE_BINARY,
                                                              .link = ZoltOptions::Link::Stdio}));
    ASSERT_TRUE(wait_for([&] { return exists(tree.path("board/home/") + drop_file); }));
  };
  auto hang_up_last = [&] {
    calls.back()->close_peer();
    calls.back()->wait_exit();
    calls.pop_back();
  };
  const std::string home = tree.path("board/home");
  auto away = [&] { ASSERT_EQ(rename(home.c_str(), (home + ".away").c_str()), 0); };
  auto back = [&] { ASSERT_EQ(rename((home + ".away").c_str(), home.c_str()), 0); };
  // Lock files that can't be had, as a planted name makes them: no node can be taken.
  auto planted = [&] {
    for (const char* name : {"/.zolt-node-1.lock", "/.zolt-node-2.lock"}) {
      ASSERT_EQ(unlink((home + name).c_str()), 0);
      ASSERT_EQ(mkdir((home + name).c_str(), 0755), 0);
    }
  };
  struct Row {
    const char* state;
    std::function<void()> make;
    const char* answer;
  };
  const Row rows[] = {
      {"every node free", [] {}, "up 100%\n"},
      {"one node in use", [&] { call("DORINFO1.DEF"); }, "up 100%\n"},
      {"both in use", [&] { call("DORINFO2.DEF"); }, "up 0%\n"},
      {"asked again while full", [] {}, "up 0%\n"},
      {"a node free again", hang_up_last, "up 100%\n"},
      {"the home directory gone", away, "down#the home directory can't be used\n"},
      {"asked again while gone", [] {}, "down#the home directory can't be used\n"},
      {"the home directory back", back, "up 100%\n"},
      {"no lock file can be had", [&] { hang_up_last(), planted(); }, "down#the home directory can't be used\n"},
  };
  for (const Row& row : rows) {
    row.make();
    EXPECT_EQ(health.ask(), row.answer) << row.state;
  }
  // The log tells each change once, with the reason that the answer keeps to itself.
  std::string log = health.log();
  EXPECT_NE(log.find("health: full: every node is in use\n"), std::string::npos) << log;
  EXPECT_NE(log.find("health: down: can't use the home directory " + home + ": No such file or directory\n"),
            std::string::npos)
      << log;
  EXPECT_TRUE(std::regex_search(log, std::regex("health: down: [^\n]*/\\.zolt-node-1\\.lock"))) << log;
  std::regex changes("health: ");
  EXPECT_EQ(std::distance(std::sregex_iterator(log.begin(), log.end(), changes), std::sregex_iterator()), 6) << log;
}

TEST(HealthAnswer, ListensOnlyOnAnAddressAndPortAsGiven) {
  TempTree tree;
  lay_out_board(tree, "board");
  tree.write("node.conf", "home " + tree.path("board/home") + "\nstart-dir " + tree.path("board/files") +
                              "\npassword-file " + tree.path("password") + "\n");
  auto node = [&](std::vector<std::string> args, std::string& error) {
    args.insert(args.begin(), {"--config", tree.path("node.conf")});
    return run_zolt({.args = args, .binary = ZOLT_NODE_BINARY, .link = ZoltOptions::Link::None}, &error);
  };
  std::string error;
  EXPECT_EQ(node({"--health-server"}, error), 2);
  EXPECT_EQ(error, "zolt-node: --health-server needs a health ADDRESS:PORT to listen on\n");
  for (const char* taken : {"127.0.0.1:2324", "[::1]:2324", "0.0.0.0:0"}) {
    // A call's zolt-node takes the option and has no use for it: the call runs (and ends, on a
    // line that is not there, as a hang-up).
    EXPECT_EQ(node({"--health", taken}, error), 200) << taken << ": " << error;
  }
  for (const char* refused : {"localhost:2324", "127.0.0.1", "127.0.0.1:", "127.0.0.1:65536", "127.0.0.1:23x",
                              "::1:2324", "[::1]", "127.0.0.1:2324 extra"}) {
    EXPECT_EQ(node({"--health", refused}, error), 2) << refused;
    EXPECT_NE(error.find("--health: must be ADDRESS:PORT"), std::string::npos) << refused << ": " << error;
  }
}

// The stats of one server as HAProxy's stats socket shows them.
struct ServerState {
  std::string status;
  int weight = -1;
  int sessions = -1;  // connections sent to it in all
};

class Balancer {
 public:
  Balancer(const TempTree& tree, const std::string& config) : stats_(tree.path("admin.sock")) {
    tree.write("haproxy.cfg", config);
    process_ = std::make_unique<ZoltProcess>(ZoltOptions{
        .args = {"-f", tree.path("haproxy.cfg"), "-db"}, .binary = "/usr/sbin/haproxy", .link = ZoltOptions::Link::None});
    if (!wait_for([&] { return exists(stats_); }, 10000))
      throw std::runtime_error("haproxy did not start: " + process_->standard_error());
  }
  ServerState server(const std::string& backend, const std::string& name) const {
    int fd = connect_unix(stats_);
    std::string command = "show stat\n";
    if (write(fd, command.data(), command.size()) != static_cast<ssize_t>(command.size())) return {};
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(fd);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      std::vector<std::string> fields;
      std::istringstream cells(line);
      for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
      if (fields.size() > 18 && fields[0] == backend && fields[1] == name)
        return {fields[17], fields[18].empty() ? -1 : std::stoi(fields[18]), std::stoi(fields[7])};
    }
    return {};
  }
  // Waits until the server's status and weight are these.
  bool reaches(const std::string& backend, const std::string& name, const std::string& status, int weight = -1) const {
    return wait_for(
        [&] {
          ServerState state = server(backend, name);
          return state.status == status && (weight < 0 || state.weight == weight);
        },
        20000);
  }
  std::string log() { return process_->standard_error(); }

 private:
  std::string stats_;
  std::unique_ptr<ZoltProcess> process_;
};

// A caller's telnet client on the balancer's telnet port.
class Caller {
 public:
  explicit Caller(const std::string& port) : fd_(connect_unix(port)), client_(fd_) {}
  ~Caller() { close(fd_); }
  std::string see_until(const std::string& needle) { return client_.see_until(needle, 10000); }

 private:
  int fd_;
  TelnetClient client_;
};

// The test's two machines: loopback addresses of this process's own (all of 127/8 is this
// host), so that the shipped ports stay and tests running at once never meet.
std::string machine_address(int last) {
  pid_t pid = getpid();
  return "127." + std::to_string((pid >> 8) & 255) + "." + std::to_string(pid & 255) + "." + std::to_string(last);
}

// The two machines' board: A's at board/, B's the same directory through view/.
class TwoMachines : public ::testing::Test {
 protected:
  void SetUp() override {
    NEED_HAPROXY();
    NEED_OTHER_MACHINE();
    lay_out_board(tree_, "board");
    other_.emplace(tree_.path("board"), tree_.path("view"));
    std::string cert = tree_.path("bbs.crt"), key = tree_.path("bbs.key");
    ASSERT_EQ(run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj "
                  "/CN=bbs.example.org -addext subjectAltName=DNS:bbs.example.org -keyout " +
                  shell_quoted(key) + " -out " + shell_quoted(cert) + " >/dev/null 2>&1; echo $?"),
              "0\n");
    tree_.write("bbs.pem", tree_.read("bbs.key") + tree_.read("bbs.crt"));
  }

  // A machine's configuration as shipped, on this host: board is where it finds /srv/bbs.
  std::string machine_config(const std::string& name, const std::string& board, const std::string& extra = "") {
    bool a = name.find("-a.") != std::string::npos;
    tree_.write(name, shipped(name + ".in", {{"/srv/bbs", tree_.path(board)},
                                             {"@ZOLT_SYSCONFDIR@/zolt/password", tree_.path("password")},
                                             {a ? "192.0.2.10" : "192.0.2.11", a ? a_ : b_}}) +
                          extra);
    return tree_.path(name);
  }

  std::string balancer_config() {
    return shipped("haproxy.cfg", {{"192.0.2.10", a_},
                                   {"192.0.2.11", b_},
                                   {"bind :23\n", "bind unix@" + tree_.path("telnet.sock") + "\n"},
                                   {"bind :80\n", "bind unix@" + tree_.path("http.sock") + "\n"},
                                   {"bind :443 ssl crt /etc/haproxy/certs/bbs.pem",
                                    "bind unix@" + tree_.path("https.sock") + " ssl crt " + tree_.path("bbs.pem")},
                                   {"/run/haproxy/admin.sock", tree_.path("admin.sock")}});
  }

  // zolt.socket of a machine, as the guide's socat line plays it: zolt-node on each connection.
  std::unique_ptr<ZoltProcess> telnet_port(const std::string& address, const std::string& config) {
    return std::make_unique<ZoltProcess>(ZoltOptions{
        .args = {"TCP-LISTEN:2323,bind=" + address + ",reuseaddr,fork",
                 "EXEC:" + std::string(ZOLT_NODE_BINARY) + " --config " + config + ",nofork"},
        .binary = "/usr/bin/socat",
        .link = ZoltOptions::Link::None});
  }

  TempTree tree_;
  std::optional<OtherMachine> other_;
  const std::string a_ = machine_address(10), b_ = machine_address(11);
};

TEST_F(TwoMachines, TelnetCallersGoToAMachineThatCanTakeThem) {
  std::string config_a = machine_config("node-a.conf", "board"), config_b = machine_config("node-b.conf", "view");
  auto port_a = telnet_port(a_, config_a), port_b = telnet_port(b_, config_b);
  auto health_a = std::make_unique<HealthServer>(config_a);
  HealthServer health_b(config_b);
  Balancer balancer(tree_, balancer_config());
  ASSERT_TRUE(balancer.reaches("zolt-nodes", "a", "UP", 1)) << balancer.log();
  ASSERT_TRUE(balancer.reaches("zolt-nodes", "b", "UP", 1)) << balancer.log();
  const std::string telnet = tree_.path("telnet.sock");

  // The shared range fills from both machines, a caller at a time to the one with fewer calls,
  // and no node is handed out twice.
  std::vector<std::unique_ptr<Caller>> callers;
  std::set<int> nodes;
  for (int i = 0; i < 8; ++i) {
    callers.push_back(std::make_unique<Caller>(telnet));
    std::string greeting = callers.back()->see_until("C:\\> ");
    ASSERT_NE(greeting.find("C:\\> "), std::string::npos) << greeting;
    nodes.insert(greeted_node(greeting));
  }
  EXPECT_EQ(nodes, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(balancer.server("zolt-nodes", "a").sessions, 4);
  EXPECT_EQ(balancer.server("zolt-nodes", "b").sessions, 4);

  // Both full: both weigh nothing, and the next caller is told so by a machine.
  ASSERT_TRUE(balancer.reaches("zolt-nodes", "a", "UP", 0)) << balancer.log();
  ASSERT_TRUE(balancer.reaches("zolt-nodes", "b", "UP", 0)) << balancer.log();
  EXPECT_NE(Caller(telnet).see_until("Please call again later.").find("All nodes are busy."), std::string::npos);
  callers.clear();
  ASSERT_TRUE(balancer.reaches("zolt-nodes", "a", "UP", 1)) << balancer.log();
  ASSERT_TRUE(balancer.reaches("zolt-nodes", "b", "UP", 1)) << balancer.log();

  // Each way a machine can fail: every caller then goes to the other.
  struct Failure {
    const char* what;
    const char* down;
    const char* up;
    std::function<void()> fail;
  };
  const Failure failures[] = {
      {"A's health answers stopped", "a", "b", [&] { health_a->stop(); }},
      {"B's home directory gone", "b", "a", [&] { other_.reset(); }},
  };
  for (const Failure& failure : failures) {
    failure.fail();
    ASSERT_TRUE(balancer.reaches("zolt-nodes", failure.down, "DOWN")) << failure.what << "\n" << balancer.log();
    int down_before = balancer.server("zolt-nodes", failure.down).sessions;
    int up_before = balancer.server("zolt-nodes", failure.up).sessions;
    for (int i = 0; i < 2; ++i) {
      callers.push_back(std::make_unique<Caller>(telnet));
      EXPECT_NE(callers.back()->see_until("C:\\> ").find("C:\\> "), std::string::npos) << failure.what;
    }
    EXPECT_EQ(balancer.server("zolt-nodes", failure.down).sessions, down_before) << failure.what;
    EXPECT_EQ(balancer.server("zolt-nodes", failure.up).sessions, up_before + 2) << failure.what;
    callers.clear();
    // A back once its health answers are: B's turn needs A up.
    if (failure.down == std::string("a")) {
      health_a = std::make_unique<HealthServer>(config_a);
      ASSERT_TRUE(balancer.reaches("zolt-nodes", "a", "UP", 1)) << balancer.log();
    }
  }
}

// The balancer's HTTPS port as a browser reaches it: status, then body.
std::string fetch(const std::string& socket, const std::string& url, const std::string& cacert) {
  return run("curl -s --max-time 10 --unix-socket " + shell_quoted(socket) + " --cacert " + shell_quoted(cacert) +
             " -w '\\n%{http_code} %{redirect_url}' " + shell_quoted(url));
}

TEST_F(TwoMachines, WebCallersGoToAMachineThatCanServe) {
  const std::string assets = "assets " + std::string(ZOLT_BUILD_DIR) + "/web\n";
  std::vector<std::unique_ptr<ZoltProcess>> webs;
  for (const auto& [name, board] : {std::pair{"web-a.conf", "board"}, std::pair{"web-b.conf", "view"}}) {
    webs.push_back(std::make_unique<ZoltProcess>(ZoltOptions{.args = {"--config", machine_config(name, board, assets)},
                                                             .binary = ZOLT_WEB_BINARY,
                                                             .link = ZoltOptions::Link::None}));
    ZoltProcess& web = *webs.back();
    ASSERT_TRUE(wait_for([&] { return web.standard_error().find("listening on") != std::string::npos; }))
        << web.standard_error();
  }
  Balancer balancer(tree_, balancer_config());
  ASSERT_TRUE(balancer.reaches("zolt-web", "a", "UP")) << balancer.log();
  ASSERT_TRUE(balancer.reaches("zolt-web", "b", "UP")) << balancer.log();
  const std::string https = tree_.path("https.sock"), cacert = tree_.path("bbs.crt");

  EXPECT_EQ(fetch(https, "https://bbs.example.org/healthz", cacert), "ok\n\n200 ");
  EXPECT_NE(fetch(https, "https://bbs.example.org/", cacert).find("200"), std::string::npos);
  // Plain HTTP only points the way.
  EXPECT_EQ(fetch(tree_.path("http.sock"), "http://bbs.example.org/sysop", cacert),
            "\n301 https://bbs.example.org/sysop");

  // B's home directory gone: its /healthz says so, and the page comes from A.
  other_.reset();
  ASSERT_TRUE(balancer.reaches("zolt-web", "b", "DOWN")) << balancer.log();
  EXPECT_EQ(fetch(https, "https://bbs.example.org/healthz", cacert), "ok\n\n200 ");
  EXPECT_NE(webs[1]->standard_error().find("health: down: can't use the home directory"), std::string::npos);

  // Neither can serve: the balancer's own page says why.
  kill(webs[0]->pid(), SIGTERM);
  ASSERT_TRUE(balancer.reaches("zolt-web", "a", "DOWN")) << balancer.log();
  std::string busy = fetch(https, "https://bbs.example.org/", cacert);
  EXPECT_NE(busy.find("All nodes are busy. Please call again later."), std::string::npos) << busy;
  EXPECT_NE(busy.find("\n503 "), std::string::npos) << busy;
}

}  // namespace
