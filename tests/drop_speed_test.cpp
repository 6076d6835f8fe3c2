// The drop file's speed as Linux hosts write it: shown in the greeting and the status line,
// logged, and deciding between a remote call and a local one.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "bbs.h"

namespace {

const std::string prompt = "\r\nC:\\> ";

struct SpeedCase {
  const char* name;
  std::string speed;  // drop-file line 5 begins with it
  std::string shown;
  bool remote;
};

void PrintTo(const SpeedCase& c, std::ostream* os) { *os << c.name; }

class DropSpeed : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(DropSpeed, ShownLoggedAndDecidesTheCall) {
  const SpeedCase& c = GetParam();
  Bbs bbs({.drop = {.speed = c.speed + " BAUD,N,8,1"}});
  const TempTree& tree = bbs.tree;
  ZoltOptions o = bbs.call();
  o.env.push_back({"ZOLT_SCREEN_DUMP", tree.path("dump.txt")});
  // The sysop's keyboard for a local call: the console on a pseudo-terminal whose master the
  // test types on.
  PtyLine console;
  if (!c.remote) o.env.push_back({"ZOLT_CONSOLE", "tty:" + console.slave()});
  ZoltProcess zolt(o);
  const std::string running = "Running on node 1 at COM2 at " + c.shown + " baud\r\n";
  if (c.remote) {
    EXPECT_NE(zolt.read_until(prompt).find(running), std::string::npos);
    zolt.send("PAGE\r");
    EXPECT_NE(zolt.read_until(prompt).find("BEEP!"), std::string::npos);
    zolt.send("EXIT\r");
  } else {
    ASSERT_NE(console.read_until("C:\\>").find("C:\\>"), std::string::npos);
    ASSERT_TRUE(console.send("PAGE\rEXIT\r"));
    // What the console paints is read all along, so that it never waits for room.
    for (int reads = 0; reads < 100 && zolt.running(); ++reads) console.read_until("", 50);
  }
  EXPECT_EQ(zolt.wait_exit(), 1);
  if (!c.remote) {
    EXPECT_EQ(zolt.read_for(200), "") << "a local call sends nothing on the link";
  }

  std::string dump = tree.read("dump.txt");
  EXPECT_EQ(dump.rfind(" ZOLT v0.0 - Carl Caller(Sam Sysop) Node: 1 Baud: " + c.shown + " ", 0), 0u) << dump;
  EXPECT_NE(dump.find(running.substr(0, running.size() - 2)), std::string::npos) << dump;
  char field[16];
  std::snprintf(field, sizeof field, "%5s", c.shown.c_str());
  EXPECT_NE(tree.read("home/zt.log").find(" | COM2 @ " + std::string(field) + " | Paged\r\n"), std::string::npos)
      << tree.read("home/zt.log");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DropSpeed,
    ::testing::Values(SpeedCase{"Local", "0", "0", false}, SpeedCase{"At300", "300", "300", true},
                      SpeedCase{"At38400", "38400", "38400", true}, SpeedCase{"At115200", "115200", "115200", true},
                      SpeedCase{"At131072", "131072", "131072", true},
                      SpeedCase{"At4000000", "4000000", "4000000", true},
                      // Past 32 bits the figure stops at the largest; wrapping could make it 0.
                      SpeedCase{"Past32Bits", "4294967296", "4294967295", true}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
