// zolt-node behind a real TCP listener: the test accepts each connection and starts zolt-node
// on it as inetd, xinetd or systemd's Accept=yes do, with the socket as standard input and output.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bbs.h"
#include "greeting.h"
#include "harness.h"
#include "other_machine.h"
#include "process_tree.h"
#include "telnet_client.h"

namespace fs = std::filesystem;

namespace {

// Runs the real zolt-node on loopback connections and checks what the caller reads, how the
// process exits and which drop files remain in the board's home directory. A Listener supplies
// both ends of a connection; a Call forks zolt-node onto the accepted end, keeps the caller's end
// and reaps the child. Tests wait for one call's prompt before starting the next, because the
// order of arrival decides the node numbers they expect. They look for a finished call's drop file
// after wait_exit, when zolt-node is gone. Bad options are tried without a connection, through the
// shell.
constexpr uid_t nobody = 65534;

class Listener {
 public:
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port was left at 0, so the kernel picks a free one and test runs side by side don't
    // collide; getsockname then writes the chosen port back into address.
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 8) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("can't listen on the loopback");
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { close(fd_); }
  // A caller's connection and the accepted end that the server gets.
  std::pair<int, int> connect_caller() const {
    // Close-on-exec matters here: if a later call's zolt-node inherited this end, hang_up would
    // leave a copy open and the server would never see the line drop.
    int caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port_);
    if (connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("connect failed");
    // One thread can do both halves, since connect completes as soon as the kernel has queued the
    // connection in the listen backlog.
    int served = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (served < 0) throw std::runtime_error("accept failed");
    return {caller, served};
  }

 private:
  int fd_ = -1;
  unsigned short port_ = 0;
};

// One connection and the zolt-node serving it, with a telnet client on the caller's end.
class Call {
 public:
  // env: added to zolt-node's clean environment; terminal: what the caller's client says of its
  // terminal when asked.
  Call(const Listener& listener, const std::vector<std::string>& args, uid_t as_user = getuid(),
       TelnetTerminal terminal = {}, std::vector<std::pair<std::string, std::string>> env = {})
      : Call(listener.connect_caller(), args, as_user, std::move(terminal), std::move(env)) {}
  ~Call() { hang_up(); }

  pid_t pid() const { return node_.pid(); }
  // What the caller sees until needle has arrived.
  std::string see_until(const std::string& needle, int timeout_ms = 10000) {
    return client_.see_until(needle, timeout_ms);
  }
  void type(const std::string& line) { client_.type(line + "\r\n"); }
  void hang_up() {
    if (caller_ >= 0) close(caller_);
    caller_ = -1;
  }
  // zolt-node's exit code (128 + signal), or -1 when it was still running after the timeout.
  int wait_exit(int timeout_ms = 10000) { return node_.wait_exit(timeout_ms); }
  std::string standard_error() { return node_.standard_error(); }
  // The caller's end as zolt-node sees its peer: "127.0.0.1:PORT".
  const std::string& caller_address() const { return caller_address_; }

 private:
  Call(std::pair<int, int> ends, const std::vector<std::string>& args, uid_t as_user, TelnetTerminal terminal,
       std::vector<std::pair<std::string, std::string>> env)
      : caller_(ends.first),
        caller_address_(local_address(ends.first)),
        node_({.args = args,
               .env = std::move(env),
               .binary = ZOLT_NODE_BINARY,
               .link = ZoltOptions::Link::Served,
               .served = ends.second,
               .user = as_user == getuid() ? -1 : static_cast<int>(as_user)}),
        client_(caller_, std::move(terminal)) {}

  static std::string local_address(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  }

  int caller_;
  std::string caller_address_;
  ZoltProcess node_;
  TelnetClient client_;
};

