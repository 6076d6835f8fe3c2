// The shared activity log: the line's form, and appending from many nodes at once.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "harness.h"
#include "nodes/activity_log.h"
#include "platform/dos.h"
#include "platform/settings.h"
#include "shell/call_state.h"

namespace {

struct LineCase {
  const char* name;
  LocalTime time;
  uint8_t com_index;
  uint16_t baud;
  const char* text;
  std::string line;
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

class LogLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(LogLine, Form) {
  const LineCase& c = GetParam();
  char out[512];
  size_t length = format_log_line(out, sizeof out, c.time, c.com_index, c.baud, c.text);
  EXPECT_EQ(std::string(out, length), c.line);
}

// month is 0-11 and year counts from 1900, as the clock gives them.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogLine,
    ::testing::Values(
        LineCase{"Com2At2400", {94, 0, 5, 9, 3, 7, 3}, 1, 2400, "Paged", "01-05-94 09:03:07 | COM2 @  2400 | Paged\r\n"},
        LineCase{"LocalCall", {94, 11, 31, 23, 59, 59, 6}, 0, 0, "Entered Chat",
                 "12-31-94 23:59:59 | COM1 @     0 | Entered Chat\r\n"},
        LineCase{"Com256", {94, 0, 5, 9, 3, 7, 3}, 255, 38400, "Paged", "01-05-94 09:03:07 | COM256 @ 38400 | Paged\r\n"},
        LineCase{"Year2000", {100, 0, 5, 0, 0, 0, 3}, 1, 2400, "REN A B", "01-05-100 00:00:00 | COM2 @  2400 | REN A B\r\n"},
        LineCase{"Year1905", {5, 6, 4, 1, 2, 3, 2}, 1, 65535, "MD: X", "07-04-05 01:02:03 | COM2 @ 65535 | MD: X\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LogLine, LongestEventTextIsKeptWhole) {
  std::string text(255, 'x');
  char out[512];
  size_t length = format_log_line(out, sizeof out, {94, 0, 5, 9, 3, 7, 3}, 1, 2400, text.c_str());
  EXPECT_EQ(std::string(out, length), "01-05-94 09:03:07 | COM2 @  2400 | " + text + "\r\n");
}

// log_event on the real DOS services, with drive C: on a temporary tree.
class LogEvent : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.make_dir("home");
    setenv("ZOLT_DRIVE_C", tree.root().c_str(), 1);
    std::string problem;
    ASSERT_TRUE(settings_load(problem)) << problem;
    ASSERT_EQ(chdir(tree.path("home").c_str()), 0);
    char error[256];
    ASSERT_TRUE(dos_start(error, sizeof error)) << error;
    std::strcpy(call.home_dir, "C:\\HOME");
    call.com_index = 1;
    call.baud = 2400;
  }
  TempTree tree;
};

// What follows the date and time (whose year may have two or three digits).
std::string after_stamp(const std::string& line) {
  size_t bar = line.find(" | ");
  return bar == std::string::npos ? "no stamp: " + line : line.substr(bar);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  if (start != text.size()) lines.push_back("unterminated: " + text.substr(start));
  return lines;
}

TEST_F(LogEvent, CreatesTheLogAndAppends) {
  log_event("COPY: %s", "*.ZIP");
  log_event("Paged");
  auto lines = lines_of(tree.read("home/zt.log"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(after_stamp(lines[0]), " | COM2 @  2400 | COPY: *.ZIP");
  EXPECT_EQ(after_stamp(lines[1]), " | COM2 @  2400 | Paged");
  EXPECT_EQ(output_stream, nullptr);
}

TEST_F(LogEvent, KeepsWhatOtherNodesWrote) {
  tree.write("home/zt.log", "earlier line\r\n");
  log_event("Paged");
  auto lines = lines_of(tree.read("home/zt.log"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "earlier line");
}

TEST_F(LogEvent, UnwritableLogLeavesTheCallAlone) {
  // A directory where the log should be: neither open can succeed, and nothing is lost or shown.
  tree.make_dir("home/zt.log");
  log_event("Paged");
  std::strcpy(call.home_dir, "C:\\MISSING");
  log_event("Paged");
  EXPECT_EQ(output_stream, nullptr);
  EXPECT_EQ(access(tree.path("MISSING").c_str(), F_OK), -1);
  EXPECT_EQ(access(tree.path("home/zt.log/zt.log").c_str(), F_OK), -1);
}

TEST_F(LogEvent, EightNodesAtOnceNeverTearALine) {
  const int nodes = 8, events = 1000;
  std::vector<pid_t> children;
  for (int node = 0; node < nodes; ++node) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      call.com_index = static_cast<uint8_t>(node);
      for (int i = 0; i < events; ++i) log_event("Running: node %d event %04d %s", node, i, std::string(60, 'x').c_str());
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto lines = lines_of(tree.read("home/zt.log"));
  ASSERT_EQ(lines.size(), static_cast<size_t>(nodes * events));
  std::map<int, int> next_event;
  for (const std::string& line : lines) {
    int node = -1, event = -1;
    char tail[128] = "";
    std::string rest = after_stamp(line);
    ASSERT_EQ(std::sscanf(rest.c_str(), " | COM%*u @  2400 | Running: node %d event %d %127s", &node, &event, tail), 3)
        << line;
    ASSERT_EQ(std::string(tail), std::string(60, 'x')) << line;
    EXPECT_EQ(rest.find(" | COM" + std::to_string(node + 1) + " @"), 0u) << line;
    EXPECT_EQ(event, next_event[node]++) << line;  // each node's lines in its own order
  }
}

}  // namespace
