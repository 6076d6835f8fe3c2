// The caller's link through the real binary: over a socket pair (fd:N), over telnet on a socket
// pair, and over a serial line that is a pseudo-terminal; what the caller sees as they type,
// and how a call ends when the line goes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "bbs.h"

namespace {

const std::string greeting_end = "for accepted commands\r\n";
const char IAC = '\xff', WILL = '\xfb', WONT = '\xfc', DO = '\xfd', DONT = '\xfe';

std::string s(std::initializer_list<char> bytes) { return std::string(bytes); }

// Node 1 at the speed given, its start directory a host path.
struct Node : Bbs {
  explicit Node(const std::string& speed = "2400") : Bbs({.drop = {.speed = speed}, .host_start = true}) {}
  ZoltOptions options(const std::string& link = "") const {
    ZoltOptions o = call();
    if (!link.empty()) o.env.push_back({"ZOLT_LINK", link});
    return o;
  }
};

// Reads the greeting up to and including the first prompt (some of it may be in hand already);
// gives the prompt's text.
std::string read_greeting(ZoltProcess& zolt, std::string got = "") {
  if (got.find(greeting_end) == std::string::npos) got += zolt.read_until(greeting_end);
  size_t end = got.find(greeting_end);
  if (end == std::string::npos) return "no greeting: " + got;
  std::string prompt = got.substr(end + greeting_end.size());
  if (prompt.find("> ") == std::string::npos) prompt += zolt.read_until("> ");
  return prompt;
}

bool group_gone(pid_t group) { return kill(-group, 0) != 0 && errno == ESRCH; }

struct EditCase {
  const char* name;
  std::string typed;
  std::string echo;  // what the caller sees before the dispatcher's "\r\n"
};

void PrintTo(const EditCase& c, std::ostream* out) { *out << c.name; }

class RawLinkEditing : public ::testing::TestWithParam<EditCase> {};

TEST_P(RawLinkEditing, EchoThenOneFreshPrompt) {
  Node node;
  ZoltProcess zolt(node.options());
  std::string prompt = read_greeting(zolt);
  ASSERT_NE(prompt.find("> "), std::string::npos) << prompt;
  zolt.send(GetParam().typed);
  std::string expected = GetParam().echo + "\r\n" + prompt;
  EXPECT_EQ(zolt.read_until(expected, 3000), expected);
  // No second line: nothing follows the fresh prompt.
  EXPECT_EQ(zolt.read_for(300), "");
  zolt.send("EXIT\r");
  EXPECT_EQ(zolt.wait_exit(), 1);
}

const std::string erase = "\b \b";

INSTANTIATE_TEST_SUITE_P(
    Cases, RawLinkEditing,
    ::testing::Values(EditCase{"EndedByCr", "XYZ\r", "XYZ"}, EditCase{"EndedByLf", "XYZ\n", "XYZ"},
                      EditCase{"CrAloneIsEmpty", "\r", ""},
                      EditCase{"BackspaceRemovesOne", "AB\bC\r", "AB" + erase + "C"},
                      EditCase{"BackspaceAndEscapeOnEmptyLineSendNothing", "\b\x1b\r", ""},
                      EditCase{"EscapeErasesAllAndTypingGoesOn", "ABCDE\x1b" "F\r",
                               "ABCDE" + erase + erase + erase + erase + erase + "F"},
                      EditCase{"DelIsOrdinary", "A\x7f\r", "A\x7f"},
                      EditCase{"NulEchoesNothingButBackspaceStillErasesIt", s({'A', '\0', '\b', 'B', '\r'}),
                               "A" + erase + "B"},
                      EditCase{"HighBytesEcho", "\xb0\xdb\r", "\xb0\xdb"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(RawLink, CrLfLeavesAnEmptyLineBehind) {
  Node node;
  ZoltProcess zolt(node.options());
  std::string prompt = read_greeting(zolt);
  zolt.send("XY\r\n");
  std::string expected = "XY\r\n" + prompt + "\r\n" + prompt;
  EXPECT_EQ(zolt.read_until(expected, 3000), expected);
}

TEST(RawLink, FullLineTakesNoMoreBytes) {
  Node node;
  ZoltProcess zolt(node.options());
  std::string prompt = read_greeting(zolt);
  zolt.send(std::string(130, 'A') + "\bB\r");
  // 126 bytes fit; the rest are dropped unseen, and editing still works on the full line.
  std::string expected = std::string(126, 'A') + erase + "B\r\n" + prompt;
  EXPECT_EQ(zolt.read_until(expected, 3000), expected);
  zolt.send("EXIT\r");
  EXPECT_EQ(zolt.wait_exit(), 1);
}

TEST(RawLink, LocalCallNeverTouchesTheLink) {
  Node node("0");
  ZoltProcess zolt(node.options());
  EXPECT_EQ(zolt.read_for(500), "");
  zolt.send("EXIT\r");
  EXPECT_EQ(zolt.read_for(300), "");
  EXPECT_EQ(zolt.wait_exit(300), -1);  // still waiting for the sysop's keyboard
}

// stdio: the caller's socket is standard input and output, as Linux BBSes start native doors.
TEST(StdioLink, GreetsEchoesAndEnds) {
  Node node;
  ZoltOptions options = node.options("stdio");
  options.link = ZoltOptions::Link::Stdio;
  ZoltProcess zolt(options);
  std::string greeting = zolt.read_until("C:\\> ");
  EXPECT_NE(greeting.find(greeting_end), std::string::npos) << greeting;
  zolt.send("AB\bC\r");
  EXPECT_EQ(zolt.read_until("C:\\> "), "AB\b \bC\r\n\r\nC:\\> ");
  zolt.close_peer();
  EXPECT_EQ(zolt.wait_exit(), 200);
}

TEST(LinkSetting, LinkThatCannotBeHadEndsStartUpWithCodeOne) {
  Node node;
  for (const char* link : {"fd:9", "serial:/nonexistent/ttyS9", "telnet:9"}) {
    ZoltOptions options = node.options(link);
    options.link = ZoltOptions::Link::None;
    std::string error;
    EXPECT_EQ(run_zolt(options, &error), 1) << link;
    EXPECT_EQ(error.rfind("zolt: ZOLT_LINK: ", 0), 0u) << error;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
  }
}

// The ways a line goes: the caller hangs up, or the BBS signals the node.
struct DropCase {
  const char* name;
  int signal_number;  // 0: the peer closes its end
};

void PrintTo(const DropCase& c, std::ostream* out) { *out << c.name; }

class CarrierLoss : public ::testing::TestWithParam<DropCase> {};

TEST_P(CarrierLoss, AtThePromptEndsAtOnceWithoutALogLine) {
  Node node;
  ZoltProcess zolt(node.options());
  read_greeting(zolt);
  zolt.send("AB");
  zolt.read_until("AB");
  if (GetParam().signal_number == 0)
    zolt.close_peer();
  else
    kill(zolt.pid(), GetParam().signal_number);
  EXPECT_EQ(zolt.wait_exit(1000), 200);
  EXPECT_EQ(access(node.tree.path("home/zt.log").c_str(), F_OK), -1);
  EXPECT_TRUE(group_gone(zolt.pid()));
}

INSTANTIATE_TEST_SUITE_P(Cases, CarrierLoss,
                         ::testing::Values(DropCase{"PeerCloses", 0}, DropCase{"Hangup", SIGHUP},
                                           DropCase{"Terminate", SIGTERM}, DropCase{"BrokenPipe", SIGPIPE}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(CarrierLossDuringOutput, EndsTheCallWhileOutputIsHeldUp) {
  Node node;
  ZoltProcess zolt(node.options());
  read_greeting(zolt);
  // Each escape erases a full line: far more output than the socket holds while nobody reads.
  std::string burst;
  for (int i = 0; i < 2000; ++i) burst += std::string(120, 'A') + "\x1b";
  std::thread typist([&] { zolt.send(burst); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(zolt.running()) << "should still be sending";
  shutdown(zolt.peer(), SHUT_RDWR);
  typist.join();
  EXPECT_EQ(zolt.wait_exit(1000), 200);
  EXPECT_EQ(access(node.tree.path("home/zt.log").c_str(), F_OK), -1);
}

// Telnet on the socket pair: the client's side is played byte by byte.
const std::string opening = s({IAC, WILL, '\x01', IAC, WILL, '\x03', IAC, DO, '\x00', IAC, WILL, '\x00'});
const std::string agreement = s({IAC, DO, '\x01', IAC, DO, '\x03', IAC, WILL, '\x00', IAC, DO, '\x00'});

std::string telnet_greeting(ZoltProcess& zolt, const std::string& answer) {
  std::string first = zolt.read_until(opening);
  if (first.substr(0, opening.size()) != opening) return "no negotiation first: " + first;
  zolt.send(answer);
  return read_greeting(zolt, first.substr(opening.size()));
}

struct TelnetLineCase {
  const char* name;
  std::string answer;  // the client's reply to the opening negotiation
  std::string typed;
  std::string echo;
};

void PrintTo(const TelnetLineCase& c, std::ostream* out) { *out << c.name; }

class TelnetLines : public ::testing::TestWithParam<TelnetLineCase> {};

TEST_P(TelnetLines, OneLineEachAndNothingAfter) {
  Node node;
  ZoltProcess zolt(node.options("telnet:3"));
  std::string prompt = telnet_greeting(zolt, GetParam().answer);
  ASSERT_NE(prompt.find("> "), std::string::npos) << prompt;
  zolt.send(GetParam().typed);
  std::string expected = GetParam().echo + "\r\n" + prompt;
  EXPECT_EQ(zolt.read_until(expected, 3000), expected);
  EXPECT_EQ(zolt.read_for(300), "");
  zolt.send("EXIT\r\n");
  EXPECT_EQ(zolt.wait_exit(), 1);
}

const std::string refusal = s({IAC, DONT, '\x01', IAC, DONT, '\x03', IAC, WONT, '\x00', IAC, DONT, '\x00'});

INSTANTIATE_TEST_SUITE_P(
    Cases, TelnetLines,
    ::testing::Values(TelnetLineCase{"CrLf", agreement, "AB\r\n", "AB"},
                      TelnetLineCase{"CrNul", agreement, s({'A', 'B', '\r', '\0'}), "AB"},
                      TelnetLineCase{"CrAlone", agreement, "AB\r", "AB"},
                      TelnetLineCase{"CrLfFromAClientThatRefusesEverything", refusal, "AB\r\n", "AB"},
                      TelnetLineCase{"CrNulFromAClientThatRefusesEverything", refusal, s({'A', '\r', '\0'}), "A"},
                      TelnetLineCase{"IacBothWays", agreement, s({'A', IAC, IAC, 'B', '\r', '\n'}),
                                     s({'A', IAC, IAC, 'B'})},
                      TelnetLineCase{"CommandsInTheMiddleAreNotTyped", agreement,
                                     s({'A', IAC, '\xf1', IAC, WILL, '\x00', 'B', '\r', '\0'}), "AB"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Telnet, RefusesWhatItDoesNotSpeak) {
  Node node;
  ZoltProcess zolt(node.options("telnet:3"));
  telnet_greeting(zolt, agreement);
  zolt.send(s({IAC, DO, '\x18', IAC, WILL, '\x1f'}));
  EXPECT_EQ(zolt.read_until(s({IAC, DONT, '\x1f'})), s({IAC, WONT, '\x18', IAC, DONT, '\x1f'}));
}

TEST(Telnet, PeerCloseEndsTheCall) {
  Node node;
  ZoltProcess zolt(node.options("telnet:3"));
  std::string prompt = telnet_greeting(zolt, agreement);
  ASSERT_NE(prompt.find("> "), std::string::npos) << prompt;
  zolt.close_peer();
  EXPECT_EQ(zolt.wait_exit(1000), 200) << zolt.standard_error();
}

// A serial line played by a pseudo-terminal: the program opens the slave as its COM port.
TEST(SerialLink, GreetsEchoesAndEndsWhenTheLineCloses) {
  Node node;
  PtyLine line;
  ZoltOptions options = node.options("serial:" + line.slave());
  options.link = ZoltOptions::Link::None;
  ZoltProcess zolt(options);
  std::string got = line.read_until(greeting_end);
  ASSERT_NE(got.find(greeting_end), std::string::npos) << got;
  std::string prompt = got.substr(got.find(greeting_end) + greeting_end.size());
  if (prompt.find("> ") == std::string::npos) prompt += line.read_until("> ");
  // Raw mode: what is typed arrives as typed, and nothing of ours is translated on the way out.
  ASSERT_TRUE(line.send("AB\bC\r"));
  std::string expected = "AB\b \bC\r\n" + prompt;
  EXPECT_EQ(line.read_until(expected), expected);
  // The line going down.
  line.close();
  EXPECT_EQ(zolt.wait_exit(1500), 200);
}

}  // namespace
