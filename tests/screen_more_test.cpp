// The More pause and the screen dump through the real binary in a remote call: the caller gets
// the prompt and its erasure, the local screen shows them, and the caller's key ends the pause.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bbs.h"

namespace {

const std::string prompt = "\r\nC:\\> ";
const std::string more = "-- More --";
const std::string erasure = std::string(10, '\b') + std::string(10, ' ') + std::string(10, '\b');

// A help file of 60 lines, and the local screen dumped to screen.txt.
struct DumpingBbs : Bbs {
  DumpingBbs() : Bbs({.files = {{"home/ztuser.hlp", numbered_lines("help line", 60)}}}) {}
  ZoltOptions options() const {
    ZoltOptions o = call();
    o.env.push_back({"ZOLT_SCREEN_DUMP", tree.path("screen.txt")});
    return o;
  }
};

struct Dump {
  std::vector<std::string> rows, attrs;
  std::string separator, cursor;
};

Dump parse_dump(const std::string& text) {
  std::istringstream in(text);
  Dump d;
  std::string line;
  for (int n = 0; std::getline(in, line); ++n) {
    if (n < 25) d.rows.push_back(line);
    else if (n == 25) d.separator = line;
    else if (n < 51) d.attrs.push_back(line);
    else d.cursor = line;
  }
  return d;
}

Dump dump_now(const ZoltProcess& zolt, const DumpingBbs& bbs) {
  return parse_dump(fetch_screen_dump(zolt.pid(), bbs.tree.path("screen.txt")));
}

TEST(MorePauseInACall, HoldsHelpUntilTheCallerTypes) {
  DumpingBbs bbs;
  ZoltProcess zolt(bbs.options());
  zolt.read_until(prompt);
  zolt.send("HELP\r");
  std::string first = zolt.read_until(more);
  ASSERT_NE(first.find(more), std::string::npos) << first;
  EXPECT_EQ(zolt.read_for(300), "") << "nothing more comes while the pause waits";

  Dump paused = dump_now(zolt, bbs);
  ASSERT_EQ(paused.rows.size(), 25u);
  EXPECT_EQ(paused.rows[24].substr(0, 11), more + " ");
  EXPECT_EQ(paused.rows[0].substr(0, 36), " ZOLT v0.0 - Carl Caller(Sam Sysop) ") << "the status line is repainted";
  std::string status_attrs;
  for (int col = 0; col < 80; ++col) status_attrs += "70";
  EXPECT_EQ(paused.attrs[0], status_attrs);
  EXPECT_EQ(paused.rows[1].substr(0, 12), "help line 1 ") << "the first line has reached the top of the window";
  EXPECT_EQ(paused.cursor, "cursor 24 10");

  zolt.send("x");
  std::string rest = zolt.read_until(more);
  EXPECT_EQ(rest.substr(0, erasure.size()), erasure);
  EXPECT_NE(rest.find("help line 24\r\n"), std::string::npos);
  zolt.send("\x1b");
  std::string end = zolt.read_until(prompt);
  EXPECT_EQ(end.substr(0, erasure.size()), erasure);
  EXPECT_NE(end.find("help line 60\r\n"), std::string::npos);
  zolt.send("EXIT\r");
  EXPECT_EQ(zolt.wait_exit(), 1);

  Dump last = parse_dump(bbs.tree.read("screen.txt"));
  ASSERT_EQ(last.rows.size(), 25u);
  EXPECT_EQ(last.separator, "--");
  ASSERT_EQ(last.attrs.size(), 25u);
  for (const std::string& a : last.attrs) EXPECT_EQ(a.size(), 160u);
  EXPECT_EQ(last.cursor.rfind("cursor ", 0), 0u);
}

TEST(ScreenDump, WrittenWhenTheCarrierIsLost) {
  DumpingBbs bbs;
  ZoltProcess zolt(bbs.options());
  zolt.read_until(prompt);
  zolt.send("VER\r");
  zolt.read_until(prompt);
  zolt.close_peer();
  EXPECT_EQ(zolt.wait_exit(), 200);
  Dump d = parse_dump(bbs.tree.read("screen.txt"));
  ASSERT_EQ(d.rows.size(), 25u);
  bool found = false;
  for (const std::string& row : d.rows) found = found || row.rfind(" ZOLT Version 0.0", 0) == 0;
  EXPECT_TRUE(found) << "the VER output is on the dumped screen";
  int prompt_row = -1;
  for (int row = 0; row < 25; ++row)
    if (d.rows[row].rfind("C:\\> ", 0) == 0) prompt_row = row;
  ASSERT_GT(prompt_row, 0);
  EXPECT_EQ(d.cursor, "cursor " + std::to_string(prompt_row) + " 5") << "the cursor waits after the last prompt";
}

}  // namespace
