// The shared activity log: the line's form, and appending from many nodes at once.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "bbs.h"
#include "harness.h"
#include "other_machine.h"
#include "call/call_state.h"
#include "nodes/activity_log.h"
#include "platform/dos.h"
#include "platform/posix/file_lock.h"
#include "platform/settings.h"

namespace {

bool record_lock(int fd, int command) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return fcntl(fd, command, &lock) == 0;
}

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
    [](const auto& row) { return std::string(row.param.name); });

TEST(LogLine, LongestEventTextIsKeptWhole) {
  std::string text(255, 'x');
  char out[512];
  size_t length = format_log_line(out, sizeof out, {94, 0, 5, 9, 3, 7, 3}, 1, 2400, text.c_str());
  EXPECT_EQ(std::string(out, length), "01-05-94 09:03:07 | COM2 @  2400 | " + text + "\r\n");
}

// What a caller may type reaches a sysop's terminal when the log is read: every control shows.
TEST(LogLine, ControlsAreWrittenVisibly) {
  const struct {
    std::string text, shown;
  } cases[] = {
      {"A\aB\vC\fD\x7f" "E\x01", "A^GB^KC^LD^?E^A"},
      {"\x1b[2J\t", "^[[2J^I"},
      {"X\r\n01-05-94 09:03:07 | COM1 @     0 | forged", "X^M^J01-05-94 09:03:07 | COM1 @     0 | forged"},
      {"\x80\x9b\x9f", "M-^@M-^[M-^_"},
      {"\xc2\x80\xc2\x9b" "1\xc2\x9f", "<U+0080><U+009B>1<U+009F>"},
      // Printable bytes stay: CP437 letters, UTF-8 letters and a no-break space, a typed caret.
      {"\xa0\xe4\xff \xc3\xa9\xc2\xa0 ^G \xc2", "\xa0\xe4\xff \xc3\xa9\xc2\xa0 ^G \xc2"},
  };
  for (const auto& c : cases) {
    char out[512];
    size_t length = format_log_line(out, sizeof out, {94, 0, 5, 9, 3, 7, 3}, 1, 2400, c.text.c_str());
    EXPECT_EQ(std::string(out, length), "01-05-94 09:03:07 | COM2 @  2400 | " + c.shown + "\r\n") << c.shown;
  }
}

