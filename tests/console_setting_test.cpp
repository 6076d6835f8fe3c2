// Which terminal the console takes: a bad ZOLT_CONSOLE ends start-up, and a remote call whose
// link is the controlling terminal itself never gets the console painted over the caller's line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "harness.h"

namespace {

struct Bbs {
  TempTree tree;
  explicit Bbs(const std::string& speed) {
    tree.make_dir("files");
    tree.write("home/dorinfo1.def", drop_file_text("Sam", "Sysop", "COM1", speed, 0, "John", "Doe", 10));
  }
};

TEST(ConsoleSetting, TerminalThatCannotOpenEndsStartUp) {
  Bbs bbs("0");
  ZoltOptions o;
  o.args = {"1", "secret", "C:\\FILES"};
  o.cwd = bbs.tree.path("home");
  o.env = {{"ZOLT_DRIVE_C", bbs.tree.root()}, {"ZOLT_CONSOLE", "tty:" + bbs.tree.path("home/dorinfo1.def")}};
  std::string error;
  EXPECT_EQ(run_zolt(o, &error), 1);
  EXPECT_EQ(error, "zolt: ZOLT_CONSOLE: cannot open " + bbs.tree.path("home/dorinfo1.def") + " as a terminal\n");
}

// The caller's line is a pseudo-terminal that is also the program's controlling terminal.
TEST(ConsoleSetting, RemoteCallOnTheControllingTerminalHasNoConsole) {
  Bbs bbs("2400");
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string slave = ptsname(master);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setsid();
    int line = open(slave.c_str(), O_RDWR);
    dup2(line, 0);
    dup2(line, 1);
    if (line > 1) close(line);
    if (chdir(bbs.tree.path("home").c_str()) != 0) _exit(99);
    std::string drive = "ZOLT_DRIVE_C=" + bbs.tree.root();
    char* env[] = {const_cast<char*>(drive.c_str()), const_cast<char*>("ZOLT_LINK=stdio"), nullptr};
    execle(ZOLT_BINARY, ZOLT_BINARY, "1", "secret", "C:\\FILES", static_cast<char*>(nullptr), env);
    _exit(98);
  }
  std::string got;
  char buffer[4096];
  for (int waits = 0; waits < 100 && got.find("C:\\> ") == std::string::npos; ++waits) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) got.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_NE(got.find("C:\\> "), std::string::npos) << ::testing::PrintToString(got);
  EXPECT_EQ(got.find("\x1b[?25l"), std::string::npos) << "console painting reached the caller";
  EXPECT_EQ(got.find("\x1b[2;25r"), std::string::npos);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
}

}  // namespace
