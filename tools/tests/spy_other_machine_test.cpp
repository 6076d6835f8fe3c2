// Spies on a board whose home directory several machines share. The "other machine" is a FUSE
// view of the home directory (see other_machine.h): a node there finds its home remote, offers
// its socket in a place of that machine's own and tells the home which machine it runs on; a
// spy on this side, which can't reach that socket, is pointed to the machine instead.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "other_machine.h"
#include "platform/posix/spy_path.h"
#include "spy_connect.h"
#include "spy_support.h"

namespace {

// The sockets anywhere below dir.
std::set<std::string> sockets_in(const std::string& dir) {
  std::set<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    if (entry.is_socket()) found.insert(entry.path());
  return found;
}

// Where a node of that home (as its machine sees it) puts its socket when the home is remote.
std::string runtime_place(const std::string& home, uint8_t node) {
  SpyPath places[3];
  int count = spy_paths(home.c_str(), true, node, places);
  return count > 0 ? places[count - 1].path : "";
}

std::string spy_from(const std::string& home, int node) {
  return run(shell_quoted(ZOLT_SPY_BINARY) + " --home " + shell_quoted(home) + " " + std::to_string(node) +
             " 2>&1 </dev/null; echo rc=$?");
}

TEST(SpyOnAnotherMachine, ReachesItsNodeThereAndIsPointedToItHere) {
  NEED_OTHER_MACHINE();
  Bbs bbs;
  std::string home = bbs.tree.path("home");
  OtherMachine other(home, bbs.tree.path("view"));
  ZoltOptions call = bbs.call();
  call.cwd = other.view();
  call.env.push_back({"ZOLT_MACHINE_NAME", "host-b"});
  ZoltProcess zolt(call);
  zolt.take_until("C:\\> ");

  std::string socket = runtime_place(other.view(), 1);
  ASSERT_EQ(socket.rfind("/tmp/zolt-", 0), 0u) << socket;
  EXPECT_TRUE(path_exists(socket)) << socket;
  EXPECT_EQ(sockets_in(home), std::set<std::string>());
  EXPECT_EQ(bbs.tree.read("home/.zolt-machine.1"), "host-b\n" + other.view() + "\nCarl Caller\n");

  // On its own machine the spy finds it from the home directory as that machine sees it.
  {
    SpyWindow spy(bbs.tree, other.view(), 1);
    EXPECT_NE(spy.wait_for("C:\\>").find(" ZOLT v0.0 - Carl Caller"), std::string::npos) << spy.error_output();
    spy.keys("C-]");
    EXPECT_EQ(spy.exit_code(), 0);
  }
  // Here it is told where it runs, and how to watch it from here.
  EXPECT_EQ(spy_from(home, 1), "zolt-spy: node 1 runs on host-b: ssh -t host-b zolt-spy --home " + other.view() +
                                   " 1\nrc=1\n");

  zolt.send("EXIT\r");
  EXPECT_EQ(zolt.wait_exit(), 1);
  EXPECT_FALSE(path_exists(socket));
  EXPECT_FALSE(path_exists(home + "/.zolt-machine.1"));
  EXPECT_EQ(sockets_in(home), std::set<std::string>());
  EXPECT_NE(spy_from(home, 1).find("node 1 offers no screen"), std::string::npos);
}

// A node killed outright leaves its record, which its lock no longer holds: nobody is pointed to
// a machine where the node has gone, and the next call on the node writes its own.
TEST(SpyOnAnotherMachine, RecordLeftByAKilledNodePointsNowhere) {
  Bbs bbs({.env = {{"ZOLT_HOME_REMOTE", "on"}, {"ZOLT_MACHINE_NAME", "host-b"}}});
  std::string home = bbs.tree.path("home");
  std::string socket = runtime_place(home, 1);
  {
    ZoltProcess zolt(bbs.call());
    zolt.take_until("C:\\> ");
    kill(zolt.pid(), SIGKILL);
    zolt.wait_exit();
  }
  ASSERT_TRUE(path_exists(home + "/.zolt-machine.1")) << "left behind";
  std::string said = spy_from(home, 1);
  EXPECT_EQ(said.find("runs on"), std::string::npos) << said;
  EXPECT_NE(said.find("rc=1"), std::string::npos) << said;
  EXPECT_TRUE(nodes_elsewhere(home).empty());

  ZoltOptions again = bbs.call();
  for (auto& [name, value] : again.env)
    if (name == "ZOLT_MACHINE_NAME") value = "host-c";
  ZoltProcess zolt(again);
  zolt.take_until("C:\\> ");
  auto elsewhere = nodes_elsewhere(home);
  ASSERT_EQ(elsewhere.count(1), 1u);
  EXPECT_EQ(elsewhere[1].machine, "host-c");
  zolt.send("EXIT\r");
  EXPECT_EQ(zolt.wait_exit(), 1);
  EXPECT_FALSE(path_exists(home + "/.zolt-machine.1"));
  EXPECT_FALSE(path_exists(socket));
}

// The command that the spy and the wall print runs zolt-spy with the home directory as one word
// once the local shell and then the remote one (ssh joins its words into one line) have read it.
TEST(SpyOnAnotherMachine, CommandKeepsTheHomeOneWordThroughBothShells) {
  for (const std::string& path : {std::string("/srv/bbs/home"), std::string("/srv/my bbs"), std::string("/srv/it's $HOME")}) {
    std::string command = spy_command_for({"host-b", path, "Carl"}, 7);
    ASSERT_EQ(command.rfind("ssh -t host-b ", 0), 0u) << command;
    // The words after the host as the local shell reads them, joined as ssh joins them, and
    // read again as the remote shell would.
    std::string words = command.substr(std::string("ssh -t host-b ").size());
    EXPECT_EQ(run("set -- " + words + "; eval \"printf '%s|' $*\" 2>&1"), "zolt-spy|--home|" + path + "|7|") << command;
  }
}

}  // namespace
