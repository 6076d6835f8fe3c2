// The sysop's keyboard in a real terminal (tmux) during a remote call on a serial line played
// by a pseudo-terminal: the sysop's keys reach the line editor like the caller's, and what they
// echo reaches the caller.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "harness.h"

namespace {

class SysopKeyboard : public ::testing::Test {
 protected:
  void SetUp() override {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string line = ptsname(master);
    tree.make_dir("files");
    tree.write("home/dorinfo1.def", drop_file_text("Sam", "Sysop", "COM2", "2400", 0, "Carl", "Caller", 50));
    socket = "zolt-keys-" + std::to_string(getpid());
    std::string script = "cd " + tree.path("home") + " && exec env -i PATH=/usr/bin:/bin TERM=$TERM ZOLT_LINK=serial:" +
                         line + " " + ZOLT_BINARY + " 1 secret " + shell_quoted(tree.path("files"));
    tmux("new-session -d -x 80 -y 25 " + shell_quoted("sh -c " + shell_quoted(script)));
  }
  void TearDown() override {
    tmux("kill-server");
    if (master >= 0) close(master);
  }
  std::string tmux(const std::string& args) { return run("tmux -L " + socket + " -f /dev/null " + args + " 2>&1"); }
  void keys(const std::string& names) { tmux("send-keys " + names); }

  // What the caller's end of the line receives, until needle arrives or 5 s pass.
  std::string caller_reads_until(const std::string& needle) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got.find(needle) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buffer[4096];
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) got.append(buffer, static_cast<size_t>(n));
    }
    size_t at = got.find(needle);
    if (at == std::string::npos) return got;
    std::string taken = got.substr(0, at + needle.size());
    got.erase(0, at + needle.size());
    return taken;
  }

  TempTree tree;
  std::string socket;
  int master = -1;
  std::string got;
};

TEST_F(SysopKeyboard, KeysReachTheLineEditorAndTheCaller) {
  std::string greeting = caller_reads_until("C:\\> ");
  ASSERT_NE(greeting.find("accepted commands"), std::string::npos) << greeting;
  const std::string erase = "\b \b";
  // A cursor key is the byte 0 (stored, no echo); the Backspace key erases it, then the A.
  keys("A B Left BSpace BSpace Enter");
  EXPECT_EQ(caller_reads_until("C:\\> "), "AB" + erase + erase + "\r\n\r\nC:\\> ");
  // A lone Escape erases the line; a function key is a 0 like a cursor key.
  keys("X Y Escape");
  EXPECT_EQ(caller_reads_until(erase + erase), "XY" + erase + erase);
  keys("F1 Z Enter");
  EXPECT_EQ(caller_reads_until("C:\\> "), "Z\r\n\r\nC:\\> ");
  // The caller's own bytes still arrive beside the sysop's.
  ASSERT_EQ(write(master, "Q", 1), 1);
  EXPECT_EQ(caller_reads_until("Q"), "Q");
}

// A local call: an external program gets the console's terminal, in its usual modes and as the
// terminal's foreground group, and the sysop's keys go back to the line editor afterwards.
TEST(LocalCallProgram, GetsTheTerminalAndGivesItBack) {
  TempTree tree;
  tree.make_dir("files");
  tree.write("home/dorinfo1.def", drop_file_text("Sam", "Sysop", "COM1", "0", 0, "Carl", "Caller", 50));
  tree.write("home/batch.bbs", "ASKER Ask%read x; echo \"got $x\" > " + tree.path("answer.txt") +
                                   "; stty -a > " + tree.path("modes.txt") + "\r\n");
  std::string socket = "zolt-local-" + std::to_string(getpid());
  auto tmux = [&](const std::string& args) { return run("tmux -L " + socket + " -f /dev/null " + args + " 2>&1"); };
  std::string script = "cd " + tree.path("home") + " && env -i PATH=/usr/bin:/bin TERM=$TERM ZOLT_LINK=stdio " +
                       ZOLT_BINARY + " 1 secret " + shell_quoted(tree.path("files")) + "; echo $? > " +
                       tree.path("rc") + "; sleep 30";
  tmux("new-session -d -x 80 -y 25 " + shell_quoted("sh -c " + shell_quoted(script)));
  auto wait_for_file = [&](const std::string& name) {
    for (int tries = 0; tries < 100 && access(tree.path(name).c_str(), F_OK) != 0; ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return tree.read(name);
  };
  auto wait_for_screen = [&](const std::string& text) {
    std::string picture;
    for (int tries = 0; tries < 100 && picture.find(text) == std::string::npos; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      picture = tmux("capture-pane -p");
    }
    return picture;
  };
  EXPECT_NE(wait_for_screen("C:\\>").find("C:\\>"), std::string::npos);
  tmux("send-keys ASKER Enter");
  wait_for_screen("Running: Ask");
  // The terminal's own line editing works for the program: it is cooked again.
  tmux("send-keys -l helo");
  tmux("send-keys BSpace l o Enter");
  EXPECT_EQ(wait_for_file("answer.txt"), "got hello\n");
  EXPECT_NE(tree.read("modes.txt").find(" icanon"), std::string::npos);
  EXPECT_NE(tree.read("modes.txt").find(" echo"), std::string::npos);
  // The line editor has the keyboard again.
  wait_for_screen("C:\\>");
  tmux("send-keys EXIT Enter");
  EXPECT_EQ(wait_for_file("rc"), "1\n");
  tmux("kill-server");
}

}  // namespace
