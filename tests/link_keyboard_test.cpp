// The sysop's keyboard in a real terminal (tmux) during a remote call on a serial line played
// by a pseudo-terminal: the sysop's keys reach the line editor like the caller's, and what they
// echo reaches the caller.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "bbs.h"
#include "tmux_window.h"

namespace {

// A remote call on a serial line that is a pseudo-terminal, with the console on the terminal
// it is started from, which a remote call has only when asked.
ZoltOptions serial_call(const Bbs& bbs, const PtyLine& line) {
  ZoltOptions o = bbs.call();
  o.env.push_back({"ZOLT_LINK", "serial:" + line.slave()});
  o.env.push_back({"ZOLT_CONSOLE", "tty"});
  return o;
}

// The console in a tmux window, during a remote call.
class SysopKeyboard : public ::testing::Test {
 protected:
  // What the caller's end of the line receives, until needle arrives or 5 s pass.
  std::string caller_reads_until(const std::string& needle) { return line.take_until(needle); }
  void keys(const std::string& names) { window.keys(names); }

  Bbs bbs{{.host_start = true}};
  PtyLine line;
  TmuxWindow window{"exec " + shell_command(serial_call(bbs, line))};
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
  ASSERT_TRUE(line.send("Q"));
  EXPECT_EQ(caller_reads_until("Q"), "Q");
}

// A local call: an external program gets the console's terminal, in its usual modes and as the
// terminal's foreground group, and the sysop's keys go back to the line editor afterwards.
TEST(LocalCallProgram, GetsTheTerminalAndGivesItBack) {
  Bbs bbs({.drop = {.com = "COM1", .speed = "0"}, .host_start = true});
  const TempTree& tree = bbs.tree;
  tree.write("home/batch.bbs", "ASKER Ask%echo asking; read x; echo \"got $x\" > " + tree.path("answer.txt") +
                                   "; stty -a > " + tree.path("modes.txt") + "\r\n");
  ZoltOptions local = bbs.call();
  local.env.push_back({"ZOLT_LINK", "stdio"});
  TmuxWindow window(shell_command(local) + "; echo $? > " + tree.path("rc") + "; sleep 30");
  // The shell makes each file before it writes it: its last line ended is the sign it is done.
  auto wait_for_file = [&](const std::string& name) {
    wait_for([&] {
      std::string text = tree.read(name);
      return !text.empty() && text.back() == '\n';
    });
    return tree.read(name);
  };
  EXPECT_NE(window.wait_for("C:\\>").find("C:\\>"), std::string::npos);
  window.keys("ASKER Enter");
  // Keys typed before the program runs would reach a terminal that is still raw.
  window.wait_for("asking");
  // The terminal's own line editing works for the program: it is cooked again.
  window.type("helo");
  window.keys("BSpace l o Enter");
  EXPECT_EQ(wait_for_file("answer.txt"), "got hello\n");
  EXPECT_NE(wait_for_file("modes.txt").find(" icanon"), std::string::npos);
  EXPECT_NE(tree.read("modes.txt").find(" echo"), std::string::npos);
  // The line editor has the keyboard again.
  window.wait_for("C:\\>");
  window.keys("EXIT Enter");
  EXPECT_EQ(wait_for_file("rc"), "1\n");
}

}  // namespace
