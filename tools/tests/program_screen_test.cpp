// An external program of a remote call as the sysop sees and joins it: a door's output on the
// node's screen and every spy's as it writes it, the sysop's keys (a spy's, the console's) going
// to it, and a transfer, whose stream is not for the screen, shown by a notice instead.
#include <gtest/gtest.h>

#include <string>

#include "process_usage.h"
#include "spy_support.h"

namespace {

// Asks, reads one line, answers with it and waits for the caller's line before it ends.
const char* door_menu = "ASKER Ask a question%echo 'door: your name?'; read -r name; echo \"door: hello [$name]\"; read -r done\r\n";

bool shows(const Screen& screen, const std::string& text) {
  for (size_t row = 0; row < 25 && row < screen.size(); ++row)
    if (screen[row].find(text) != std::string::npos) return true;
  return false;
}

auto showing(const std::string& text) {
  return [text](const Screen& screen) { return shows(screen, text); };
}

// The prompts that come within ms: one after a program, two if what the sysop typed for it had
// been left to run as a command.
int prompts_within(ZoltProcess& zolt, int ms) {
  std::string got = zolt.read_for(ms);
  int count = 0;
  for (size_t at = got.find("C:\\> "); at != std::string::npos; at = got.find("C:\\> ", at + 1)) ++count;
  return count;
}

TEST(ProgramOnScreen, SpySeesTheDoorAndWhatItTypesReachesIt) {
  HeadlessNode node({.files = {{"home/batch.bbs", door_menu}}});
  node.prompt();
  RawSpy spy(node.socket_path());
  ASSERT_TRUE(spy.wait_for(node.dump()));
  node.zolt.send("ASKER\r");
  node.zolt.take_until("door: your name?");
  EXPECT_TRUE(spy.wait_until(showing("door: your name?"))) << "the spy sees the door's output";
  EXPECT_TRUE(shows(node.dump(), "door: your name?")) << "so does the node's own screen";
  EXPECT_EQ(spy.top_row().find("external program"), std::string::npos) << "and no notice over it";

  // Backspace, which the spy sends as the keyboard gives it (8), edits the line as the door's
  // terminal does.
  spy.send_keys("Sax\bm\r");
  EXPECT_NE(node.zolt.take_until("door: hello [Sam]").find("door: hello [Sam]"), std::string::npos);
  EXPECT_TRUE(spy.wait_until(showing("door: hello [Sam]")));
  Screen now = node.dump();
  EXPECT_TRUE(shows(now, "Sam")) << "the door's echo of the keys is drawn too";
  EXPECT_TRUE(spy.wait_for(now));

  node.zolt.send("\r");
  node.zolt.take_until("\x1b[0m\x1b[2J\x0c");
  EXPECT_EQ(prompts_within(node.zolt, 500), 1) << "nothing the spy typed was left for the shell";
  EXPECT_TRUE(node.zolt.running());
}

// A spy that types more than the keyboard holds at once and then goes, its pictures unread:
// all of it reaches the door.
TEST(ProgramOnScreen, KeysOfASpyThatWentReachTheDoor) {
  HeadlessNode node({.files = {{"home/batch.bbs", "WAITER Wait%echo waiting; read -r x; echo \"door read [$x]\"\r\n"}}});
  node.prompt();
  RawSpy spy(node.socket_path());
  ASSERT_TRUE(spy.connected());
  node.zolt.send("WAITER\r");
  node.zolt.take_until("waiting");
  const std::string typed = std::string(32, 'a') + std::string(32, 'b') + std::string(32, 'c');
  for (size_t at = 0; at < typed.size(); at += spy_max_keys) spy.send_keys(typed.substr(at, spy_max_keys));
  spy.send_keys("\r");
  spy.hang_up();
  std::string seen = node.zolt.take_until("door read [" + typed + "]");
  EXPECT_NE(seen.find("door read [" + typed + "]"), std::string::npos) << seen;
  EXPECT_EQ(prompts_within(node.zolt, 500), 1);
}

// The console of a remote call: the sysop's keyboard there reaches the door too, and the screen
// that the console paints holds the door's output.
TEST(ProgramOnScreen, ConsoleKeysReachTheDoor) {
  PtyLine console;
  HeadlessNode node({.files = {{"home/batch.bbs", door_menu}}, .env = {{"ZOLT_CONSOLE", "tty:" + console.slave()}}});
  node.prompt();
  node.zolt.send("ASKER\r");
  node.zolt.take_until("door: your name?");
  // The console paints the screen in its own terms, moving over cells that stay blank; the
  // door's words are among them.
  EXPECT_NE(console.read_until("name?").find("name?"), std::string::npos);
  // The console's Backspace key (DEL), decoded and given back as the door's erase character.
  ASSERT_TRUE(console.send("Sux\x7f" "e\r"));
  EXPECT_NE(node.zolt.take_until("door: hello [Sue]").find("door: hello [Sue]"), std::string::npos);
  EXPECT_TRUE(shows(node.dump(), "door: hello [Sue]"));
  node.zolt.send("\r");
  node.zolt.take_until("\x1b[0m\x1b[2J\x0c");
  EXPECT_EQ(prompts_within(node.zolt, 500), 1);
  console.read_until("", 100);
}

// A door that waits costs the node no wake-up, with a spy watching.
TEST(ProgramOnScreen, WaitingDoorDoesNotWakeTheNode) {
  HeadlessNode node({.files = {{"home/batch.bbs", door_menu}}});
  node.prompt();
  RawSpy spy(node.socket_path());
  ASSERT_TRUE(spy.connected());
  node.zolt.send("ASKER\r");
  node.zolt.take_until("door: your name?");
  ASSERT_TRUE(spy.wait_until(showing("door: your name?")));
  pause_ms(300);
  Usage before = usage_of(node.zolt.pid());
  pause_ms(2500);
  Usage after = usage_of(node.zolt.pid());
  EXPECT_LE(after.wakes - before.wakes, 0);
}

// A transfer speaks its own stream on the line, which the screen must not draw: the spies are
// told on the status row instead, get the node's screen back when it ends, and what they type
// meanwhile is dropped rather than left to run as a command.
TEST(ProgramOnScreen, TransferShowsTheNoticeAndDropsTheSpysKeys) {
  HeadlessNode node({.files = {{"files/files.bbs", "README.TXT Read me\r\n"},
                               {"files/README.TXT", "text\r\n"},
                               {"home/protocol.bbs", "W Waiting%echo waiting; read -r x; echo \"got [$x]\"\r\n"}}});
  node.prompt();
  RawSpy spy(node.socket_path());
  ASSERT_TRUE(spy.wait_for(node.dump()));
  node.zolt.send("COPY README.TXT\r");
  node.zolt.take_until("What Protocol? ");
  node.zolt.send("W");
  node.zolt.take_until("waiting");
  auto told = [](const Screen& screen) { return screen[0].find("an external program is running") != std::string::npos; };
  EXPECT_TRUE(spy.wait_until(told));
  EXPECT_FALSE(shows(node.dump(), "waiting")) << "the transfer's bytes are not drawn";
  spy.send_keys("DIR\r");
  pause_ms(200);
  node.zolt.send("done\n");
  EXPECT_NE(node.zolt.take_until("got [done]").find("got [done]"), std::string::npos);
  std::string after = node.zolt.read_for(500);
  EXPECT_EQ(after.find("Directory of"), std::string::npos) << "the spy's DIR never ran: " << after;
  Screen screen = node.dump();
  EXPECT_FALSE(told(screen)) << "the node's own screen never has it";
  EXPECT_TRUE(spy.wait_for(screen));
}

// A local call's program draws on the console's own terminal, which the node's screen can't
// follow: the spies are shown the notice, and what they type is dropped, not left for the shell.
TEST(ProgramOnScreen, LocalCallsProgramShowsTheNoticeAndDropsTheSpysKeys) {
  PtyLine console;
  Bbs bbs({.drop = {.speed = "0"}, .files = {{"home/batch.bbs", "WAITER Wait%echo waiting; read -r x; echo \"got [$x]\"\r\n"}}});
  ZoltOptions call = bbs.call();
  call.env.push_back({"ZOLT_CONSOLE", "tty:" + console.slave()});
  call.env.push_back({"ZOLT_SCREEN_DUMP", bbs.tree.path("screen.dump")});
  ZoltProcess zolt(call);
  ASSERT_NE(console.read_until("C:\\>").find("C:\\>"), std::string::npos);
  RawSpy spy(bbs.tree.path("home/.zolt-spy.1"));
  ASSERT_TRUE(spy.connected());
  ASSERT_TRUE(console.send("WAITER\r"));
  console.read_until("waiting");
  EXPECT_TRUE(spy.wait_until([](const Screen& screen) { return screen[0].find("an external program is running") != std::string::npos; }));
  spy.send_keys("DIR\r");
  pause_ms(200);
  ASSERT_TRUE(console.send("done\r"));
  EXPECT_NE(console.read_until("got [done]").find("got [done]"), std::string::npos);
  console.read_until("C:\\>");
  std::string after = console.read_until("", 500);
  EXPECT_EQ(after.find("Directory"), std::string::npos) << "the spy's DIR never ran";
  EXPECT_EQ(fetch_screen_dump(zolt.pid(), bbs.tree.path("screen.dump")).find("Directory"), std::string::npos);
  ASSERT_TRUE(console.send("EXIT\r"));
  for (int reads = 0; reads < 100 && zolt.running(); ++reads) console.read_until("", 50);
  EXPECT_EQ(zolt.wait_exit(), 1);
}

// The spy's hang-up ends the call during a program as at the prompt.
struct HangUpCase {
  const char* name;
  const char* typed;  // what starts the program
  const char* started;
};

class ProgramHangUp : public ::testing::TestWithParam<HangUpCase> {};

TEST_P(ProgramHangUp, FromASpyEndsTheCallWith200) {
  const HangUpCase& c = GetParam();
  HeadlessNode node({.files = {{"files/files.bbs", "README.TXT Read me\r\n"},
                               {"files/README.TXT", "text\r\n"},
                               {"home/batch.bbs", door_menu},
                               {"home/protocol.bbs", "W Waiting%echo waiting; read -r x\r\n"}}});
  node.prompt();
  RawSpy spy(node.socket_path());
  ASSERT_TRUE(spy.connected());
  node.zolt.send(c.typed);
  if (std::string(c.typed).rfind("COPY", 0) == 0) {
    node.zolt.take_until("What Protocol? ");
    node.zolt.send("W");
  }
  node.zolt.take_until(c.started);
  spy.send_hang_up();
  EXPECT_EQ(node.zolt.wait_exit(), 200);
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramHangUp,
                         ::testing::Values(HangUpCase{"Door", "ASKER\r", "door: your name?"},
                                           HangUpCase{"Transfer", "COPY README.TXT\r", "waiting"}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
