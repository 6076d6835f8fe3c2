// External programs on the caller's link: their streams are the link itself, or a relay through
// the telnet layer, and a line that goes while one runs ends its whole process group.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "harness.h"

namespace {

const char IAC = '\xff';

std::string s(std::initializer_list<char> bytes) { return std::string(bytes); }

const std::string agreement = s({IAC, '\xfd', '\x01', IAC, '\xfd', '\x03', IAC, '\xfb', '\x00', IAC, '\xfd', '\x00'});

struct Bbs {
  TempTree tree;
  Bbs() {
    tree.make_dir("files");
    tree.write("home/dorinfo1.def", drop_file_text("Sam", "Sysop", "COM2", "2400", 0, "Carl", "Caller", 50));
    tree.write("home/batch.bbs",
               "TALKER Talk%printf 'hello\\377\\r\\n'; read x; echo \"got $x\"\r\n"
               "HOLDER Hold%trap '' HUP; echo holding; sleep 30; echo never\r\n"
               "NAPPER Nap%echo napping; sleep 30\r\n"
               "QUIETLY Quiet%echo quiet; exec <&- >&- 2>&-; sleep 1\r\n");
  }
  ZoltOptions options(const std::string& link) const {
    ZoltOptions o;
    o.args = {"1", "secret", tree.path("files")};
    o.cwd = tree.path("home");
    o.env = {{"ZOLT_LINK", link}};
    return o;
  }
};

// No member of the group still runs (one that has ended may wait a moment for init to reap it).
bool group_gone(pid_t group) {
  std::error_code ignored;  // processes come and go while the listing is read
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    std::string name = entry.path().filename();
    if (name.empty() || name[0] < '0' || name[0] > '9') continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0, process_group = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %d %d", &state, &parent, &process_group) == 3 &&
        process_group == group && state != 'Z')
      return false;
  }
  return true;
}

TEST(ChildOnRawLink, ReadsAndWritesTheLinkItself) {
  Bbs bbs;
  ZoltProcess zolt(bbs.options("fd:3"));
  zolt.read_until("C:\\> ");
  zolt.send("TALKER\r");
  EXPECT_NE(zolt.read_until("hello\xff\r\n").find("hello\xff\r\n"), std::string::npos);
  zolt.send("a\xff" "b\n");
  EXPECT_NE(zolt.read_until("C:\\> ").find("got a\xff" "b\n"), std::string::npos);
  zolt.send("EXIT\r");
  EXPECT_EQ(zolt.wait_exit(), 1);
}

TEST(ChildOnTelnet, RelayedThroughTheTelnetLayer) {
  Bbs bbs;
  ZoltProcess zolt(bbs.options("telnet:3"));
  // The greeting does not wait for the client's answer to the opening negotiation.
  zolt.read_until("C:\\> ");
  zolt.send(agreement);
  zolt.send("TALKER\r\n");
  // The program's 0xFF reaches the caller doubled; the caller's doubled IAC reaches it once, and
  // in binary mode the bytes of its line come through as typed.
  EXPECT_NE(zolt.read_until("hello\xff\xff\r\n").find("hello\xff\xff\r\n"), std::string::npos);
  zolt.send(s({'a', IAC, IAC, 'b', '\n'}));
  EXPECT_NE(zolt.read_until("C:\\> ").find(s({'g', 'o', 't', ' ', 'a', IAC, IAC, 'b', '\n'})), std::string::npos);
  zolt.send("EXIT\r\n");
  EXPECT_EQ(zolt.wait_exit(), 1);
}

// Processor ticks (user and system) the process has used so far.
long cpu_ticks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  long user = 0, system = 0;
  if (close == std::string::npos ||
      std::sscanf(text.c_str() + close + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld", &user, &system) != 2)
    return -1;
  return user + system;
}

// A program that closes its streams but goes on running leaves the relay nothing to wait on,
// which must not turn the wait into a spin.
TEST(ChildOnTelnet, ProgramThatClosesItsStreamsIsWaitedForQuietly) {
  Bbs bbs;
  ZoltProcess zolt(bbs.options("telnet:3"));
  zolt.read_until("C:\\> ");
  zolt.send(agreement);
  long before = cpu_ticks(zolt.pid());
  zolt.send("QUIETLY\r\n");
  std::string got = zolt.read_until("quiet\n");
  ASSERT_NE(got.find("quiet\n"), std::string::npos) << got;
  EXPECT_NE(zolt.read_until("C:\\> ", 4000).find("C:\\> "), std::string::npos);
  EXPECT_LT(cpu_ticks(zolt.pid()) - before, 20);  // a fifth of a second over the program's second
}

struct HoldCase {
  const char* name;
  std::string link, entry, started;
  int seconds;  // the bound on the end: a program that ignores SIGHUP is sent SIGTERM five seconds on
};

void PrintTo(const HoldCase& c, std::ostream* out) { *out << c.name; }

class LineGoesWhileAProgramRuns : public ::testing::TestWithParam<HoldCase> {};

TEST_P(LineGoesWhileAProgramRuns, GroupEndedThenCode200) {
  const HoldCase& c = GetParam();
  Bbs bbs;
  ZoltProcess zolt(bbs.options(c.link));
  zolt.read_until("C:\\> ");
  if (c.link.rfind("telnet", 0) == 0) zolt.send(agreement);
  zolt.send(c.entry + "\r");
  ASSERT_NE(zolt.read_until(c.started).find(c.started), std::string::npos);
  zolt.close_peer();
  EXPECT_EQ(zolt.wait_exit(c.seconds * 1000), 200);
  EXPECT_TRUE(group_gone(zolt.pid()));
}

INSTANTIATE_TEST_SUITE_P(Cases, LineGoesWhileAProgramRuns,
                         ::testing::Values(HoldCase{"RawHangupEnough", "fd:3", "NAPPER", "napping", 2},
                                           HoldCase{"RawIgnoresHangup", "fd:3", "HOLDER", "holding", 7},
                                           HoldCase{"TelnetHangupEnough", "telnet:3", "NAPPER", "napping", 2},
                                           HoldCase{"TelnetIgnoresHangup", "telnet:3", "HOLDER", "holding", 7}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LineGoesWhileAProgramRuns, TerminateSignalAlsoEndsTheGroup) {
  Bbs bbs;
  ZoltProcess zolt(bbs.options("fd:3"));
  zolt.read_until("C:\\> ");
  zolt.send("NAPPER\r");
  zolt.read_until("napping");
  kill(zolt.pid(), SIGTERM);
  EXPECT_EQ(zolt.wait_exit(3000), 200);
  EXPECT_TRUE(group_gone(zolt.pid()));
}

}  // namespace