// Matches in any letter case but returns names as they are on disk, so a test can tell
// dorinfo1.def from DORINFO1.DEF. Sorting is needed because directory order is unspecified.
std::vector<std::string> drop_files(const TempTree& tree) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(tree.path("home"))) {
    std::string name = entry.path().filename();
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper.rfind("DORINFO", 0) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

pid_t child_of(pid_t parent) {
  std::vector<pid_t> children = children_of(parent);
  return children.empty() ? -1 : children.front();
}

// A board in tree: home/ with its configuration file and password, files/ for the callers.
void lay_out_board(const TempTree& tree, const std::string& nodes) {
  tree.write("files/files.bbs", "README.TXT  Read me\r\n");
  tree.write("files/README.TXT", "hello\r\n");
  // The capital and the newline are there on purpose: a test logs in by typing "secret".
  tree.write("home/password", "Secret\n");
  // The settings are separated by an equals sign, one space, several spaces or a tab, so this one
  // file covers those spellings.
  tree.write("node.conf", "# the test board\n"
                          "home = " + tree.path("home") + "\n"
                          "start-dir " + tree.path("files") + "\n"
                          "nodes\t" + nodes + "\n"
                          "board THE TEST BOARD\n"
                          "sysop   Sam Q Sysop\n"
                          "password-file " + tree.path("home/password") + "\n");
}

// Needs root, and must come after the board is written, since files added later would keep their
// old owner. The mode lets the other user pass through the root directory.
void hand_to(const TempTree& tree, uid_t user) {
  chmod(tree.root().c_str(), 0755);
  for (const auto& entry : fs::recursive_directory_iterator(tree.root()))
    if (lchown(entry.path().c_str(), user, user) != 0) throw std::runtime_error("chown failed");
  // The recursive iterator visits what is under the root, not the root itself, so that gets its
  // own chown.
  if (chown(tree.root().c_str(), user, user) != 0) throw std::runtime_error("chown failed");
}

// The parameter says whether zolt-node runs as nobody instead of the user running the tests.
class TwoCalls : public ::testing::TestWithParam<bool> {};

TEST_P(TwoCalls, GetTwoNodesWithDropFilesThatGoWhenTheCallsEnd) {
  bool as_nobody = GetParam();
  if (as_nobody && getuid() != 0) GTEST_SKIP() << "switching to an ordinary user needs root";
  TempTree tree;
  lay_out_board(tree, "1-4");
  uid_t user = as_nobody ? nobody : getuid();
  if (as_nobody) hand_to(tree, nobody);
  Listener listener;
  std::vector<std::string> args = {"--config", tree.path("node.conf"), "--caller", "Carl Caller", "--speed", "115200"};

  Call first(listener, args, user);
  std::string greeting = first.see_until("C:\\> ");
  // The lowest free number is handed out: 1 to the first call, 2 to the second while the first is
  // still on.
  ASSERT_EQ(greeted_node(greeting), 1) << greeting;
  Call second(listener, args, user);
  greeting = second.see_until("C:\\> ");
  ASSERT_EQ(greeted_node(greeting), 2) << greeting;
  EXPECT_NE(greeting.find("at 115200 baud"), std::string::npos);

  EXPECT_EQ(drop_files(tree), (std::vector<std::string>{"DORINFO1.DEF", "DORINFO2.DEF"}));
  EXPECT_EQ(tree.read("home/DORINFO2.DEF"),
            "THE TEST BOARD\r\nSam\r\nQ Sysop\r\nCOM1\r\n115200 BAUD,N,8,1\r\n0\r\nCarl\r\nCaller\r\n127.0.0.1\r\n1\r\n10\r\n");

  first.type("WHO");
  std::string who = first.see_until("active node(s)\r\n");
  EXPECT_NE(who.find("Node:   1 - THE TEST BOARD - Sam Q Sysop"), std::string::npos) << who;
  EXPECT_NE(who.find("Node:   2 - THE TEST BOARD - Sam Q Sysop"), std::string::npos) << who;
  EXPECT_NE(who.find("Found 2 active node(s)"), std::string::npos) << who;

  // The password came from the file, and the first call's files are the caller's own.
  first.type("SYSOP secret");
  EXPECT_NE(first.see_until("granted\r\n").find("SysOp status granted"), std::string::npos);
  first.type("EXIT");
  // The exit code tells the endings apart: 1 after EXIT, 200 below when the caller hangs up.
  EXPECT_EQ(first.wait_exit(), 1);
  // Ending one call must leave the drop file of the other, still running, in place.
  EXPECT_EQ(drop_files(tree), (std::vector<std::string>{"DORINFO2.DEF"}));

  second.type("TYPE README.TXT");
  EXPECT_NE(second.see_until("hello").find("Displaying README.TXT"), std::string::npos);
  second.type("WHO");
  EXPECT_NE(second.see_until("active node(s)\r\n").find("Found 1 active node(s)"), std::string::npos);
  second.hang_up();
  EXPECT_EQ(second.wait_exit(), 200);
  EXPECT_TRUE(drop_files(tree).empty());
}

INSTANTIATE_TEST_SUITE_P(AsThisUserAndAsAnOrdinaryOne, TwoCalls, ::testing::Values(false, true),
                         [](const auto& row) { return row.param ? "AsNobody" : "AsThisUser"; });

// A board and its port, the node range given by each test.
class ZoltNode : public ::testing::Test {
 protected:
  // Returns the arguments to start zolt-node with; tests append their own. GoogleTest builds a new
  // fixture for each test, so boards and ports aren't shared, and a Call local to a test body ends
  // before tree and listener do.
  std::vector<std::string> board_with_nodes(const std::string& nodes) {
    lay_out_board(tree, nodes);
    return {"--config", tree.path("node.conf")};
  }
  TempTree tree;
  Listener listener;
};

TEST_F(ZoltNode, AKilledZoltLeavesNoDropFileAndItsNodeIsFreeAgain) {
  std::vector<std::string> args = board_with_nodes("1-2");
  {
    Call call(listener, args);
    ASSERT_EQ(greeted_node(call.see_until("C:\\> ")), 1);
    pid_t zolt = child_of(call.pid());
    ASSERT_GT(zolt, 0);
    kill(zolt, SIGKILL);
    EXPECT_EQ(call.wait_exit(), 128 + SIGKILL);
    EXPECT_TRUE(drop_files(tree).empty());
    EXPECT_EQ(call.standard_error(), "zolt-node: " + call.caller_address() + " node 1 ended: signal 9\n");
  }
  Call again(listener, args);
  EXPECT_EQ(greeted_node(again.see_until("C:\\> ")), 1);
  again.hang_up();
  EXPECT_EQ(again.wait_exit(), 200);
}

// Once zolt runs the connection is zolt's alone, so the line closes as soon as zolt ends, and it
// sends each write at once: a prompt written after the greeting would otherwise wait for the
// caller's delayed acknowledgement.
TEST_F(ZoltNode, ZoltAloneHoldsTheConnectionAndSendsWithoutDelay) {
  std::vector<std::string> args = board_with_nodes("1");
  Call call(listener, args);
  ASSERT_EQ(greeted_node(call.see_until("C:\\> ")), 1);
  for (int fd : {0, 1})
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(call.pid()) + "/fd/" + std::to_string(fd)), "/dev/null") << fd;
  pid_t zolt = child_of(call.pid());
  ASSERT_GT(zolt, 0);
  int process = static_cast<int>(syscall(SYS_pidfd_open, zolt, 0));
  ASSERT_GE(process, 0) << std::strerror(errno);
  int line = static_cast<int>(syscall(SYS_pidfd_getfd, process, 0, 0));
  close(process);
  if (line < 0) GTEST_SKIP() << "can't take zolt's descriptor: " << std::strerror(errno);
  int nodelay = 0;
  socklen_t size = sizeof nodelay;
  EXPECT_EQ(getsockopt(line, IPPROTO_TCP, TCP_NODELAY, &nodelay, &size), 0);
  EXPECT_NE(nodelay, 0);
  close(line);
  call.type("EXIT");
  EXPECT_EQ(call.wait_exit(), 1);
}

