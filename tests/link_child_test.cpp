// External programs on the caller's link: a door or a command gets a pseudo-terminal relayed to
// the link (through the telnet layer on a telnet link), a transfer program the link's own bytes,
// and a line that goes while one runs ends its whole process group.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bbs.h"
#include "process_usage.h"

namespace {

const char IAC = '\xff';

std::string s(std::initializer_list<char> bytes) { return std::string(bytes); }

const std::string agreement = s({IAC, '\xfd', '\x01', IAC, '\xfd', '\x03', IAC, '\xfb', '\x00', IAC, '\xfd', '\x00'});

// Programs in the batch menu that talk, hold on and close up, and a transfer program that
// talks: each writes what it read to read.txt in the file area.
const BbsOptions with_programs = {
    .host_start = true,
    .files = {{"home/batch.bbs",
               "TALKER Talk%echo \"$TERM $(stty size)\"; printf 'hello\\377\\n'; read -r x; echo \"got $x\"; "
               "printf %s \"$x\" >read.txt\r\n"
               "HOLDER Hold%echo $$ >program.pid; trap '' HUP; echo holding; sleep 30; echo never\r\n"
               "STUBBORN Stubborn%echo $$ >program.pid; trap '' HUP TERM; echo stubborn; sleep 30\r\n"
               "NAPPER Nap%echo $$ >program.pid; echo napping; sleep 30\r\n"
               "QUIETLY Quiet%echo quiet; exec <&- >&- 2>&-; sleep 1\r\n"
               "IDLER Idle%echo idling; sleep 3\r\n"
               "SLEEPER Sleep%echo sleeping; sleep 1\r\n"
               "FLOODER Flood%timeout 1 seq 1000000; exec <&- >&- 2>&-; sleep 4\r\n"
               "LEAVER Leave%echo $$ >leaver.pid; (trap '' HUP; sleep 30) & seq 20000; printf 'last words'\r\n"},
              {"home/protocol.bbs", "R Raw%printf 'hello\\377\\n'; head -c 4 >read.txt; echo done; :\r\n"
                                    "I Idle%echo idling; sleep 3; :\r\n"
                                    "S Sleep%echo sleeping; sleep 1; :\r\n"
                                    "H Helper%sh ../home/helper.sh; :\r\n"
                                    "F Flood%timeout 1 seq 1000000; exec <&- >&- 2>&-; sleep 4; :\r\n"
                                    "L Last%seq 50000; printf 'last words'; : >ended; :\r\n"},
              {"home/helper.sh",
               "perl -e 'setpgrp(0, 0); open(F, \">helper.pid\"); print F $$; close F; sleep 30' &\n"
               "while [ ! -s helper.pid ]; do sleep 0.05; done; echo helped\n"},
              {"files/files.bbs", "DATA.TXT Data\r\n"},
              {"files/DATA.TXT", "data\r\n"}}};

ZoltOptions on_link(const Bbs& bbs, const std::string& link) {
  ZoltOptions o = bbs.call();
  o.env.push_back({"ZOLT_LINK", link});
  return o;
}

// From the prompt: the telnet options agreed where the link speaks telnet, the line that starts
// the program typed and, for a transfer, the protocol's key.
void start_program(ZoltProcess& zolt, const std::string& link, const std::string& line, const std::string& key) {
  zolt.read_until("C:\\> ");
  if (link.rfind("telnet", 0) == 0) zolt.send(agreement);
  zolt.send(line);
  if (!key.empty()) {
    zolt.read_until("What Protocol? ");
    zolt.send(key);
  }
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

// The process group of the program that wrote its pid to the file.
pid_t program_group(const Bbs& bbs, const std::string& file) {
  std::string pid = bbs.tree.read("files/" + file);
  return pid.empty() ? -1 : std::stoi(pid);
}

struct TalkCase {
  const char* name;
  std::string link;
  std::string end_of_line;  // what the caller's Enter sends
  std::string start;        // what starts the program, its Enter included
  std::string key;          // the key for "What Protocol? ", if that is asked
  std::string hello;        // the program's greeting as the caller receives it
  std::string typed;        // the caller's line for the program
  std::string answer;       // what the caller receives after it: the echo, if any, and the answer
  std::string read;         // what the program read
};

void PrintTo(const TalkCase& c, std::ostream* out) { *out << c.name; }

class ChildTalks : public ::testing::TestWithParam<TalkCase> {};

TEST_P(ChildTalks, OverTheCallersLink) {
  const TalkCase& c = GetParam();
  Bbs bbs(with_programs);
  ZoltProcess zolt(on_link(bbs, c.link));
  // The greeting does not wait for a telnet client's answer to the opening negotiation, so the
  // agreement is sent only once the prompt is there.
  start_program(zolt, c.link, c.start, c.key);
  std::string greeted = zolt.take_until(c.hello);
  ASSERT_NE(greeted.find(c.hello), std::string::npos) << ::testing::PrintToString(greeted);
  zolt.send(c.typed);
  std::string answered = zolt.take_until("C:\\> ");
  EXPECT_EQ(answered.substr(0, c.answer.size()), c.answer) << ::testing::PrintToString(answered);
  EXPECT_EQ(bbs.tree.read("files/read.txt"), c.read);
  zolt.send("EXIT" + c.end_of_line);
  EXPECT_EQ(zolt.wait_exit(), 1);
}

// A door on its terminal: 80 x 25 with TERM set, the caller's CR ends its line and is echoed as
// CR LF, and its LF reaches the caller as CR LF. Through the telnet layer its 0xFF reaches the
// caller doubled and the caller's doubled IAC reaches it once; a telnet Enter, CR LF or CR NUL,
// is one CR. A transfer program gets the link's bytes as they are both ways (binary on telnet).
const std::string door_hello = "ansi 25 80\r\nhello\xff\r\n";
const std::string telnet_door_hello = "ansi 25 80\r\nhello\xff\xff\r\n";
const std::string copy = "COPY DATA.TXT\r";

INSTANTIATE_TEST_SUITE_P(
    Cases, ChildTalks,
    ::testing::Values(
        TalkCase{"DoorOnRawLink", "fd:3", "\r", "TALKER\r", "", door_hello, "a\xff" "b\r",
                 "a\xff" "b\r\ngot a\xff" "b\r\n", "a\xff" "b"},
        TalkCase{"DoorOnTelnetWithCrLf", "telnet:3", "\r\n", "TALKER\r\n", "", telnet_door_hello,
                 s({'a', IAC, IAC, 'b', '\r', '\n'}), s({'a', IAC, IAC, 'b', '\r', '\n', 'g', 'o', 't', ' ', 'a', IAC, IAC, 'b', '\r', '\n'}),
                 "a\xff" "b"},
        TalkCase{"DoorTakesCtrlZAsAKey", "fd:3", "\r", "TALKER\r", "", door_hello, "a\x1a" "b\r",
                 "a^Zb\r\ngot a\x1a" "b\r\n", "a\x1a" "b"},
        TalkCase{"DoorOnTelnetWithCrNul", "telnet:3", "\r\n", "TALKER\r\n", "", telnet_door_hello, s({'x', '\r', '\0'}),
                 "x\r\ngot x\r\n", "x"},
        TalkCase{"TransferProgramOnRawLink", "fd:3", "\r", copy, "R", "hello\xff\n", "a\r\nb", "done\n", "a\r\nb"},
        TalkCase{"TransferProgramOnTelnet", "telnet:3", "\r\n", copy, "R", "hello\xff\xff\n", "a\r\nb", "done\n",
                 "a\r\nb"}),
    [](const auto& row) { return std::string(row.param.name); });

// A program that ends leaves nothing behind: not the output it wrote last, nor a process it
// started that would outlive the terminal.
TEST(ChildOnTerminal, LastOutputArrivesAndNothingIsLeftRunning) {
  Bbs bbs(with_programs);
  ZoltProcess zolt(on_link(bbs, "fd:3"));
  zolt.read_until("C:\\> ");
  zolt.send("LEAVER\r");
  std::string got = zolt.read_until("C:\\> ", 15000);
  EXPECT_NE(got.find("\r\n19999\r\n20000\r\nlast words"), std::string::npos) << got.substr(got.size() > 200 ? got.size() - 200 : 0);
  pid_t group = program_group(bbs, "leaver.pid");
  ASSERT_GT(group, 0);
  EXPECT_TRUE(group_gone(group));
  zolt.send("EXIT\r");
  EXPECT_EQ(zolt.wait_exit(), 1);
}

// A transfer program that ends with more written than the line and the relay's queue hold, the
// caller reading nothing meanwhile: the rest still reaches the caller once the line takes it.
TEST(ChildOnTelnet, TransferProgramsLastOutputArrivesThoughTheLineWasFull) {
  Bbs bbs(with_programs);
  ZoltProcess zolt(on_link(bbs, "telnet:3"));
  start_program(zolt, "telnet:3", copy, "L");
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       !std::filesystem::exists(bbs.tree.path("files/ended")) && std::chrono::steady_clock::now() < end;)
    usleep(50000);
  ASSERT_TRUE(std::filesystem::exists(bbs.tree.path("files/ended")));
  std::string got = zolt.read_until("C:\\> ", 15000);
  EXPECT_NE(got.find("\n49999\n50000\nlast words"), std::string::npos) << got.substr(got.size() > 200 ? got.size() - 200 : 0);
  zolt.send("EXIT\r\n");
  EXPECT_EQ(zolt.wait_exit(), 1);
}

// A transfer program's helper that makes a process group of its own is still of the program's
// session, and goes with the program.
class TransferProgramEnds : public ::testing::TestWithParam<std::string> {};

TEST_P(TransferProgramEnds, LeavingNothingRunning) {
  Bbs bbs(with_programs);
  ZoltProcess zolt(on_link(bbs, GetParam()));
  zolt.read_until("C:\\> ");
  if (GetParam().rfind("telnet", 0) == 0) zolt.send(agreement);
  zolt.send("COPY DATA.TXT\r");
  zolt.read_until("What Protocol? ");
  zolt.send("H");
  EXPECT_NE(zolt.read_until("C:\\> ").find("helped"), std::string::npos);
  pid_t helper = program_group(bbs, "helper.pid");
  ASSERT_GT(helper, 0);
  EXPECT_TRUE(group_gone(helper));
  zolt.send("EXIT\r");
  EXPECT_EQ(zolt.wait_exit(), 1);
}

INSTANTIATE_TEST_SUITE_P(Links, TransferProgramEnds, ::testing::Values("fd:3", "telnet:3"),
                         [](const auto& row) { return std::string(row.param.substr(0, row.param.find(':'))); });

TEST(ChildOnTerminal, TerminalTypeIsASetting) {
  Bbs bbs(with_programs);
  ZoltOptions o = on_link(bbs, "fd:3");
  o.env.push_back({"ZOLT_PROGRAM_TERMINAL", "vt100"});
  ZoltProcess zolt(o);
  zolt.read_until("C:\\> ");
  zolt.send("TALKER\r");
  EXPECT_NE(zolt.read_until("hello").find("vt100 25 80\r\n"), std::string::npos);
  zolt.send("\r");
  zolt.read_until("C:\\> ");
}

// The caller's Backspace erases in a line that a door reads, whichever byte the terminal sends.
struct EraseCase {
  const char* terminal;
  std::string typed;
};

void PrintTo(const EraseCase& c, std::ostream* out) { *out << c.terminal; }

class CallersBackspace : public ::testing::TestWithParam<EraseCase> {};

TEST_P(CallersBackspace, ErasesInALineTheProgramReads) {
  Bbs bbs(with_programs);
  ZoltOptions o = on_link(bbs, "fd:3");
  o.env.push_back({"ZOLT_CALLER_TERMINAL", GetParam().terminal});
  ZoltProcess zolt(o);
  zolt.read_until("C:\\> ");
  zolt.send("TALKER\r");
  ASSERT_NE(zolt.take_until("hello").find("hello"), std::string::npos);
  zolt.send(GetParam().typed);
  EXPECT_NE(zolt.read_until("got ac\r\n").find("got ac\r\n"), std::string::npos);
  zolt.read_until("C:\\> ");
}

INSTANTIATE_TEST_SUITE_P(Terminals, CallersBackspace,
                         ::testing::Values(EraseCase{"ansi-bbs", "ab\bc\r"}, EraseCase{"vt", "ab\x7f" "c\r"}),
                         [](const auto& row) { return std::string(row.param.terminal[0] == 'v' ? "Vt" : "AnsiBbs"); });

// A program that closes its streams but goes on running leaves the relay nothing to wait on,
// which must not turn the wait into a spin.
TEST(ChildOnTelnet, ProgramThatClosesItsStreamsIsWaitedForQuietly) {
  Bbs bbs(with_programs);
  ZoltProcess zolt(on_link(bbs, "telnet:3"));
  zolt.read_until("C:\\> ");
  zolt.send(agreement);
  Usage before = usage_of(zolt.pid());
  zolt.send("QUIETLY\r\n");
  std::string got = zolt.read_until("quiet\r\n");
  ASSERT_NE(got.find("quiet\r\n"), std::string::npos) << got;
  EXPECT_NE(zolt.read_until("C:\\> ", 4000).find("C:\\> "), std::string::npos);
  // A fifth of a second on the processor over the program's second.
  EXPECT_LT(usage_of(zolt.pid()).cpu_ns - before.cpu_ns, 200'000'000);
}

// A program that fills the line while the caller takes nothing, then closes its streams and
// runs on: the relay has no room for what it still holds, and the closed side must not wake
// every wait until the program ends.
struct FloodCase {
  const char* name;
  std::string link, start, key;
};

void PrintTo(const FloodCase& c, std::ostream* out) { *out << c.name; }

class ProgramClosesWhileTheCallerReadsNothing : public ::testing::TestWithParam<FloodCase> {};

TEST_P(ProgramClosesWhileTheCallerReadsNothing, IsWaitedForQuietly) {
  const FloodCase& c = GetParam();
  Bbs bbs(with_programs);
  ZoltProcess zolt(on_link(bbs, c.link));
  start_program(zolt, c.link, c.start, c.key);
  usleep(1500000);  // the program has filled the line and closed its streams
  Usage before = usage_of(zolt.pid());
  usleep(1500000);
  EXPECT_LT(usage_of(zolt.pid()).cpu_ns - before.cpu_ns, 300'000'000);
  EXPECT_NE(zolt.read_until("C:\\> ", 15000).find("C:\\> "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramClosesWhileTheCallerReadsNothing,
                         ::testing::Values(FloodCase{"DoorOnRawLink", "fd:3", "FLOODER\r", ""},
                                           FloodCase{"DoorOnTelnet", "telnet:3", "FLOODER\r\n", ""},
                                           FloodCase{"TransferProgramOnTelnet", "telnet:3", "COPY DATA.TXT\r\n", "F"}),
                         [](const auto& row) { return std::string(row.param.name); });

// What the caller types while a program runs and the program never reads is the shell's, as it
// would be had the caller typed it a moment later.
class TypeAheadDuringAProgram : public ::testing::TestWithParam<FloodCase> {};

TEST_P(TypeAheadDuringAProgram, GoesBackToTheShell) {
  const FloodCase& c = GetParam();
  Bbs bbs(with_programs);
  ZoltProcess zolt(on_link(bbs, c.link));
  const std::string end_of_line = c.link.rfind("telnet", 0) == 0 ? "\r\n" : "\r";
  start_program(zolt, c.link, c.start, c.key);
  ASSERT_NE(zolt.take_until("sleeping").find("sleeping"), std::string::npos);
  zolt.send("VER" + end_of_line);
  ASSERT_NE(zolt.take_until("C:\\> ").find("C:\\> "), std::string::npos);
  std::string after = zolt.take_until("C:\\> ", 3000);
  EXPECT_NE(after.find("ZOLT Version"), std::string::npos) << ::testing::PrintToString(after);
  zolt.send("EXIT" + end_of_line);
  EXPECT_EQ(zolt.wait_exit(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, TypeAheadDuringAProgram,
                         ::testing::Values(FloodCase{"DoorOnRawLink", "fd:3", "SLEEPER\r", ""},
                                           FloodCase{"DoorOnTelnet", "telnet:3", "SLEEPER\r\n", ""},
                                           FloodCase{"TransferProgramOnTelnet", "telnet:3", "COPY DATA.TXT\r\n", "S"}),
                         [](const auto& row) { return std::string(row.param.name); });

// A caller who sends on and on to a program that reads nothing is held back once a bounded
// amount waits for the program: the node's memory does not grow with what is sent.
class CallerFloodsAProgram : public ::testing::TestWithParam<FloodCase> {};

TEST_P(CallerFloodsAProgram, MemoryStaysBounded) {
  const FloodCase& c = GetParam();
  Bbs bbs(with_programs);
  ZoltProcess zolt(on_link(bbs, c.link));
  start_program(zolt, c.link, c.start, c.key);
  ASSERT_NE(zolt.read_until("idling").find("idling"), std::string::npos);
  long long before_kb = memory_kb(zolt.pid(), "VmRSS");
  const std::string flood(65536, 'x');
  size_t sent = 0;
  for (auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500); std::chrono::steady_clock::now() < end;) {
    ssize_t n = ::send(zolt.peer(), flood.data(), flood.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) sent += static_cast<size_t>(n);
    else usleep(1000);
  }
  EXPECT_LT(memory_kb(zolt.pid(), "VmHWM") - before_kb, 4 * 1024) << sent << " bytes sent";
}

INSTANTIATE_TEST_SUITE_P(Cases, CallerFloodsAProgram,
                         ::testing::Values(FloodCase{"DoorOnRawLink", "fd:3", "IDLER\r", ""},
                                           FloodCase{"DoorOnTelnet", "telnet:3", "IDLER\r\n", ""},
                                           FloodCase{"TransferProgramOnTelnet", "telnet:3", "COPY DATA.TXT\r\n", "I"}),
                         [](const auto& row) { return std::string(row.param.name); });

struct HoldCase {
  const char* name;
  std::string link, entry, started;
  int signal_number;  // 0: the caller's end of the line closes
  int seconds;        // the bound on the end: a program that ignores SIGHUP is sent SIGTERM five seconds on
  int alive_seconds = 0;  // the group still runs this long after the line went (SIGKILL comes ten seconds on)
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
  pid_t group = program_group(bbs, "program.pid");
  ASSERT_GT(group, 0);
  if (c.signal_number == 0)
    zolt.close_peer();
  else
    kill(zolt.pid(), c.signal_number);
  if (c.alive_seconds > 0) {
    sleep(static_cast<unsigned>(c.alive_seconds));
    EXPECT_FALSE(group_gone(group)) << "the program was given its time to end";
  }
  EXPECT_EQ(zolt.wait_exit(c.seconds * 1000), 200);
  EXPECT_TRUE(group_gone(group));
}

INSTANTIATE_TEST_SUITE_P(Cases, LineGoesWhileAProgramRuns,
                         ::testing::Values(HoldCase{"RawHangupEnough", "fd:3", "NAPPER", "napping", 0, 2},
                                           HoldCase{"RawIgnoresHangup", "fd:3", "HOLDER", "holding", 0, 7},
                                           HoldCase{"TelnetHangupEnough", "telnet:3", "NAPPER", "napping", 0, 2},
                                           HoldCase{"TelnetIgnoresHangup", "telnet:3", "HOLDER", "holding", 0, 7},
                                           HoldCase{"RawIgnoresHangupAndTerminate", "fd:3", "STUBBORN", "stubborn", 0, 11, 4},
                                           HoldCase{"TerminateSignalAlsoEndsTheGroup", "fd:3", "NAPPER", "napping",
                                                    SIGTERM, 3}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
