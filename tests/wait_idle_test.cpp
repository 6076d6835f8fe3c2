// Every wait for the caller gives the processor up: through the real binary, a node left at
// each wait uses no processor time to speak of and wakes only for what concerns it, whatever
// happens meanwhile in the home directory that all nodes share.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "bbs.h"
#include "process_usage.h"

namespace {

struct Wait {
  const char* name;
  std::string before;  // typed first, each line answered by a prompt
  std::string enter;   // what starts the wait
  std::string shown;   // seen once the wait has begun ("" for none)
  std::string then;    // typed once it is seen, or once the output has filled the line
  bool watches_home;   // only the prompt looks for messages, so only it may wake for the directory
  bool caller_reads = true;  // false: the caller takes nothing, so the output fills the line
  std::string sysop_count = {};  // refused SYSOP attempts that the board's record holds, counted just now
};

enum class Activity { Quiet, WriteJustBefore, AppendsDuring };

struct Row {
  Wait wait;
  Activity activity;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.wait.name << "/" << static_cast<int>(row.activity); }

void append_log_line(const TempTree& tree) {
  std::ofstream(tree.path("home/zt.log"), std::ios::app) << "01-05-94 09:00:00 | COM1 @  2400 | Another node\r\n";
}

std::string numbered_lines(const std::string& word, int count) {
  std::string text;
  for (int line = 1; line <= count; ++line) text += word + " " + std::to_string(line) + "\r\n";
  return text;
}

// A wait may take a while to be reached on a loaded machine (an external program's start, for
// one): the window begins once the node has not woken for half a second, or after 5 s at the
// most. A node that keeps waking never settles and is measured all the same.
void settle(pid_t pid) {
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  long long wakes = usage_of(pid).wakes;
  while (std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    long long now = usage_of(pid).wakes;
    if (now == wakes) return;
    wakes = now;
  }
}

class WaitIdle : public ::testing::TestWithParam<Row> {};

TEST_P(WaitIdle, GivesTheProcessorUp) {
  const Row& row = GetParam();
  Bbs bbs({.files = {{"home/autoexec.000", "PROMPT $g\r\n"},
                     {"home/ztuser.hlp", numbered_lines("help line", 60)},
                     {"home/batch.bbs", "NAPPER Nap%sleep 30\r\n"},
                     {"home/protocol.bbs", "Z Zmodem%sz\r\n"},
                     {"files/LONG.TXT", numbered_lines("line", 60)},
                     {"files/KEEP.TXT", "kept\r\n"},
                     {"files/BIG.TXT", numbered_lines("a line of a text too long for the line to take", 40000)}}});
  const TempTree& tree = bbs.tree;
  std::string described = "LONG.TXT sixty lines\r\nKEEP.TXT kept\r\nBIG.TXT big\r\n";
  for (int n = 0; n < 60; ++n) {
    std::string name = "F" + std::to_string(n) + ".TXT";
    tree.write("files/" + name, "x");
    described += name + " a file\r\n";
  }
  tree.write("files/files.bbs", described);
  if (!row.wait.sysop_count.empty()) {
    std::string now = std::to_string(static_cast<long long>(std::time(nullptr)));
    tree.write("home/ztsysop.dat", row.wait.sysop_count + " " + now + " " + now + " 0 0\n");
  }
  ZoltProcess zolt(bbs.call());
  zolt.read_until("\r\n>");
  std::istringstream lines(row.wait.before);
  for (std::string line; std::getline(lines, line, '\r');) {
    zolt.send(line + "\r");
    zolt.read_until("\r\n>");
  }
  if (row.activity == Activity::WriteJustBefore) {
    tree.write("home/OTHER.TXT", "written by someone else\r\n");
    append_log_line(tree);
  }
  zolt.send(row.wait.enter);
  std::string reached;
  if (!row.wait.shown.empty()) {
    reached = zolt.read_until(row.wait.shown);
    ASSERT_NE(reached.find(row.wait.shown), std::string::npos);
  }
  if (!row.wait.then.empty()) {
    if (row.wait.shown.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    zolt.send(row.wait.then);
  }
  if (row.wait.caller_reads) {
    reached += zolt.read_for(500);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  if (!row.wait.watches_home) {
    ASSERT_EQ(reached.find("\r\n>"), std::string::npos) << "the wait was over before it was measured";
  }

  settle(zolt.pid());
  const int window_ms = 3000, appends = 5;
  Usage before = usage_of(zolt.pid());
  auto start = std::chrono::steady_clock::now();
  if (row.activity == Activity::AppendsDuring) {
    for (int n = 0; n < appends; ++n) {
      std::this_thread::sleep_for(std::chrono::milliseconds(window_ms / appends));
      append_log_line(tree);
    }
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(window_ms));
  }
  Usage after = usage_of(zolt.pid());
  double elapsed_ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();

  // Below 0.1% of a core.
  EXPECT_LT(static_cast<double>(after.cpu_ns - before.cpu_ns), elapsed_ns / 1000) << "on-CPU ns";
  // The watch hears a write as well as its close (the writes tell a message written in place
  // from one linked in), and a node may read the two apart: two wake-ups an append at most.
  long long allowed = row.activity == Activity::AppendsDuring && row.wait.watches_home ? 2 * appends : 0;
  EXPECT_LE(after.wakes - before.wakes, allowed) << "wake-ups";
  if (row.wait.caller_reads) {
    EXPECT_EQ(zolt.read_for(100), "") << "the wait sent nothing meanwhile";
  }
}

const Wait waits[] = {
    {"Prompt", "", "", "", "", true},
    {"HelpMore", "", "HELP\r", "-- More --", "", false},
    {"DirPaged", "", "DIR /P\r", "-- More --", "", false},
    {"TypeMore", "", "TYPE LONG.TXT | MORE\r", "-- More --", "", false},
    {"Chat", "", "CHAT\r", "chat mode\r\n\r\n", "", false},
    {"DeleteQuestion", "SYSOP secret\r", "DEL KEEP.TXT\r", "(y/N) ", "", false},
    {"ProtocolKey", "", "COPY KEEP.TXT\r", "What Protocol? ", "", false},
    {"CtrlSHold", "", "TYPE BIG.TXT\r", "", "\x13", false},
    {"OutputBlocked", "", "TYPE BIG.TXT\r", "", "", false, false},
    {"ExternalProgram", "", "NAPPER\r", "Running: Nap", "", false},
    {"SysopAnswer", "", "SYSOP GUESS\r", "SYSOP GUESS\r\n", "", false, true, "64"},
};

std::vector<Row> rows() {
  std::vector<Row> all;
  for (const Wait& wait : waits)
    for (Activity activity : {Activity::Quiet, Activity::WriteJustBefore, Activity::AppendsDuring})
      all.push_back({wait, activity});
  return all;
}

std::string row_name(const ::testing::TestParamInfo<Row>& info) {
  const char* activity[] = {"Quiet", "WriteJustBefore", "AppendsDuring"};
  return std::string(info.param.wait.name) + activity[static_cast<int>(info.param.activity)];
}

INSTANTIATE_TEST_SUITE_P(Waits, WaitIdle, ::testing::ValuesIn(rows()), row_name);

}  // namespace