// zolt-node itself killed outright leaves its drop file behind; so does a BBS that used the
// node before. The next call replaces its own node's file and clears the other free nodes'.
TEST_F(ZoltNode, DropFilesLeftBehindAreReplacedOrCleared) {
  std::vector<std::string> args = board_with_nodes("1-3");
  // Lower case on purpose: the check below expects DORINFO1.DEF alone for node 1, so the old
  // spelling must be gone and not sit beside the new file.
  tree.write("home/dorinfo1.def", DropFile{.sysop_first = "Old", .sysop_last = "Board", .com = "COM1", .user_first = "Old", .user_last = "Caller", .level = 5}.text());
  tree.write("home/DORINFO3.DEF", DropFile{.sysop_first = "Old", .sysop_last = "Board", .com = "COM1", .user_first = "Old", .user_last = "Caller", .level = 5}.text());
  // Node 9 lies outside the range 1-3, so this file isn't zolt-node's to clear and has to survive.
  tree.write("home/DORINFO9.DEF", DropFile{.sysop_first = "Other", .sysop_last = "Range", .com = "COM1", .user_first = "Its", .user_last = "Caller", .level = 5}.text());
  Call call(listener, args);
  ASSERT_EQ(greeted_node(call.see_until("C:\\> ")), 1);
  EXPECT_EQ(drop_files(tree), (std::vector<std::string>{"DORINFO1.DEF", "DORINFO9.DEF"}));
  call.type("WHO");
  std::string who = call.see_until("active node(s)\r\n");
  EXPECT_NE(who.find("Node:   1 - THE TEST BOARD - Sam Q Sysop"), std::string::npos) << who;
  // The two are node 1's new file and node 9's; a stale node 3 would have made it three.
  EXPECT_NE(who.find("Found 2 active node(s)"), std::string::npos) << who;
  call.type("EXIT");
  EXPECT_EQ(call.wait_exit(), 1);
}

