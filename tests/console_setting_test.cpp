// Which terminal the console takes: a bad ZOLT_CONSOLE ends start-up, and a remote call whose
// link is the controlling terminal itself never gets the console painted over the caller's line.
// The default for a remote call, no console at all, is in stdio_terminal_test.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "bbs.h"

namespace {

// John Doe calling node 1 at the speed given (0: a local call).
BbsOptions john_at(const std::string& speed) {
  return {.drop = {.com = "COM1", .speed = speed, .user_first = "John", .user_last = "Doe", .level = 10}};
}

// A call whose line is the pseudo-terminal, which is also the program's controlling terminal.
ZoltOptions on_terminal(const Bbs& bbs, const PtyLine& line) {
  ZoltOptions o = bbs.call();
  o.link = ZoltOptions::Link::Terminal;
  o.terminal = line.slave();
  return o;
}

TEST(ConsoleSetting, TerminalThatCannotOpenEndsStartUp) {
  Bbs bbs(john_at("0"));
  ZoltOptions o = bbs.call();
  o.env.push_back({"ZOLT_CONSOLE", "tty:" + bbs.tree.path("home/dorinfo1.def")});
  std::string error;
  EXPECT_EQ(run_zolt(o, &error), 1);
  EXPECT_EQ(error, "zolt: ZOLT_CONSOLE: cannot open " + bbs.tree.path("home/dorinfo1.def") + " as a terminal\n");
}

TEST(ConsoleSetting, RemoteCallOnTheControllingTerminalHasNoConsole) {
  Bbs bbs(john_at("2400"));
  PtyLine line;
  ZoltOptions o = on_terminal(bbs, line);
  o.program_picks_console = true;
  ZoltProcess zolt(o);
  std::string got = line.read_until("C:\\> ");
  EXPECT_NE(got.find("C:\\> "), std::string::npos) << ::testing::PrintToString(got);
  EXPECT_EQ(got.find("\x1b[?25l"), std::string::npos) << "console painting reached the caller";
  EXPECT_EQ(got.find("\x1b[2;25r"), std::string::npos);
  kill(zolt.pid(), SIGTERM);
  zolt.wait_exit();
}

// Naming the caller's own line as the console is a setting that cannot be met.
TEST(ConsoleSetting, ConsoleNamedOnTheCallersLineEndsStartUp) {
  Bbs bbs(john_at("2400"));
  PtyLine line;
  ZoltOptions o = on_terminal(bbs, line);
  o.env.push_back({"ZOLT_CONSOLE", "tty"});
  ZoltProcess zolt(o);
  EXPECT_EQ(zolt.wait_exit(), 1);
  EXPECT_EQ(zolt.standard_error(), "zolt: ZOLT_CONSOLE: /dev/tty is the caller's line\n");
}

}  // namespace
