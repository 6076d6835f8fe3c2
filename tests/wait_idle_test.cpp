// Every wait for the caller gives the processor up: through the real binary, a node left at
// each wait uses no processor time to speak of and wakes only for what concerns it, whatever
// happens meanwhile in the home directory that all nodes share.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

const char* activity_name(Activity activity) {
  const char* names[] = {"Quiet", "WriteJustBefore", "AppendsDuring"};
  return names[static_cast<int>(activity)];
}

void PrintTo(Activity activity, std::ostream* out) { *out << activity_name(activity); }

void append_log_line(const TempTree& tree) {
  std::ofstream(tree.path("home/zt.log"), std::ios::app) << "01-05-94 09:00:00 | COM1 @  2400 | Another node\r\n";
}

// A wait may take a while to be reached on a loaded machine (an external program's start, for
// one): the window begins once no node has woken for half a second, or after 5 s at the most. A
// node that keeps waking never settles and is measured all the same.
void settle(const std::vector<pid_t>& pids) {
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  auto wakes = [&] {
    std::vector<long long> all;
    for (pid_t pid : pids) all.push_back(usage_of(pid).wakes);
    return all;
  };
  std::vector<long long> before = wakes();
  while (std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<long long> now = wakes();
    if (now == before) return;
    before = now;
  }
}

// One node of a board of its own, brought to one of the waits.
constexpr int reach_ms = 15000;

struct WaitingNode {
  WaitingNode(const Wait& w, Activity activity) : wait(w), bbs(board()) {
    const TempTree& tree = bbs.tree;
    std::string described = "LONG.TXT sixty lines\r\nKEEP.TXT kept\r\nBIG.TXT big\r\n";
    for (int n = 0; n < 60; ++n) {
      std::string name = "F" + std::to_string(n) + ".TXT";
      tree.write("files/" + name, "x");
      described += name + " a file\r\n";
    }
    tree.write("files/files.bbs", described);
    if (!wait.sysop_count.empty()) {
      std::string now = std::to_string(static_cast<long long>(std::time(nullptr)));
      tree.write("home/ztsysop.dat", wait.sysop_count + " " + now + " " + now + " 0 0\n");
    }
    zolt = std::make_unique<ZoltProcess>(bbs.call());
    // Eleven nodes start one after another beside a loaded suite: their answers are given time.
    zolt->read_until("\r\n>", reach_ms);
    std::istringstream lines(wait.before);
    for (std::string line; std::getline(lines, line, '\r');) {
      zolt->send(line + "\r");
      zolt->read_until("\r\n>", reach_ms);
    }
    if (activity == Activity::WriteJustBefore) {
      tree.write("home/OTHER.TXT", "written by someone else\r\n");
      append_log_line(tree);
    }
    zolt->send(wait.enter);
  }

  // What the caller has seen once the wait has begun; for a wait that shows nothing, or once
  // the output has filled the line, what it then types.
  std::string reach() {
    std::string reached;
    if (!wait.shown.empty()) {
      reached = zolt->read_until(wait.shown, reach_ms);
      if (reached.find(wait.shown) == std::string::npos) return reached;
    }
    if (!wait.then.empty()) {
      if (wait.shown.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(300));
      zolt->send(wait.then);
    }
    if (wait.caller_reads) {
      reached += zolt->read_for(500);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return reached;
  }

  static BbsOptions board() {
    // A board's log is there already: appending to it makes no name in the home directory.
    return {.files = {{"home/zt.log", "01-05-94 08:59:00 | COM1 @  2400 | An earlier call\r\n"},
                      {"home/autoexec.000", "PROMPT $g\r\n"},
                      {"home/ztuser.hlp", numbered_lines("help line", 60)},
                      {"home/batch.bbs", "NAPPER Nap%sleep 30\r\n"},
                      {"home/protocol.bbs", "Z Zmodem%sz\r\n"},
                      {"files/LONG.TXT", numbered_lines("line", 60)},
                      {"files/KEEP.TXT", "kept\r\n"},
                      {"files/BIG.TXT", numbered_lines("a line of a text too long for the line to take", 40000)}}};
  }

  const Wait& wait;
  Bbs bbs;
  std::unique_ptr<ZoltProcess> zolt;
};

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

// Every wait, each on a node of its own, measured together in one window with the same activity
// in each node's home directory.
class WaitIdle : public ::testing::TestWithParam<Activity> {};

TEST_P(WaitIdle, EveryWaitGivesTheProcessorUp) {
  const Activity activity = GetParam();
  std::vector<std::unique_ptr<WaitingNode>> nodes;
  std::vector<pid_t> pids;
  for (const Wait& wait : waits) {
    SCOPED_TRACE(wait.name);
    nodes.push_back(std::make_unique<WaitingNode>(wait, activity));
    std::string reached = nodes.back()->reach();
    if (!wait.shown.empty()) {
      ASSERT_NE(reached.find(wait.shown), std::string::npos);
    }
    if (!wait.watches_home) {
      ASSERT_EQ(reached.find("\r\n>"), std::string::npos) << "the wait was over before it was measured";
    }
    pids.push_back(nodes.back()->zolt->pid());
  }

  settle(pids);
  const int window_ms = 3000, appends = 5;
  std::vector<Usage> before;
  for (pid_t pid : pids) before.push_back(usage_of(pid));
  auto start = std::chrono::steady_clock::now();
  if (activity == Activity::AppendsDuring) {
    for (int n = 0; n < appends; ++n) {
      std::this_thread::sleep_for(std::chrono::milliseconds(window_ms / appends));
      for (const auto& node : nodes) append_log_line(node->bbs.tree);
    }
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(window_ms));
  }
  std::vector<Usage> after;
  for (pid_t pid : pids) after.push_back(usage_of(pid));
  double elapsed_ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();

  for (size_t i = 0; i < nodes.size(); ++i) {
    const Wait& wait = nodes[i]->wait;
    SCOPED_TRACE(wait.name);
    // Below 0.1% of a core.
    EXPECT_LT(static_cast<double>(after[i].cpu_ns - before[i].cpu_ns), elapsed_ns / 1000) << "on-CPU ns";
    // A line appended to the log makes no name in the home directory, so not even the prompt,
    // which watches the directory for messages, wakes for it.
    EXPECT_EQ(after[i].wakes - before[i].wakes, 0) << "wake-ups";
    if (wait.caller_reads) {
      EXPECT_EQ(nodes[i]->zolt->read_for(100), "") << "the wait sent nothing meanwhile";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Activities, WaitIdle,
                         ::testing::Values(Activity::Quiet, Activity::WriteJustBefore, Activity::AppendsDuring),
                         [](const auto& row) { return std::string(activity_name(row.param)); });

}  // namespace