// Each kind of drop file that zolt-node writes starts the call, on the link that it names
// (DOOR32.SYS: the telnet connection), and goes when the call ends.
TEST_F(ZoltNode, WritesEachKindOfDropFile) {
  struct Kind {
    const char* option;
    std::string file;
  };
  for (const Kind& kind : {Kind{"dorinfo", "home/DORINFO1.DEF"}, Kind{"door32", "home/node1/DOOR32.SYS"},
                           Kind{"door.sys", "home/node1/DOOR.SYS"}}) {
    SCOPED_TRACE(kind.option);
    std::vector<std::string> args = board_with_nodes("1-2");
    args.insert(args.end(), {"--drop-file", kind.option});
    Call call(listener, args);
    EXPECT_EQ(greeted_node(call.see_until("C:\\> ")), 1);
    EXPECT_TRUE(fs::exists(tree.path(kind.file)));
    call.type("WHO");
    std::string who = call.see_until("active node(s)\r\n");
    // Only a DORINFOn.DEF lies in the home directory, where WHO looks.
    std::string listed = kind.file == "home/DORINFO1.DEF" ? "Found 1 active node(s)" : "Found 0 active node(s)";
    EXPECT_NE(who.find(listed), std::string::npos) << who;
    call.type("EXIT");
    EXPECT_EQ(call.wait_exit(), 1);
    EXPECT_FALSE(fs::exists(tree.path(kind.file)));
  }
}

// zolt-node asks the caller's client what its terminal is, unless the sysop has set one: an
// xterm is sent home after the greeting's clears.
TEST_F(ZoltNode, CallerTerminalAskedUnlessSet) {
  std::vector<std::string> args = board_with_nodes("1-2");
  for (bool set : {false, true}) {
    SCOPED_TRACE(set ? "ansi-bbs set" : "auto");
    std::vector<std::pair<std::string, std::string>> env;
    if (set) env.push_back({"ZOLT_CALLER_TERMINAL", "ansi-bbs"});
    Call call(listener, args, getuid(), {.name = "xterm"}, env);
    std::string greeting = call.see_until("C:\\> ");
    EXPECT_EQ(greeting.find("\x1b[2J\x1b[H") != std::string::npos, !set) << greeting;
    call.type("EXIT");
    EXPECT_EQ(call.wait_exit(), 1);
  }
}

TEST_F(ZoltNode, ACallerBeyondTheRangeIsToldAndTheNodeInUseIsLeftAlone) {
  std::vector<std::string> args = board_with_nodes("7");
  Call on(listener, args);
  ASSERT_EQ(greeted_node(on.see_until("C:\\> ")), 7);
  Call turned_away(listener, args);
  EXPECT_NE(turned_away.see_until("later.\r\n").find("All nodes are busy"), std::string::npos);
  EXPECT_EQ(turned_away.wait_exit(), 3);
  EXPECT_EQ(drop_files(tree), (std::vector<std::string>{"DORINFO7.DEF"}));
  on.type("EXIT");
  EXPECT_EQ(on.wait_exit(), 1);
  // Each connection leaves its one line in zolt-node's log (the journal under systemd).
  EXPECT_EQ(turned_away.standard_error(),
            "zolt-node: " + turned_away.caller_address() + " no free node: every node of 7-7 is in use\n");
  EXPECT_EQ(on.standard_error(), "zolt-node: " + on.caller_address() + " node 7 ended: exit 1\n");
}

