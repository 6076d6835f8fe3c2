// The stdio link on a terminal, as a BBS that gives its doors a pseudo-terminal starts them: the
// caller's keys arrive one by one and are echoed once (by us, not by the terminal), and the
// terminal gets back what we changed at every exit, while a change someone else made meanwhile
// stays.
#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "bbs.h"
#include "node_idle.h"
#include "tmux_window.h"

namespace {

const std::string prompt = "C:\\> ";

size_t count_of(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A remote call whose standard input and output, and controlling terminal, are a pseudo-terminal;
// the test looks at its modes through a descriptor of its own.
struct TerminalCall {
  Bbs bbs{{.files = {{"home/ztuser.hlp", numbered_lines("help line", 60)}}}};
  PtyLine line;
  int look = open(line.slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios before = modes();
  ZoltProcess zolt{options()};

  ~TerminalCall() { close(look); }
  ZoltOptions options() const {
    ZoltOptions o = bbs.call();
    o.link = ZoltOptions::Link::Terminal;
    o.terminal = line.slave();
    return o;
  }
  termios modes() const {
    termios now{};
    tcgetattr(look, &now);
    return now;
  }
};

TEST(StdioOnATerminal, KeysEchoOnceAndSingleKeyWaitsAnswerAtOnce) {
  TerminalCall call;
  ASSERT_NE(call.line.take_until(prompt).find(prompt), std::string::npos);
  termios during = call.modes();
  EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(during.c_oflag & OPOST, 0u);
  EXPECT_EQ(during.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
  EXPECT_EQ(during.c_cflag & (CSIZE | PARENB), static_cast<tcflag_t>(CS8));

  call.line.send("VER\r");
  std::string answer = call.line.take_until(prompt);
  EXPECT_EQ(count_of(answer, "VER"), 1u) << ::testing::PrintToString(answer);

  // The More pause takes one key, with no Enter behind it.
  call.line.send("HELP\r");
  ASSERT_NE(call.line.take_until("-- More --").find("-- More --"), std::string::npos);
  call.line.send(" ");
  EXPECT_NE(call.line.take_until("help line 30").find("help line 30"), std::string::npos);
}

struct EndCase {
  const char* name;
  int signal_number;  // 0: the caller types EXIT
  int code;
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class TerminalPutBack : public ::testing::TestWithParam<EndCase> {};

// Meanwhile another process gives the terminal another speed and interrupt character: fields we
// never changed, which keep its values.
TEST_P(TerminalPutBack, AtEveryExit) {
  const EndCase& c = GetParam();
  TerminalCall call;
  ASSERT_NE(call.line.take_until(prompt).find(prompt), std::string::npos);
  termios changed = call.modes();
  cfsetspeed(&changed, B9600);
  changed.c_cc[VINTR] = 7;
  ASSERT_EQ(tcsetattr(call.look, TCSANOW, &changed), 0);
  termios expected = call.before;
  cfsetspeed(&expected, B9600);
  expected.c_cc[VINTR] = 7;

  if (c.signal_number == 0)
    call.line.send("EXIT\r");
  else
    kill(call.zolt.pid(), c.signal_number);
  EXPECT_EQ(call.zolt.wait_exit(), c.code);
  termios after = call.modes();
  EXPECT_EQ(after.c_iflag, expected.c_iflag);
  EXPECT_EQ(after.c_oflag, expected.c_oflag);
  EXPECT_EQ(after.c_cflag, expected.c_cflag);
  EXPECT_EQ(after.c_lflag, expected.c_lflag);
  for (unsigned i = 0; i < NCCS; ++i) EXPECT_EQ(after.c_cc[i], expected.c_cc[i]) << "control character " << i;
}

INSTANTIATE_TEST_SUITE_P(Ends, TerminalPutBack,
                         ::testing::Values(EndCase{"Exit", 0, 1}, EndCase{"HangUp", SIGHUP, 200},
                                           EndCase{"Terminate", SIGTERM, 200}),
                         [](const auto& row) { return std::string(row.param.name); });

// A caller whose terminal stops taking output in the middle of a long TYPE, just after it took a
// little: the room it left is less than the node would write in one go, and a hang-up or a
// terminate signal from the BBS must still end the call at once, whatever is unsent.
class StalledTerminal : public ::testing::TestWithParam<EndCase> {};

TEST_P(StalledTerminal, DoesNotHoldTheEnd) {
  const EndCase& c = GetParam();
  TerminalCall call;
  call.bbs.tree.write("files/files.bbs", "BIG.TXT  Long\r\n");
  call.bbs.tree.write("files/BIG.TXT", std::string(2 << 20, 'x'));
  ASSERT_NE(call.line.take_until(prompt).find(prompt), std::string::npos);
  call.line.send("TYPE BIG.TXT\r");
  ASSERT_NE(call.line.take_until("Displaying").find("Displaying"), std::string::npos);
  // The terminal fills, and the node waits for room to write: a node still writing passes
  // through poll only for a moment, a waiting one is found there look after look.
  int looks = 0;
  ASSERT_TRUE(wait_for([&] {
    looks = node_in_poll(call.zolt.pid()) ? looks + 1 : 0;
    return looks == 5;
  }));
  ASSERT_TRUE(call.zolt.running());
  kill(call.zolt.pid(), c.signal_number);
  auto start = std::chrono::steady_clock::now();
  usleep(100000);
  for (int i = 0; i < 10; ++i) {
    pollfd ready{call.line.master(), POLLIN, 0};
    char some[300];
    if (poll(&ready, 1, 200) <= 0 || read(call.line.master(), some, sizeof some) <= 0) break;
  }
  EXPECT_EQ(call.zolt.wait_exit(8000), c.code);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

INSTANTIATE_TEST_SUITE_P(Ends, StalledTerminal,
                         ::testing::Values(EndCase{"HangUp", SIGHUP, 200}, EndCase{"Terminate", SIGTERM, 200}),
                         [](const auto& row) { return std::string(row.param.name); });

// Two remote nodes started from one shell in one terminal, each on a line of its own: with no
// console named, neither draws on that terminal or changes its modes, during the calls or after.
TEST(TwoNodesFromOneTerminal, LeaveItAlone) {
  Bbs bbs;
  bbs.add_node(2);
  PtyLine lines[2];
  std::string nodes;
  for (int node = 1; node <= 2; ++node) {
    ZoltOptions o = bbs.call(node);
    o.env.push_back({"ZOLT_LINK", "serial:" + lines[node - 1].slave()});
    nodes += shell_command(o) + " & ";
  }
  TmuxWindow window("stty -g > " + bbs.tree.path("before") + "; " + nodes + "wait; stty -g > " +
                    bbs.tree.path("after") + "; echo both ended; sleep 60");
  for (PtyLine& line : lines) ASSERT_NE(line.take_until(prompt).find(prompt), std::string::npos);
  std::string pane_tty = window.tmux("display-message -p '#{pane_tty}'");
  while (!pane_tty.empty() && pane_tty.back() == '\n') pane_tty.pop_back();
  EXPECT_EQ(run("stty -g < " + pane_tty), bbs.tree.read("before"));

  for (PtyLine& line : lines) line.send("EXIT\r");
  std::string picture = window.wait_for("both ended");
  EXPECT_NE(picture.find("both ended"), std::string::npos) << picture;
  EXPECT_EQ(picture.find("ZOLT"), std::string::npos) << picture;
  EXPECT_EQ(picture.find("C:\\>"), std::string::npos) << picture;
  EXPECT_EQ(bbs.tree.read("after"), bbs.tree.read("before"));
}

}  // namespace
