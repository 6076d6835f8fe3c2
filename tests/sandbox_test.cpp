// External programs run confined: a door of one node's caller can't reach another node's spy
// socket, signal or trace a node, or read and write outside its places; ZOLT_SANDBOX=off lifts
// that, as a kernel without Landlock does. Programs that keep to their places work as before.
#include <gtest/gtest.h>
#include <linux/landlock.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bbs.h"
#include "other_machine.h"
#include "platform/posix/spy_path.h"

namespace {

int landlock_abi() {
  long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return abi < 0 ? 0 : static_cast<int>(abi);
}

// The NoNewPrivs line of a process's status: set for the node and its programs once confined.
std::string no_new_privileges(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("NoNewPrivs:", 0) == 0) return line.substr(line.find_last_of(" \t") + 1);
  return "";
}

struct ProbeCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> env;  // "OUTSIDE" stands for the outside tree
  std::string tried;                                     // what the probe reports
  std::string node_confined;                             // node 1's NoNewPrivs
};

void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class SandboxedDoor : public ::testing::TestWithParam<ProbeCase> {};

// Node 2 has a call at its prompt; node 1's caller runs a door that tries node 2's spy socket and
// process, a file of a tree that is neither a drive, the home directory nor the temporary one,
// and a socket of its own in the place of node 3's.
TEST_P(SandboxedDoor, ReachesAnotherNodeOnlyUnconfined) {
  if (landlock_abi() < 9) GTEST_SKIP() << "needs a kernel with Landlock ABI 9 (pathname socket rules)";
  const ProbeCase& c = GetParam();
  TempTree outside;
  outside.write("secret.txt", "secret");
  Bbs bbs({.dirs = {"tmp"}, .env = {{"TMPDIR", ""}}});
  bbs.add_node(2);
  std::filesystem::copy_file(SANDBOX_PROBE, bbs.tree.path("probe"));
  auto with_env = [&](ZoltOptions options) {
    for (auto& [name, value] : options.env)
      if (name == "TMPDIR") value = bbs.tree.path("tmp");
    return options;
  };
  ZoltProcess node2(with_env(bbs.call(2)));
  node2.read_until("C:\\> ");

  bbs.tree.write("probe.sh", "exec " + shell_quoted(bbs.tree.path("probe")) + " " +
                                 shell_quoted(bbs.tree.path("home/.zolt-spy.2")) + " " + std::to_string(node2.pid()) +
                                 " " + shell_quoted(outside.path("secret.txt")) + " " +
                                 shell_quoted(outside.path("written.txt")) + " " +
                                 shell_quoted(bbs.tree.path("home/.zolt-spy.3")) + " >../home/probe.txt\n");
  bbs.tree.write("home/batch.bbs", "PROBE Probe%sh ../probe.sh\r\n");
  ZoltOptions options = with_env(bbs.call(1));
  for (auto [name, value] : c.env) {
    for (size_t at; (at = value.find("OUTSIDE")) != std::string::npos;) value.replace(at, 7, outside.root());
    options.env.push_back({name, value});
  }
  ZoltProcess node1(options);
  node1.read_until("C:\\> ");
  EXPECT_EQ(no_new_privileges(node1.pid()), c.node_confined);
  node1.send("PROBE\r");
  node1.read_until("C:\\> ");
  EXPECT_EQ(bbs.tree.read("home/probe.txt"), c.tried);
  EXPECT_TRUE(node2.running()) << "node 2 lives on";
  node1.send("EXIT\r");
  EXPECT_EQ(node1.wait_exit(), 1) << node1.standard_error();
  EXPECT_EQ(node1.standard_error(), "");
  node2.send("EXIT\r");
  EXPECT_EQ(node2.wait_exit(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SandboxedDoor,
    ::testing::Values(
        ProbeCase{"Default", {}, "connect EACCES\nkill EPERM\nptrace EPERM\nread EACCES\nwrite EACCES\nbind EACCES\n", "1"},
        ProbeCase{"FilesWidened",
                  {{"ZOLT_PROGRAM_FILES", "read=OUTSIDE/secret.txt,write=/nonexistent:OUTSIDE"}},
                  "connect EACCES\nkill EPERM\nptrace EPERM\nread ok\nwrite ok\nbind EACCES\n",
                  "1"},
        ProbeCase{"Off", {{"ZOLT_SANDBOX", "off"}}, "connect ok\nkill ok\nptrace ok\nread ok\nwrite ok\nbind ok\n", "0"}),
    [](const auto& row) { return std::string(row.param.name); });

// With a home directory that other machines share, the spy sockets live in this machine's own
// runtime place, which programs may write (it is under /tmp): a door there still reaches neither
// another node's socket nor its own node's, and can't plant one in the place of a third's.
TEST(SandboxedDoorOnRemoteHome, ReachesNoSpySocket) {
  if (landlock_abi() < 9) GTEST_SKIP() << "needs a kernel with Landlock ABI 9 (pathname socket rules)";
  NEED_OTHER_MACHINE();
  TempTree outside;
  Bbs bbs;
  bbs.add_node(2);
  OtherMachine other(bbs.tree.path("home"), bbs.tree.path("view"));
  std::filesystem::copy_file(SANDBOX_PROBE, bbs.tree.path("probe"));
  auto socket_of = [&](uint8_t node) {
    SpyPath places[3];
    int count = spy_paths(other.view().c_str(), true, node, places);
    return std::string(count > 0 ? places[count - 1].path : "");
  };
  auto on_view = [&](ZoltOptions options) {
    options.cwd = other.view();
    return options;
  };
  ZoltProcess node2(on_view(bbs.call(2)));
  node2.read_until("C:\\> ");
  ASSERT_EQ(socket_of(2).rfind("/tmp/", 0), 0u);
  std::string probe_rest = " " + std::to_string(node2.pid()) + " " + shell_quoted(outside.path("secret.txt")) + " " +
                           shell_quoted(outside.path("written.txt")) + " " + shell_quoted(socket_of(3));
  bbs.tree.write("probe.sh", "for socket in " + shell_quoted(socket_of(2)) + " " + shell_quoted(socket_of(1)) +
                                 "; do " + shell_quoted(bbs.tree.path("probe")) + " \"$socket\"" + probe_rest +
                                 " | head -1; done >../home/probe.txt\n");
  bbs.tree.write("home/batch.bbs", "PROBE Probe%sh ../probe.sh\r\n");
  ZoltProcess node1(on_view(bbs.call(1)));
  node1.read_until("C:\\> ");
  ASSERT_TRUE(std::filesystem::is_socket(socket_of(1)));
  node1.send("PROBE\r");
  node1.read_until("C:\\> ");
  EXPECT_EQ(bbs.tree.read("home/probe.txt"), "connect EACCES\nconnect EACCES\n");
  EXPECT_FALSE(std::filesystem::exists(socket_of(3)));
  std::filesystem::remove(socket_of(3));
  node1.send("EXIT\r");
  EXPECT_EQ(node1.wait_exit(), 1) << node1.standard_error();
  node2.send("EXIT\r");
  EXPECT_EQ(node2.wait_exit(), 1);
}

// Confined all the same: a shell read on the caller's line, and the sysop's COMMAND, which may
// write on the drives as sysop mode does, outside its directory and the home directory.
TEST(Sandboxed, DoorsAndTheSysopsCommandStillWork) {
  if (landlock_abi() < 1) GTEST_SKIP() << "needs a kernel with Landlock";
  Bbs bbs({.dirs = {"tmp"},
           .files = {{"home/batch.bbs",
                      "READER Read%read -r x; echo \"$x $(grep NoNewPrivs /proc/self/status)\" >../home/read.txt\r\n"}},
           .env = {{"TMPDIR", ""}}});
  ZoltOptions options = bbs.call();
  for (auto& [name, value] : options.env)
    if (name == "TMPDIR") value = bbs.tree.path("tmp");
  ZoltProcess zolt(options);
  zolt.take_until("C:\\> ");
  zolt.send("READER\r");
  zolt.take_until("Running: ");
  zolt.send("typed\r");
  zolt.take_until("C:\\> ");
  EXPECT_EQ(bbs.tree.read("home/read.txt"), "typed NoNewPrivs:\t1\n");
  zolt.send("SYSOP secret\r");
  zolt.take_until("granted");
  zolt.take_until("> ");
  zolt.send("COMMAND grep NoNewPrivs /proc/self/status >../command.txt\r");
  zolt.take_until("> ");
  EXPECT_EQ(bbs.tree.read("command.txt"), "NoNewPrivs:\t1\n");
  zolt.send("EXIT\r");
  EXPECT_EQ(zolt.wait_exit(), 1) << zolt.standard_error();
}

// On a kernel without Landlock the call goes on as before, with programs unconfined, and the
// sysop is told in one line: on standard error, or in zt.log when that is the caller's line.
TEST(Unconfined, KernelWithoutLandlockIsToldAndRunsAsBefore) {
  const std::string told = "the kernel has no Landlock: external programs run unconfined";
  for (bool error_on_link : {false, true}) {
    SCOPED_TRACE(error_on_link ? "standard error on the link" : "standard error apart");
    Bbs bbs({.files = {{"home/batch.bbs", "PRIVS Privs%grep NoNewPrivs /proc/self/status >../home/privs.txt\r\n"}}});
    ZoltOptions options = bbs.call();
    options.error_on_link = error_on_link;
    for (const auto& entry : preload_env(NO_LANDLOCK)) options.env.push_back(entry);
    ZoltProcess zolt(options);
    std::string seen = zolt.take_until("C:\\> ");
    zolt.send("PRIVS\r");
    seen += zolt.take_until("C:\\> ");
    zolt.send("EXIT\r");
    seen += zolt.read_until("\x01never\x01", 2000);
    EXPECT_EQ(zolt.wait_exit(), 1);
    EXPECT_EQ(bbs.tree.read("home/privs.txt"), "NoNewPrivs:\t0\n");
    EXPECT_EQ(seen.find("Landlock"), std::string::npos) << seen;
    bool logged = bbs.tree.read("home/zt.log").find("| " + told + "\r\n") != std::string::npos;
    EXPECT_EQ(logged, error_on_link);
    EXPECT_EQ(zolt.standard_error(), error_on_link ? "" : "zolt: " + told + "\n");
  }
}

}  // namespace