TEST_F(ZoltNode, HangUpAndRefusedCallEachLeaveALine) {
  std::vector<std::string> args = board_with_nodes("1");
  Call call(listener, args);
  ASSERT_EQ(greeted_node(call.see_until("C:\\> ")), 1);
  call.hang_up();
  EXPECT_EQ(call.wait_exit(), 200);
  EXPECT_EQ(call.standard_error(), "zolt-node: " + call.caller_address() + " node 1 ended: exit 200\n");

  args.insert(args.end(), {"--speed", "0"});
  Call refused(listener, args);
  EXPECT_EQ(refused.wait_exit(), 2);
  EXPECT_EQ(refused.standard_error(), "zolt-node: " + refused.caller_address() + " not served: --speed: must be 1-4294967295\n");
}

// What zolt-node can't open or run is named with the system's reason.
TEST_F(ZoltNode, FilesItCantUseAreNamedWithTheReason) {
  board_with_nodes("1");
  std::string node = shell_quoted(ZOLT_NODE_BINARY);
  EXPECT_EQ(run(node + " --config " + shell_quoted(tree.path("none.conf")) + " </dev/null 2>&1; echo \"exit $?\""),
            "zolt-node: local not served: can't read the configuration file " + tree.path("none.conf") +
                ": No such file or directory\nexit 2\n");
  std::string config = shell_quoted(tree.path("node.conf"));
  EXPECT_EQ(run(node + " --config " + config + " --zolt " + shell_quoted(tree.path("no-zolt")) + " </dev/null 2>&1; echo \"exit $?\""),
            "zolt-node: can't run " + tree.path("no-zolt") + ": No such file or directory\n"
            "zolt-node: local node 1 ended: zolt did not start\nexit 127\n");
}

TEST_F(ZoltNode, PrintsItsVersionAndUsage) {
  EXPECT_EQ(run(shell_quoted(ZOLT_NODE_BINARY) + " --version 2>&1; echo \"exit $?\""), "zolt-node (ZOLT) 0.0\nexit 0\n");
  std::string usage = run(shell_quoted(ZOLT_NODE_BINARY) + " --config /nonexistent --help 2>&1; echo \"exit $?\"");
  EXPECT_EQ(usage.rfind("usage: zolt-node ", 0), 0u) << usage;
  EXPECT_NE(usage.find("\nexit 0\n"), std::string::npos) << usage;
}

// Values that would break the drop file or the call are refused before any node is taken, each
// with one line that says why.
TEST_F(ZoltNode, RefusesBadOptionsBeforeTakingANode) {
  const std::vector<std::string> board = board_with_nodes("1-4");
  const std::vector<std::vector<std::string>> cases = {
      {"--speed", "0"},                 // a local call: nothing would reach the caller
      {"--speed", "4294967296"},        // past the 32 bits that zolt keeps
      {"--nodes", "3-1"},
      {"--nodes", "1-255"},             // 255 addresses every node
      {"--caller", "Eve\r\nEvil"},      // would shift the drop file's lines
      {"--board", std::string("A\x1a") + "B"},
      {"--board", std::string(127, 'B')},  // zolt reads a line of at most 126 whole
      {"--location", std::string(127, 'L')},
      {"--caller", "Carl " + std::string(122, 'C')},
      {"--password", "Secret"},         // any local user could read it in the process list
      {"--password=Secret"},
      {"--link", "serial"},
      {"--colour", "yes"},
  };
  for (const auto& extra : cases) {
    std::vector<std::string> args = board;
    args.insert(args.end(), extra.begin(), extra.end());
    std::string command = shell_quoted(ZOLT_NODE_BINARY);
    for (const auto& arg : args) command += " " + shell_quoted(arg);
    std::string said = run(command + " </dev/null 2>&1; echo \"exit $?\"");
    EXPECT_EQ(said.substr(said.find('\n') + 1), "exit 2\n") << extra[0];
    EXPECT_EQ(said.rfind("zolt-node: ", 0), 0u) << said;
  }
  std::string said = run(shell_quoted(ZOLT_NODE_BINARY) + " --password Secret --config " + shell_quoted(tree.path("node.conf")) +
                         " </dev/null 2>&1");
  EXPECT_NE(said.find("use --password-file FILE or password in the configuration file"), std::string::npos) << said;
  EXPECT_EQ(std::system((shell_quoted(ZOLT_NODE_BINARY) + " --home " + shell_quoted(tree.path("home")) +
                         " --password-file " + shell_quoted(tree.path("home/password")) + " </dev/null >/dev/null 2>&1").c_str()),
            2 << 8) << "no start directory";
  for (const auto& entry : fs::directory_iterator(tree.path("home")))
    EXPECT_EQ(entry.path().filename(), "password");
}

