// The sysop's console in a real terminal: a local call inside tmux, read back with capture-pane.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "harness.h"

namespace {

// One tmux server of its own per test, with one 80 x 25 window running a local call.
class TmuxCall {
 public:
  explicit TmuxCall(const std::string& extra_env = "") {
    static int count = 0;
    socket_ = "zolt-console-" + std::to_string(getpid()) + "-" + std::to_string(++count);
    tree_.make_dir("files");
    tree_.write("home/dorinfo1.def", drop_file_text("Sam", "Sysop", "COM1", "0", 0, "John", "Doe", 10));
    // The shell records the terminal's modes before and after, and the exit code, then waits.
    std::string script = "stty -g > " + tree_.path("before") + "; cd " + tree_.path("home") + " && env -i PATH=/usr/bin:/bin TERM=$TERM " +
                         "ZOLT_DRIVE_C=" + tree_.root() + " " + extra_env + " " + ZOLT_BINARY +
                         " 1 secret 'C:\\FILES' & echo $! > " + tree_.path("pid") + "; wait $!; echo $? > " +
                         tree_.path("rc.tmp") + "; stty -g > " + tree_.path("after") + "; mv " + tree_.path("rc.tmp") +
                         " " + tree_.path("rc") + "; sleep 60";
    tmux("new-session -d -x 80 -y 25 " + shell_quoted("sh -c " + shell_quoted(script)));
  }
  ~TmuxCall() { tmux("kill-server"); }

  std::string tmux(const std::string& args) { return run("tmux -L " + socket_ + " -f /dev/null " + args + " 2>&1"); }
  std::string capture(bool colours = false) { return tmux(std::string("capture-pane -p") + (colours ? " -e" : "")); }
  std::string format(const std::string& f) { return tmux("display-message -p " + shell_quoted(f)); }
  void keys(const std::string& keys) { tmux("send-keys -l " + shell_quoted(keys)); }
  void enter() { tmux("send-keys Enter"); }

  // Waits until the pane holds the text (up to 5 s); returns the last picture.
  std::string wait_for(const std::string& text) {
    std::string picture;
    for (int tries = 0; tries < 100; ++tries) {
      picture = capture();
      if (picture.find(text) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return picture;
  }
  int exit_code() {
    for (int tries = 0; tries < 100; ++tries) {
      std::ifstream rc(tree_.path("rc"));
      int code;
      if (rc >> code) return code;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }
  std::string modes(const char* which) { return tree_.read(which); }
  std::string pid() {
    std::string text = tree_.read("pid");
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

 private:
  TempTree tree_;
  std::string socket_;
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
  call.keys("ver");
  EXPECT_NE(call.wait_for("C:\\> ver").find("C:\\> ver"), std::string::npos) << "typed keys echo on the console";
  EXPECT_EQ(call.format("#{cursor_flag}"), "1\n");
}

TEST(ConsoleInTmux, TerminalRestoredAfterExit) {
  TmuxCall call;
  call.wait_for("C:\\>");
  call.keys("EXIT");
  call.enter();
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
  call.keys("x");
  std::string picture = call.wait_for("C:\\> x");
  EXPECT_EQ(row(picture, 0).rfind(" ZOLT v0.0 - John Doe(Sam Sysop) Node: 1 Ba", 0), 0u) << picture;
  EXPECT_NE(picture.find("C:\\> x"), std::string::npos) << picture;
  call.tmux("resize-window -x 100 -y 30");
  picture = call.wait_for(" ZOLT Version 0.0");
  EXPECT_EQ(row(picture, 1), " ZOLT Version 0.0") << "a larger terminal shows the whole screen again";
}

}  // namespace
