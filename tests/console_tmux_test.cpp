// The sysop's console in a real terminal: a local call inside tmux, read back with capture-pane.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "bbs.h"
#include "tmux_window.h"

namespace {

// A local call for John Doe in a window of its own. The shell records the terminal's modes
// before and after, and the exit code, then waits.
class TmuxCall : public Bbs, public TmuxWindow {
 public:
  TmuxCall()
      : Bbs({.drop = {.com = "COM1", .speed = "0", .user_first = "John", .user_last = "Doe", .level = 10}}),
        TmuxWindow("stty -g > " + tree.path("before") + "; " + shell_command(call()) + " & echo $! > " +
                   tree.path("pid") + "; wait $!; echo $? > " + tree.path("rc.tmp") + "; stty -g > " +
                   tree.path("after") + "; mv " + tree.path("rc.tmp") + " " + tree.path("rc") + "; sleep 60") {}

  std::string format(const std::string& f) { return tmux("display-message -p " + shell_quoted(f)); }
  int exit_code() {
    int code = -1;
    ::wait_for([&] { return static_cast<bool>(std::ifstream(tree.path("rc")) >> code); });
    return code;
  }
  std::string modes(const char* which) { return tree.read(which); }
  std::string pid() {
    std::string text = tree.read("pid");
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
};

std::string row(const std::string& picture, int n) {
  std::istringstream in(picture);
  std::string line;
  for (int i = 0; std::getline(in, line); ++i)
    if (i == n) return line;
  return "";
}

TEST(ConsoleInTmux, ShowsStatusLineAndPrompt) {
  TmuxCall call;
  std::string picture = call.wait_for("C:\\>");
  EXPECT_EQ(row(picture, 0).rfind(" ZOLT v0.0 - John Doe(Sam Sysop) Node: 1 Baud: 0", 0), 0u) << picture;
  EXPECT_EQ(row(picture, 1), " ZOLT Version 0.0");
  EXPECT_NE(picture.find("\nC:\\>"), std::string::npos);
  std::string colours = row(call.capture(true), 0);
  EXPECT_NE(colours.find("30"), std::string::npos) << ::testing::PrintToString(colours);
  EXPECT_NE(colours.find("47"), std::string::npos) << "black on light grey";
  call.type("ver");
  EXPECT_NE(call.wait_for("C:\\> ver").find("C:\\> ver"), std::string::npos) << "typed keys echo on the console";
  EXPECT_EQ(call.format("#{cursor_flag}"), "1\n");
}

TEST(ConsoleInTmux, TerminalRestoredAfterExit) {
  TmuxCall call;
  call.wait_for("C:\\>");
  call.type("EXIT");
  call.keys("Enter");
  EXPECT_EQ(call.exit_code(), 1);
  EXPECT_EQ(call.modes("after"), call.modes("before"));
  EXPECT_EQ(call.format("#{cursor_flag}"), "1\n") << "the cursor is visible again";
}

TEST(ConsoleInTmux, TerminalRestoredAfterHangUp) {
  TmuxCall call;
  call.wait_for("C:\\>");
  run("kill -HUP " + call.pid());
  EXPECT_EQ(call.exit_code(), 200);
  EXPECT_EQ(call.modes("after"), call.modes("before"));
  EXPECT_EQ(call.format("#{cursor_flag}"), "1\n");
}

TEST(ConsoleInTmux, SmallTerminalKeepsStatusAndPromptInView) {
  TmuxCall call;
  call.wait_for("C:\\>");
  call.tmux("resize-window -x 50 -y 6");
  call.type("x");
  std::string picture = call.wait_for("C:\\> x");
  EXPECT_EQ(row(picture, 0).rfind(" ZOLT v0.0 - John Doe(Sam Sysop) Node: 1 Ba", 0), 0u) << picture;
  EXPECT_NE(picture.find("C:\\> x"), std::string::npos) << picture;
  call.tmux("resize-window -x 100 -y 30");
  picture = call.wait_for(" ZOLT Version 0.0");
  EXPECT_EQ(row(picture, 1), " ZOLT Version 0.0") << "a larger terminal shows the whole screen again";
}

}  // namespace