TEST(LogLine, TextTooLongForTheLineIsCutAtAWholeFormAndStillEndsTheLine) {
  std::string text(255, '\x01');
  for (size_t size : {size_t{60}, size_t{61}}) {
    char out[64];
    size_t length = format_log_line(out, size, {94, 0, 5, 9, 3, 7, 3}, 1, 2400, text.c_str());
    std::string line(out, length);
    std::string shown = line.substr(35, line.size() - 37);
    EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
    EXPECT_EQ(shown.size() % 2, 0u) << line;
    EXPECT_LT(length, size);
    EXPECT_EQ(out[length], '\0');
  }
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

// A log without a write permission bit is read-only, also for nodes that run as root.
TEST_F(LogEvent, ReadOnlyLogIsLeftAsItIs) {
  for (mode_t bits : {0444, 0400, 0555}) {
    tree.write("home/zt.log", "earlier line\r\n");
    ASSERT_EQ(chmod(tree.path("home/zt.log").c_str(), bits), 0);
    log_event("Paged");
    EXPECT_EQ(tree.read("home/zt.log"), "earlier line\r\n") << std::oct << bits;
    EXPECT_EQ(output_stream, nullptr);
    ASSERT_EQ(chmod(tree.path("home/zt.log").c_str(), 0644), 0);
  }
}

// Through the real binary: the sysop hears once that the log can't be written, the call goes on,
// and a caller whose line is standard error never sees it.
TEST(LogReport, UnwritableLogIsToldOnceAndNeverToTheCaller) {
  const struct {
    const char* name;
    bool directory;
    bool error_on_link;
  } cases[] = {{"log a directory", true, false}, {"log read-only", false, false}, {"error on link", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bbs bbs({.files = {{"home/autoexec.000", "PROMPT $g\r\n"}}});
    if (c.directory) {
      bbs.tree.make_dir("home/zt.log");
    } else {
      bbs.tree.write("home/zt.log", "");
      ASSERT_EQ(chmod(bbs.tree.path("home/zt.log").c_str(), 0444), 0);
    }
    ZoltOptions options = bbs.call();
    options.error_on_link = c.error_on_link;
    ZoltProcess zolt(options);
    std::string seen = zolt.take_until("\r\n>");
    for (const char* line : {"BEEP\r", "TYPE NONE\r", "BEEP\r"}) {
      zolt.send(line);
      seen += zolt.take_until("\r\n>");
    }
    zolt.send("EXIT\r");
    EXPECT_EQ(zolt.wait_exit(), 1);
    std::string error = zolt.standard_error();
    size_t first = error.find("can't write the activity log");
    if (c.error_on_link) {
      EXPECT_EQ(first, std::string::npos) << error;
    } else {
      EXPECT_NE(first, std::string::npos) << error;
      EXPECT_EQ(error.find("can't write the activity log", first + 1), std::string::npos) << error;
    }
    EXPECT_EQ(seen.find("activity log"), std::string::npos) << seen;
  }
}

// A lock that is never let go (a stuck peer, a lock manager that stopped answering) does not
// cost the lines: each is written without it after the wait, and the sysop hears of it once.
TEST(LogReport, LockNotHadInTimeIsToldOnceAndTheLinesAreKept) {
  Bbs bbs({.files = {{"home/autoexec.000", "PROMPT $g\r\n"}, {"home/zt.log", ""}}});
  int held = open(bbs.tree.path("home/zt.log").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(lock_file(held, 0), FileLock::Held);
  ZoltProcess zolt(bbs.call());
  std::string seen = zolt.take_until("\r\n>");
  for (const char* line : {"BEEP\r", "BEEP\r"}) {
    zolt.send(line);
    seen += zolt.take_until("\r\n>", 15000);
  }
  zolt.send("EXIT\r");
  EXPECT_EQ(zolt.wait_exit(15000), 1);
  close(held);
  std::string error = zolt.standard_error();
  size_t first = error.find("without its lock (it was not had within 2000 ms)");
  EXPECT_NE(first, std::string::npos) << error;
  EXPECT_EQ(error.find("without its lock", first + 1), std::string::npos) << error;
  EXPECT_EQ(seen.find("lock"), std::string::npos) << seen;
  auto lines = lines_of(bbs.tree.read("home/zt.log"));
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string& line : lines) EXPECT_EQ(after_stamp(line), " | COM2 @  2400 | Paged");
}

// A start-up failure told through the log before the home directory is known keeps the same
// rule: a log without write bits is left as it is, also by root.
TEST(LogReport, StartUpFailureLeavesAReadOnlyLogAlone) {
  Bbs bbs;
  bbs.tree.write("home/zt.log", "earlier line\r\n");
  ASSERT_EQ(chmod(bbs.tree.path("home/zt.log").c_str(), 0444), 0);
  ZoltOptions options = bbs.call();
  options.args = {"1"};
  options.error_on_link = true;
  EXPECT_EQ(run_zolt(options), 1);
  EXPECT_EQ(bbs.tree.read("home/zt.log"), "earlier line\r\n");
}

// A caller's controls typed in a command line reach the log in their visible forms.
TEST(LogReport, TypedControlsAreLoggedVisibly) {
  Bbs bbs({.files = {{"home/autoexec.000", "PROMPT $g\r\n"}}});
  std::string transcript = run_transcript(bbs.call(), "TYPE A\a\v\f\x7f\x01\x9b\xc2\x9bZ\rEXIT\r");
  std::string log = bbs.tree.read("home/zt.log");
  EXPECT_NE(log.find(" | TYPE: A^G^K^L^?^AM-^[<U+009B>Z\r\n"), std::string::npos) << log;
}

// Nodes appending at once, node n with home directory homes[n] and port COM n+1: every line
// arrives whole, once, and each node's in its own order.
void append_from_nodes(const TempTree& tree, const std::vector<const char*>& homes, int events) {
  std::vector<pid_t> children;
  for (size_t node = 0; node < homes.size(); ++node) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      call.com_index = static_cast<uint8_t>(node);
      std::strcpy(call.home_dir, homes[node]);
      for (int i = 0; i < events; ++i)
        log_event("Running: node %zu event %04d %s", node, i, std::string(60, 'x').c_str());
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
  ASSERT_EQ(lines.size(), homes.size() * static_cast<size_t>(events));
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

TEST_F(LogEvent, EightNodesAtOnceNeverTearALine) {
  append_from_nodes(tree, std::vector<const char*>(8, "C:\\HOME"), 1000);
}

// Eight nodes on each of two machines, the second reaching the home directory through a view
// of it that, like NFS, is another kernel's idea of the file: the log's lock keeps them apart.
TEST_F(LogEvent, EightNodesOnEachOfTwoMachinesNeverTearALine) {
  NEED_OTHER_MACHINE();
  OtherMachine other(tree.path("home"), tree.path("view"));
  // The drive's directory was opened before the test had a mount namespace of its own, where
  // the view is: opened again, paths from it reach the view.
  char error[256];
  ASSERT_TRUE(dos_start(error, sizeof error)) << error;
  std::vector<const char*> homes(8, "C:\\HOME");
  homes.resize(16, "C:\\VIEW");
  append_from_nodes(tree, homes, 1000);
}

// A peer holding the log's lock, each way another program (or another machine's node) may
// hold it: the line waits for it and goes in once it is let go.
TEST_F(LogEvent, LineWaitsWhileAPeerHoldsTheLock) {
  const struct {
    const char* name;
    std::function<bool(int)> lock;
  } peers[] = {
      {"flock", [](int fd) { return flock(fd, LOCK_EX) == 0; }},
      {"OFD record lock", [](int fd) { return record_lock(fd, F_OFD_SETLK); }},
      {"POSIX record lock", [](int fd) { return record_lock(fd, F_SETLK); }},
  };
  // A line before the fork: the writer is a child of a process that has waited for the lock.
  log_event("Paged");
  for (const auto& peer : peers) {
    SCOPED_TRACE(peer.name);
    tree.write("home/zt.log", "");
    int held = open(tree.path("home/zt.log").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_TRUE(peer.lock(held));
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      log_event("Paged");
      _exit(0);
    }
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, writer, 0));
    ASSERT_GE(pidfd, 0);
    pollfd ended{pidfd, POLLIN, 0};
    EXPECT_EQ(poll(&ended, 1, 300), 0) << "the line did not wait for the lock";
    EXPECT_EQ(tree.read("home/zt.log"), "");
    close(held);
    EXPECT_EQ(poll(&ended, 1, 10000), 1);
    close(pidfd);
    waitpid(writer, nullptr, 0);
    auto lines = lines_of(tree.read("home/zt.log"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(after_stamp(lines[0]), " | COM2 @  2400 | Paged");
  }
}

}  // namespace
