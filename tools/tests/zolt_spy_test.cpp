// zolt-spy in a real terminal: a headless node (a remote call, no console) watched from tmux.
#include <gtest/gtest.h>

#include <string>

#include "process_usage.h"
#include "spy_support.h"

namespace {

const BbsOptions board = {.files = {{"files/files.bbs", "README.TXT Read me first\r\nGAME.ZIP A game\r\n"},
                                    {"files/README.TXT", "Hello from the file area\r\n"},
                                    {"files/GAME.ZIP", "zip"}}};

// The spy shows what the node's screen dump shows: every row's text, the cursor and the colours
// of the status line, which the console paints black on grey.
TEST(SpyInTmux, ShowsTheScreenThatTheDumpShows) {
  HeadlessNode node(board);
  node.prompt();
  node.zolt.send("DIR\r");
  node.prompt();
  Screen dump = node.dump();
  ASSERT_EQ(dump.size(), 52u);
  SpyWindow spy(node.bbs.tree, node.home(), 1);
  std::vector<std::string> wanted;
  for (int row = 0; row < 25; ++row) wanted.push_back(trimmed(dump[row]));
  std::vector<std::string> shown;
  wait_for([&] {
    shown = spy.rows();
    return shown == wanted;
  });
  ASSERT_EQ(shown.size(), 25u) << spy.capture();
  for (int row = 0; row < 25; ++row) EXPECT_EQ(shown[row], wanted[row]) << "row " << row;
  EXPECT_EQ(dump[13].rfind("GAME.ZIP            3", 0), 0u) << "the listing is on the screen";
  EXPECT_EQ(dump[0].rfind(" ZOLT v0.0 - Carl Caller(Sam Sysop) Node: 1 Baud: 2400", 0), 0u);
  EXPECT_EQ(dump[26].substr(0, 2), "70");
  EXPECT_EQ("cursor " + spy.format("#{cursor_y} #{cursor_x}"), dump[51] + "\n");
  std::string status = spy.capture(true).substr(0, spy.capture(true).find('\n'));
  EXPECT_NE(status.find("30"), std::string::npos) << ::testing::PrintToString(status);
  EXPECT_NE(status.find("47"), std::string::npos) << ::testing::PrintToString(status);
}

// What is typed at either of two spies reaches the shell as the local keyboard's keys do: the
// caller sees it echoed and its command's output, and both spies see the same screen.
TEST(SpyInTmux, KeysTypedAtSpiesReachTheShell) {
  HeadlessNode node(board);
  node.prompt();
  SpyWindow first(node.bbs.tree, node.home(), 1, "first");
  SpyWindow second(node.bbs.tree, node.home(), 1, "second");
  first.wait_for("C:\\>");
  second.wait_for("C:\\>");
  first.type("DI");
  second.type("R");
  first.keys("Enter");
  std::string seen = node.prompt();
  EXPECT_NE(seen.find("DIR"), std::string::npos) << seen;
  EXPECT_NE(seen.find("Read me first"), std::string::npos) << seen;
  EXPECT_NE(first.wait_for("A game").find("A game"), std::string::npos);
  EXPECT_NE(second.wait_for("A game").find("A game"), std::string::npos);
}

// A node at its prompt with a spy attached.
class SpyAttached : public ::testing::Test {
 protected:
  SpyAttached() { spy.wait_for("C:\\>"); }
  // The spy's terminal is put back and the node goes on.
  void expect_left_cleanly() {
    EXPECT_EQ(spy.modes("after"), spy.modes("before")) << "the spy's terminal is put back";
    EXPECT_EQ(spy.format("#{cursor_flag}"), "1\n") << "its cursor is visible again";
  }

  HeadlessNode node{board};
  // The spy starts once the node is at its prompt, and so offers its socket.
  bool node_at_prompt = !node.prompt().empty();
  SpyWindow spy{node.bbs.tree, node.home(), 1};
};

struct Leaving {
  const char* name;
  const char* key;  // typed at the spy, or
  int signal;       // sent to it
  int exit_code;
};

class SpyLeaves : public SpyAttached, public ::testing::WithParamInterface<Leaving> {};

TEST_P(SpyLeaves, AndTheNodeGoesOn) {
  const Leaving& way = GetParam();
  if (way.key != nullptr) spy.keys(way.key);
  else kill(spy.pid(), way.signal);
  EXPECT_EQ(spy.exit_code(), way.exit_code);
  expect_left_cleanly();
  if (way.key != nullptr) {
    EXPECT_NE(spy.error_output().find("detached; node 1 goes on"), std::string::npos) << spy.error_output();
  }
  EXPECT_TRUE(node.zolt.running());
  node.zolt.send("DIR\r");
  EXPECT_NE(node.prompt().find("A game"), std::string::npos) << "the call goes on";
  // The node has seen the spy go, and lets another in.
  SpyWindow again(node.bbs.tree, node.home(), 1, "again");
  EXPECT_NE(again.wait_for("A game").find("A game"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Ways, SpyLeaves,
                         ::testing::Values(Leaving{"DetachKey", "C-]", 0, 0}, Leaving{"Terminated", nullptr, SIGTERM, 143},
                                           Leaving{"TerminalHungUp", nullptr, SIGHUP, 129}),
                         [](const auto& row) { return std::string(row.param.name); });

// Ctrl-\ asks first; N leaves the call on, y ends it as a hang-up does.
TEST_F(SpyAttached, HangUpKeyEndsTheCallWith200) {
  spy.keys("C-\\\\");
  EXPECT_NE(spy.wait_for("(y/N)").find("hang up the caller on node 1? (y/N)"), std::string::npos);
  spy.type("n");
  EXPECT_NE(spy.wait_for(" ZOLT v0.0").find(" ZOLT v0.0 - Carl Caller"), std::string::npos);
  EXPECT_TRUE(node.zolt.running());
  spy.keys("C-\\\\");
  spy.wait_for("(y/N)");
  spy.type("y");
  EXPECT_EQ(node.zolt.wait_exit(), 200);
  EXPECT_EQ(spy.exit_code(), 0);
  expect_left_cleanly();
  EXPECT_NE(spy.error_output().find("node 1 has hung up on its caller"), std::string::npos) << spy.error_output();
  EXPECT_FALSE(path_exists(node.socket_path()));
}

// Neither an idle node nor the idle spy watching it wakes for nothing.
TEST_F(SpyAttached, IdleNodeAndSpyDoNotWake) {
  pause_ms(300);
  Usage node_before = usage_of(node.zolt.pid()), spy_before = usage_of(spy.pid());
  pause_ms(2500);
  Usage node_after = usage_of(node.zolt.pid()), spy_after = usage_of(spy.pid());
  EXPECT_LE(node_after.wakes - node_before.wakes, 0) << "the node's wake-ups";
  EXPECT_LE(spy_after.wakes - spy_before.wakes, 0) << "the spy's wake-ups";
  EXPECT_TRUE(node.zolt.running());
}

}  // namespace
