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

#include "bbs.h"

namespace {

const char IAC = '\xff';

std::string s(std::initializer_list<char> bytes) { return std::string(bytes); }

const std::string agreement = s({IAC, '\xfd', '\x01', IAC, '\xfd', '\x03', IAC, '\xfb', '\x00', IAC, '\xfd', '\x00'});

// Programs in the batch menu that talk, hold on and close up.
const BbsOptions with_programs = {
    .host_start = true,
    .files = {{"home/batch.bbs",
               "TALKER Talk%printf 'hello\\377\\r\\n'; read x; echo \"got $x\"\r\n"
               "HOLDER Hold%trap '' HUP; echo holding; sleep 30; echo never\r\n"
               "NAPPER Nap%echo napping; sleep 30\r\n"
               "QUIETLY Quiet%echo quiet; exec <&- >&- 2>&-; sleep 1\r\n"}}};

ZoltOptions on_link(const Bbs& bbs, const std::string& link) {
  ZoltOptions o = bbs.call();
  o.env.push_back({"ZOLT_LINK", link});
  return o;
}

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

struct TalkCase {
  const char* name;
  std::string link;
  std::string end_of_line;  // what the caller's Enter sends
  std::string hello;        // the program's greeting as the caller receives it
  std::string typed;        // the caller's line for the program
  std::string got;          // what the program says it read
};

void PrintTo(const TalkCase& c, std::ostream* out) { *out << c.name; }

class ChildTalks : public ::testing::TestWithParam<TalkCase> {};

TEST_P(ChildTalks, OverTheCallersLink) {
  const TalkCase& c = GetParam();
  Bbs bbs(with_programs);
  ZoltProcess zolt(on_link(bbs, c.link));
  // The greeting does not wait for a telnet client's answer to the opening negotiation.
  zolt.read_until("C:\\> ");
  if (c.link.rfind("telnet", 0) == 0) zolt.send(agreement);
  zolt.send("TALKER" + c.end_of_line);
  EXPECT_NE(zolt.read_until(c.hello).find(c.hello), std::string::npos);
  zolt.send(c.typed);
  EXPECT_NE(zolt.read_until("C:\\> ").find(c.got), std::string::npos);
  zolt.send("EXIT" + c.end_of_line);
  EXPECT_EQ(zolt.wait_exit(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChildTalks,
    ::testing::Values(
        // A raw link is the program's own standard input and output.
        TalkCase{"RawLinkIsTheProgramsStreams", "fd:3", "\r", "hello\xff\r\n", "a\xff" "b\n", "got a\xff" "b\n"},
        // Through the telnet layer the program's 0xFF reaches the caller doubled; the caller's
        // doubled IAC reaches it once, and in binary mode the bytes of its line come through as typed.
        TalkCase{"TelnetRelayedThroughTheTelnetLayer", "telnet:3", "\r\n", "hello\xff\xff\r\n",
                 s({'a', IAC, IAC, 'b', '\n'}), s({'g', 'o', 't', ' ', 'a', IAC, IAC, 'b', '\n'})}),
    [](const auto& info) { return std::string(info.param.name); });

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
  Bbs bbs(with_programs);
  ZoltProcess zolt(on_link(bbs, "telnet:3"));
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
  int signal_number;  // 0: the caller's end of the line closes
  int seconds;        // the bound on the end: a program that ignores SIGHUP is sent SIGTERM five seconds on
};

void PrintTo(const HoldCase& c, std::ostream* out) { *out << c.name; }

class LineGoesWhileAProgramRuns : public ::testing::TestWithParam<HoldCase> {};

TEST_P(LineGoesWhileAProgramRuns, GroupEndedThenCode200) {
  const HoldCase& c = GetParam();
  Bbs bbs(with_programs);
  ZoltProcess zolt(on_link(bbs, c.link));
  zolt.read_until("C:\\> ");
  if (c.link.rfind("telnet", 0) == 0) zolt.send(agreement);
  zolt.send(c.entry + "\r");
  ASSERT_NE(zolt.read_until(c.started).find(c.started), std::string::npos);
  if (c.signal_number == 0)
    zolt.close_peer();
  else
    kill(zolt.pid(), c.signal_number);
  EXPECT_EQ(zolt.wait_exit(c.seconds * 1000), 200);
  EXPECT_TRUE(group_gone(zolt.pid()));
}

INSTANTIATE_TEST_SUITE_P(Cases, LineGoesWhileAProgramRuns,
                         ::testing::Values(HoldCase{"RawHangupEnough", "fd:3", "NAPPER", "napping", 0, 2},
                                           HoldCase{"RawIgnoresHangup", "fd:3", "HOLDER", "holding", 0, 7},
                                           HoldCase{"TelnetHangupEnough", "telnet:3", "NAPPER", "napping", 0, 2},
                                           HoldCase{"TelnetIgnoresHangup", "telnet:3", "HOLDER", "holding", 0, 7},
                                           HoldCase{"TerminateSignalAlsoEndsTheGroup", "fd:3", "NAPPER", "napping",
                                                    SIGTERM, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
