// Which terminal the console takes: a bad ZOLT_CONSOLE ends start-up, and a remote call whose
// link is the controlling terminal itself never gets the console painted over the caller's line.
// The default for a remote call, no console at all, is in stdio_terminal_test.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <string>
#include <utility>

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
  EXPECT_EQ(error, "zolt: ZOLT_CONSOLE: cannot open " + bbs.tree.path("home/dorinfo1.def") + " as a terminal: Inappropriate ioctl for device\n");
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

// However the caller's line and the console are named and whatever kind of link carries the
// call, one terminal is never both.
struct SameLineCase {
  const char* name;
  // ZOLT_LINK and ZOLT_CONSOLE, given the line's path and a symlink to it.
  std::function<std::pair<std::string, std::string>(const std::string& line, const std::string& link)> settings;
  bool line_is_controlling_terminal = false;  // then also descriptors 0 and 1
};

void PrintTo(const SameLineCase& c, std::ostream* os) { *os << c.name; }

class ConsoleOnTheCallersLine : public ::testing::TestWithParam<SameLineCase> {};

TEST_P(ConsoleOnTheCallersLine, EndsStartUp) {
  const SameLineCase& c = GetParam();
  Bbs bbs(john_at("2400"));
  PtyLine line;
  bbs.tree.symlink(line.slave(), "line-link");
  ZoltOptions o = c.line_is_controlling_terminal ? on_terminal(bbs, line) : bbs.call();
  auto [link, console] = c.settings(line.slave(), bbs.tree.path("line-link"));
  o.env.push_back({"ZOLT_LINK", link});
  o.env.push_back({"ZOLT_CONSOLE", console});
  ZoltProcess zolt(o);
  EXPECT_EQ(zolt.wait_exit(), 1);
  std::string named = console == "tty" ? "/dev/tty" : console.substr(4);
  EXPECT_EQ(zolt.standard_error(), "zolt: ZOLT_CONSOLE: " + named + " is the caller's line\n");
}

using Names = std::pair<std::string, std::string>;

INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleOnTheCallersLine,
    ::testing::Values(
        SameLineCase{"SerialLineByItsOwnPath",
                     [](const std::string& line, const std::string&) { return Names{"serial:" + line, "tty:" + line}; }},
        SameLineCase{"SerialLineByAnotherName",
                     [](const std::string& line, const std::string& link) { return Names{"serial:" + link, "tty:" + line}; }},
        SameLineCase{"SerialLineThatIsTheControllingTerminal",
                     [](const std::string& line, const std::string&) { return Names{"serial:" + line, "tty"}; }, true},
        SameLineCase{"TelnetDescriptorByAnotherName",
                     [](const std::string&, const std::string& link) { return Names{"telnet:0", "tty:" + link}; }, true}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