// The longest values that zolt reads whole reach it whole, and the lines after them stay put.
TEST_F(ZoltNode, LongestValuesReachTheDropFileWhole) {
  std::vector<std::string> args = board_with_nodes("1");
  const std::string name(126, 'B');
  args.insert(args.end(), {"--board", name, "--location", std::string(126, 'L'), "--speed", "115200"});
  Call call(listener, args);
  std::string greeting = call.see_until("C:\\> ");
  EXPECT_NE(greeting.find("at 115200 baud"), std::string::npos) << greeting;
  EXPECT_EQ(tree.read("home/DORINFO1.DEF").substr(0, 128), name + "\r\n");
  call.type("EXIT");
  EXPECT_EQ(call.wait_exit(), 1);
}

// Another local user reads every process's arguments and environment over and over while calls
// come and go: the sysop password must never be among them.
class PasswordWatcher {
 public:
  explicit PasswordWatcher(const std::string& password) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      close(ends[0]);
      if (setgid(nobody) != 0 || setuid(nobody) != 0) _exit(125);
      watch(password, ends[1]);
    }
    close(ends[1]);
    from_ = ends[0];
    char ready[6];
    if (read(from_, ready, sizeof ready) != sizeof ready) throw std::runtime_error("the watcher did not start");
  }
  ~PasswordWatcher() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    close(from_);
  }
  // What the watcher saw: empty when it never saw the password.
  std::string seen() {
    std::string text;
    pollfd p{from_, POLLIN, 0};
    char buffer[512];
    ssize_t n;
    while (poll(&p, 1, 0) > 0 && (n = read(from_, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    return text;
  }

 private:
  // Plain system calls and no allocation in the loop: the password showed for a millisecond or
  // two, and a sweep must be far quicker than that to see it. Processes older than the watcher
  // are not calls; only the new ones are read.
  [[noreturn]] static void watch(const std::string& password, int to) {
    std::vector<bool> old(4 << 20);
    bool first = true, told = false;
    static char text[65536];
    for (;;) {
      DIR* proc = opendir("/proc");
      if (proc == nullptr) _exit(1);
      while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        unsigned long pid = std::strtoul(entry->d_name, &end, 10);
        if (*end != '\0' || pid == 0 || pid >= old.size()) continue;
        if (first) old[pid] = true;
        if (old[pid]) continue;
        for (const char* part : {"cmdline", "environ"}) {
          char path[64];
          std::snprintf(path, sizeof path, "/proc/%lu/%s", pid, part);
          int fd = open(path, O_RDONLY | O_CLOEXEC);
          if (fd < 0) continue;
          ssize_t n = read(fd, text, sizeof text);
          close(fd);
          if (told || n <= 0 || memmem(text, static_cast<size_t>(n), password.data(), password.size()) == nullptr)
            continue;
          for (ssize_t i = 0; i < n; ++i) text[i] = text[i] == '\0' ? ' ' : text[i];
          told = dprintf(to, "%s: %.*s\n", path, static_cast<int>(n), text) > 0;
        }
      }
      closedir(proc);
      if (first && write(to, "ready\n", 6) != 6) _exit(1);
      first = false;
    }
  }

  pid_t pid_ = -1;
  int from_ = -1;
};

TEST_F(ZoltNode, PasswordIsNeverInAnotherUsersSightDuringCalls) {
  if (getuid() != 0) GTEST_SKIP() << "watching as another user needs root";
  const std::string password = "Wq7-Zr3-Pk9";
  std::vector<std::string> args = board_with_nodes("1-4");
  tree.write("home/password", password + "\n");
  PasswordWatcher watcher(password);
  for (int round = 0; round < 100; ++round) {
    Call call(listener, args);
    ASSERT_NE(call.see_until("C:\\> ").find("C:\\> "), std::string::npos) << round;
    if (round == 0) {
      call.type("SYSOP " + password);
      ASSERT_NE(call.see_until("granted\r\n").find("SysOp status granted"), std::string::npos);
    }
    call.type("EXIT");
    ASSERT_EQ(call.wait_exit(), 1);
  }
  EXPECT_EQ(watcher.seen(), "");
}

// Three callers at once, again and again, on three nodes, with drop files left behind on each
// and the home directory full of names: each caller gets a node of its own, although the first
// to come clears the others' nodes while the rest look for one.
TEST_F(ZoltNode, CallersAtOnceAllGetANode) {
  std::vector<std::string> args = board_with_nodes("1-3");
  for (int i = 0; i < 2000; ++i) tree.write("home/NOTE" + std::to_string(i) + ".TXT", "");
  for (int round = 0; round < 20; ++round) {
    for (int node = 1; node <= 3; ++node) tree.write("home/DORINFO" + std::to_string(node) + ".DEF", DropFile{}.text());
    std::vector<std::unique_ptr<Call>> calls;
    for (int i = 0; i < 3; ++i) calls.push_back(std::make_unique<Call>(listener, args));
    std::vector<int> nodes;
    for (auto& call : calls) nodes.push_back(greeted_node(call->see_until("C:\\> ")));
    std::sort(nodes.begin(), nodes.end());
    ASSERT_EQ(nodes, (std::vector<int>{1, 2, 3})) << "round " << round;
    for (auto& call : calls) call->type("EXIT");
    for (auto& call : calls) ASSERT_EQ(call->wait_exit(), 1);
  }
}

// Each way another process may hold a lock file: flock as zolt-nodes of this machine (or behind
// a view that merges record locks) see it, record locks as NFS's lock manager carries them
// between machines. Each is true when the lock could be had.
const std::vector<std::pair<std::string, std::function<bool(int)>>>& lock_kinds() {
  static const std::vector<std::pair<std::string, std::function<bool(int)>>> kinds = {
      {"flock", [](int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0; }},
      {"OFD record lock",
       [](int fd) {
         struct flock lock {};
         lock.l_type = F_WRLCK;
         return fcntl(fd, F_OFD_SETLK, &lock) == 0;
       }},
      {"POSIX record lock",
       [](int fd) {
         struct flock lock {};
         lock.l_type = F_WRLCK;
         return fcntl(fd, F_SETLK, &lock) == 0;
       }},
  };
  return kinds;
}

// A node held by any kind of lock (another machine's zolt-node, whichever lock reaches us) is
// passed over.
TEST_F(ZoltNode, ANodeLockedAnyWayIsPassedOver) {
  std::vector<std::string> args = board_with_nodes("1-2");
  for (const auto& [kind, lock] : lock_kinds()) {
    int held = open(tree.path("home/.zolt-node-1.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_TRUE(lock(held)) << kind;
    Call call(listener, args);
    EXPECT_EQ(greeted_node(call.see_until("C:\\> ")), 2) << kind;
    call.type("EXIT");
    EXPECT_EQ(call.wait_exit(), 1) << kind;
    close(held);
  }
}

// The node's lock holds against every kind of locker, and stays with the zolt that inherited it
// when zolt-node itself is gone; it is free once that zolt ends.
TEST_F(ZoltNode, TheNodeLockHoldsEveryWayAndOutlivesZoltNode) {
  std::vector<std::string> args = board_with_nodes("1-2");
  auto free_to_every_kind = [&] {
    std::vector<std::string> taken;
    for (const auto& [kind, lock] : lock_kinds()) {
      int fd = open(tree.path("home/.zolt-node-1.lock").c_str(), O_RDWR | O_CLOEXEC);
      if (fd >= 0 && lock(fd)) taken.push_back(kind);
      close(fd);
    }
    return taken;
  };
  Call call(listener, args);
  ASSERT_EQ(greeted_node(call.see_until("C:\\> ")), 1);
  pid_t zolt = child_of(call.pid());
  ASSERT_GT(zolt, 0);
  int zolt_ended = static_cast<int>(syscall(SYS_pidfd_open, zolt, 0));
  ASSERT_GE(zolt_ended, 0);
  EXPECT_EQ(free_to_every_kind(), std::vector<std::string>{});
  kill(call.pid(), SIGKILL);
  EXPECT_EQ(call.wait_exit(), 128 + SIGKILL);
  EXPECT_EQ(free_to_every_kind(), std::vector<std::string>{});
  {
    Call next(listener, args);
    EXPECT_EQ(greeted_node(next.see_until("C:\\> ")), 2);
    next.type("EXIT");
    EXPECT_EQ(next.wait_exit(), 1);
  }
  call.hang_up();
  pollfd ended{zolt_ended, POLLIN, 0};
  ASSERT_EQ(poll(&ended, 1, 10000), 1);
  close(zolt_ended);
  EXPECT_EQ(free_to_every_kind().size(), lock_kinds().size());
}

// Two machines handing out one range of nodes from one home directory, the second reaching it
// through a view that, like NFS, is another kernel's: twenty callers at once, ten on each, for
// eight nodes. Each node is run once, and the rest are told that every node is busy.
TEST_F(ZoltNode, CallersOnTwoMachinesNeverShareANode) {
  NEED_OTHER_MACHINE();
  std::vector<std::string> here = board_with_nodes("1-8");
  OtherMachine other(tree.path("home"), tree.path("view"));
  std::string config = tree.read("node.conf");
  std::string home_line = "home = " + tree.path("home") + "\n";
  config.replace(config.find(home_line), home_line.size(), "home = " + other.view() + "\n");
  tree.write("other.conf", config);
  std::vector<std::string> there = {"--config", tree.path("other.conf")};

  std::vector<std::unique_ptr<Call>> calls;
  for (int i = 0; i < 10; ++i) {
    calls.push_back(std::make_unique<Call>(listener, here));
    calls.push_back(std::make_unique<Call>(listener, there));
  }
  std::vector<int> nodes;
  int told_busy = 0;
  for (auto& call : calls) {
    std::string seen = call->see_until("C:\\> ", 20000);
    if (seen.find("All nodes are busy. Please call again later.") != std::string::npos) ++told_busy;
    else nodes.push_back(greeted_node(seen));
  }
  std::sort(nodes.begin(), nodes.end());
  EXPECT_EQ(nodes, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(told_busy, 12);
  EXPECT_EQ(drop_files(tree).size(), 8u);
  for (auto& call : calls) call->type("EXIT");
  for (auto& call : calls) {
    int code = call->wait_exit(20000);
    EXPECT_TRUE(code == 1 || code == 3) << code;
  }
}

// A name planted where node 1's lock file goes, by anyone who may write the home directory:
// that node is passed over and the call gets node 2; a symlink's target is never made.
TEST_F(ZoltNode, PlantedLockNamePassesTheNodeOver) {
  std::vector<std::string> args = board_with_nodes("1-2");
  const std::string lock = tree.path("home/.zolt-node-1.lock");
  const std::vector<std::pair<std::string, std::function<void()>>> plants = {
      {"symlink", [&] { tree.symlink(tree.path("made-by-the-lock"), "home/.zolt-node-1.lock"); }},
      {"directory", [&] { tree.make_dir("home/.zolt-node-1.lock"); }},
      {"fifo", [&] { ASSERT_EQ(mkfifo(lock.c_str(), 0644), 0); }},
  };
  for (const auto& [kind, plant] : plants) {
    plant();
    Call call(listener, args);
    EXPECT_EQ(greeted_node(call.see_until("C:\\> ")), 2) << kind;
    call.type("EXIT");
    EXPECT_EQ(call.wait_exit(), 1) << kind;
    EXPECT_FALSE(fs::exists(tree.path("made-by-the-lock"))) << kind;
    fs::remove(lock);
  }
}

}  // namespace
