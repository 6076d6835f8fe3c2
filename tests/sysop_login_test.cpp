// SYSOP attempts through the real binary: the answer waits by the refused attempts of the whole
// board, kept in ztsysop.dat, so that calling again, on the same node or another, gains a
// guesser nothing. Most calls run on a clock that libfaketime runs 40 times as fast, waits
// included, each call's clock started where the case says; the waits are measured from the
// attempt to its answer as lower bounds, and the record's count settles what a bound can't.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

// Only the raw spy client of the tools' test support is used here, never zolt-spy itself.
#define ZOLT_SPY_BINARY "zolt-spy"
#include "../tools/tests/spy_support.h"
#include "bbs.h"
#include "shell/login_delay.h"

namespace {

const std::string prompt = "\r\n>";
const std::string refused = "\r\nILLEGAL\a ACCESS\a ATTEMPTED\a\r\n";
const std::string granted = "\r\nSysOp status granted\r\n";
constexpr double rate = 40;
// 1994-01-05 09:00:00 UTC, where the cases' clocks start.
constexpr long long start_seconds = 757760400;

BbsOptions board(std::vector<std::pair<std::string, std::string>> env = {}) {
  return {.files = {{"home/autoexec.000", "PROMPT $g\r\n"}}, .env = std::move(env)};
}

double seconds_since(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// The clock `seconds_in` after the cases' start, running `rate` times as fast from the call's start.
std::vector<std::pair<std::string, std::string>> fast_clock(long long seconds_in) {
  std::time_t when = static_cast<std::time_t>(start_seconds + seconds_in);
  std::tm fields{};
  gmtime_r(&when, &fields);
  char text[64];
  std::strftime(text, sizeof text, "@%Y-%m-%d %H:%M:%S", &fields);
  std::vector<std::pair<std::string, std::string>> env;
  // The monotonic clock runs fast too, so that the waits, which it measures, do.
  for (auto& entry : faketime_env(text + std::string(" x") + std::to_string(static_cast<int>(rate))))
    if (entry.first != "FAKETIME_DONT_FAKE_MONOTONIC") env.push_back(entry);
  return env;
}

ZoltOptions fast_call(const Bbs& bbs, int node, long long seconds_in) {
  ZoltOptions options = bbs.call(node);
  for (auto& entry : fast_clock(seconds_in)) options.env.push_back(entry);
  return options;
}

// The text of each log line, after its stamp and the node's port and speed.
std::vector<std::string> logged_events(const std::string& log) {
  std::vector<std::string> events;
  for (size_t from = 0, end; (end = log.find("\r\n", from)) != std::string::npos; from = end + 2) {
    std::string line = log.substr(from, end - from);
    events.push_back(line.substr(line.rfind(" | ") + 3));
  }
  return events;
}

long long record_count(const Bbs& bbs) { return std::atoll(bbs.tree.read("home/ztsysop.dat").c_str()); }

// One SYSOP attempt in a call of its own, hung up after the answer: the answer, and the wait
// before it in the call's own seconds.
struct Answer {
  std::string text;
  double waited_s;
};

Answer attempt_in_a_call(const Bbs& bbs, int node, const std::string& word, long long seconds_in) {
  ZoltProcess zolt(fast_call(bbs, node, seconds_in));
  zolt.take_until(prompt);
  auto sent = std::chrono::steady_clock::now();
  zolt.send("SYSOP " + word + "\r");
  zolt.take_until("SYSOP " + word + "\r\n");
  std::string answer = zolt.take_until(prompt, 15000);
  double waited = seconds_since(sent) * rate;
  zolt.close_peer();
  zolt.wait_exit();
  if (answer.size() >= prompt.size()) answer.resize(answer.size() - prompt.size());
  return {answer, waited};
}

TEST(LoginDelay, NoneAtFirstThenDoublingWithEachEarlierFailureUpToThirtySeconds) {
  struct Case {
    unsigned earlier, seconds;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {4, 8}, {5, 16}, {6, 30}, {7, 30}, {40, 30}, {~0u, 30}};
  for (const Case& c : cases) EXPECT_EQ(login_delay_seconds(c.earlier), c.seconds) << c.earlier;
}

TEST(SysopLogin, WithinOneCallEachAnswerWaitsLongerAndKeysTypedMeanwhileStay) {
  Bbs bbs(board());
  ZoltProcess zolt(bbs.call());
  zolt.take_until(prompt);

  zolt.send("SYSOP GUESS1\r");
  EXPECT_EQ(zolt.take_until(prompt), "SYSOP GUESS1\r\n" + refused + prompt);

  auto sent = std::chrono::steady_clock::now();
  zolt.send("SYSOP GUESS2\r");
  zolt.send("SYSOP secret\r");
  EXPECT_EQ(zolt.take_until(refused), "SYSOP GUESS2\r\n" + refused);
  EXPECT_GE(seconds_since(sent), 0.9) << "the refusal comes after the wait";
  EXPECT_EQ(zolt.take_until(prompt), prompt);
  EXPECT_EQ(zolt.take_until(prompt), "SYSOP secret\r\n" + granted + prompt)
      << "the line typed during the wait is carried out after it";
  EXPECT_GE(seconds_since(sent), 2.7) << "1 s after one failure, then 2 s after two";
  zolt.send("EXIT\r");
  EXPECT_EQ(zolt.wait_exit(), 1);
  EXPECT_EQ(logged_events(bbs.tree.read("home/zt.log")),
            (std::vector<std::string>{"Illegal attempt at sysop access", "Illegal attempt at sysop access",
                                      "Sysop status granted"}));
}

// Calls one after another, each with one attempt, on whichever node and clock the case says.
struct Attempt {
  int node;
  std::string word;
  long long seconds_in;  // where the call's clock starts
  double least_s;        // the wait before the answer is at least this long
  double most_s = 0;     // and, unless 0, shorter than this
  std::string answer = refused;
};

struct BoardCase {
  const char* name;
  std::string record;  // ztsysop.dat before the first call; empty: none
  std::vector<Attempt> attempts;
  long long count_after;
};

void PrintTo(const BoardCase& c, std::ostream* out) { *out << c.name; }

class BoardWideCount : public ::testing::TestWithParam<BoardCase> {};

TEST_P(BoardWideCount, EveryAnswerWaitsForTheFailuresBeforeIt) {
  const BoardCase& c = GetParam();
  Bbs bbs(board());
  for (int node = 2; node <= 4; ++node) bbs.add_node(node);
  if (!c.record.empty()) bbs.tree.write("home/ztsysop.dat", c.record);
  for (size_t i = 0; i < c.attempts.size(); ++i) {
    const Attempt& a = c.attempts[i];
    Answer answer = attempt_in_a_call(bbs, a.node, a.word, a.seconds_in);
    EXPECT_EQ(answer.text, a.answer) << "attempt " << i + 1;
    EXPECT_GE(answer.waited_s, a.least_s * 0.8) << "attempt " << i + 1;
    if (a.most_s > 0) {
      EXPECT_LT(answer.waited_s, a.most_s) << "attempt " << i + 1;
    }
  }
  EXPECT_EQ(record_count(bbs), c.count_after) << bbs.tree.read("home/ztsysop.dat");
}

const std::string at_start_with_six = std::to_string(6) + " " + std::to_string(start_seconds) + " " +
                                      std::to_string(start_seconds) + " 6 0\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, BoardWideCount,
    ::testing::Values(
        BoardCase{"SeparateCallsOnOneNodeAddUp",
                  "",
                  {{1, "GUESS", 0, 0}, {1, "GUESS", 10, 1}, {1, "GUESS", 20, 2}, {1, "GUESS", 30, 4},
                   {1, "GUESS", 40, 8}},
                  5},
        BoardCase{"CallsOnSeveralNodesAddUp",
                  "",
                  {{1, "GUESS", 0, 0}, {2, "GUESS", 0, 1}, {3, "GUESS", 0, 2}, {4, "GUESS", 0, 4},
                   {2, "GUESS", 0, 8}},
                  5},
        BoardCase{"TheWaitStopsAtThirtySeconds",
                  "64 " + std::to_string(start_seconds) + " " + std::to_string(start_seconds) + " 0 0\n",
                  {{3, "GUESS", 60, 30, 240}},
                  64},
        // Nine quiet minutes halve nothing, and the failure then starts the quiet time again:
        // twenty minutes after it the six (seven with it) are one, so the next attempt waits 1 s
        // and leaves two.
        BoardCase{"HalvesForEveryTenMinutesWithoutAFailure",
                  at_start_with_six,
                  {{1, "GUESS", 9 * 60, 30}, {2, "GUESS", 29 * 60 + 30, 1}},
                  2},
        // The sysop waits like anyone, and being let in takes back only the sysop's own attempt.
        BoardCase{"AGrantedSysopLeavesTheCountForTheOthers",
                  "",
                  {{1, "GUESS", 0, 0}, {1, "GUESS", 5, 1}, {2, "secret", 10, 2, 0, granted},
                   {3, "GUESS", 20, 2}},
                  3}),
    [](const auto& row) { return std::string(row.param.name); });

// Six nodes guessing at the same moment: each takes its turn at the record, so none is lost, and
// each already waits for those that came before it.
TEST(SysopLogin, AttemptsOnSeveralNodesAtOnceAllCount) {
  Bbs bbs(board());
  constexpr int nodes = 6;
  for (int node = 2; node <= nodes; ++node) bbs.add_node(node);
  std::vector<std::unique_ptr<ZoltProcess>> calls;
  for (int node = 1; node <= nodes; ++node) {
    calls.push_back(std::make_unique<ZoltProcess>(fast_call(bbs, node, 0)));
    calls.back()->take_until(prompt);
  }
  auto sent = std::chrono::steady_clock::now();
  for (auto& call : calls) call->send("SYSOP GUESS\r");
  std::vector<double> waits;
  for (auto& call : calls) {
    EXPECT_EQ(call->take_until(prompt, 15000), "SYSOP GUESS\r\n" + refused + prompt);
    waits.push_back(seconds_since(sent) * rate);
  }
  std::sort(waits.begin(), waits.end());
  const double least[nodes] = {0, 1, 2, 4, 8, 16};
  for (int i = 0; i < nodes; ++i) EXPECT_GE(waits[i], least[i] * 0.8) << i;
  EXPECT_EQ(record_count(bbs), nodes);
}

// A record that can't be read, understood, locked or written never shortens a wait: every
// attempt waits the longest, the log says why once a call, and the record stays as it was.
struct RecordTrouble {
  const char* name;
  void (*spoil)(const TempTree& tree);
  std::string logged;
};

void PrintTo(const RecordTrouble& c, std::ostream* out) { *out << c.name; }

class UnusableRecord : public ::testing::TestWithParam<RecordTrouble> {};

TEST_P(UnusableRecord, EveryAttemptWaitsTheLongest) {
  Bbs bbs(board());
  GetParam().spoil(bbs.tree);
  struct stat info {};
  bool record_is_file = stat(bbs.tree.path("home/ztsysop.dat").c_str(), &info) == 0 && S_ISREG(info.st_mode);
  std::string record_before = record_is_file ? bbs.tree.read("home/ztsysop.dat") : std::string();
  ZoltProcess zolt(fast_call(bbs, 1, 0));
  zolt.take_until(prompt);
  for (const char* word : {"secret", "GUESS"}) {
    auto sent = std::chrono::steady_clock::now();
    zolt.send(std::string("SYSOP ") + word + "\r");
    zolt.take_until(prompt, 15000);
    EXPECT_GE(seconds_since(sent) * rate, 30 * 0.8) << word;
  }
  zolt.send("EXIT\r");
  EXPECT_EQ(zolt.wait_exit(), 1);
  EXPECT_EQ(logged_events(bbs.tree.read("home/zt.log")),
            (std::vector<std::string>{"Sysop attempt record ztsysop.dat " + GetParam().logged +
                                          ": every SYSOP waits 30 s",
                                      "Sysop status granted", "Illegal attempt at sysop access"}));
  if (record_is_file) {
    EXPECT_EQ(bbs.tree.read("home/ztsysop.dat"), record_before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableRecord,
    ::testing::Values(
        RecordTrouble{"Malformed", [](const TempTree& tree) { tree.write("home/ztsysop.dat", "0 0 0 0 0 and more\n"); },
                      "is malformed"},
        RecordTrouble{"Empty", [](const TempTree& tree) { tree.write("home/ztsysop.dat", ""); }, "is malformed"},
        RecordTrouble{"NotAFile", [](const TempTree& tree) { tree.make_dir("home/ztsysop.dat"); }, "can't be read"},
        RecordTrouble{"NoLock", [](const TempTree& tree) { tree.make_dir("home/ztsysop.lck"); }, "can't be locked"},
        // The node's new copy can't be made, so the count could not go up.
        RecordTrouble{"NoNewCopy", [](const TempTree& tree) { tree.make_dir("home/ztsysop.001"); }, "can't be written"}),
    [](const auto& row) { return std::string(row.param.name); });

// On the real clock: a hang-up during a 30 s wait ends the call at once, the attempt unanswered
// and still counted, even with the right password.
TEST(SysopLogin, AHangUpDuringTheWaitEndsTheCallAndTheAttemptStaysCounted) {
  Bbs bbs(board());
  long long now = static_cast<long long>(std::time(nullptr));
  bbs.tree.write("home/ztsysop.dat", "10 " + std::to_string(now) + " " + std::to_string(now) + " 0 0\n");
  ZoltProcess zolt(bbs.call());
  zolt.take_until(prompt);
  zolt.send("SYSOP secret\r");
  zolt.take_until("SYSOP secret\r\n");
  auto hung_up = std::chrono::steady_clock::now();
  zolt.close_peer();
  EXPECT_EQ(zolt.wait_exit(10000), 200);
  EXPECT_LT(seconds_since(hung_up), 10);
  EXPECT_EQ(bbs.tree.read("home/zt.log"), "");
  EXPECT_EQ(record_count(bbs), 11);
}

// The sysop is told once an hour that the refusals reached the setting: on the spies of the node
// that saw it (and its console, which shows the same picture), and in the log; the caller sees
// nothing of it.
TEST(SysopLogin, RefusalsPastTheSettingAreToldOnceAnHour) {
  Bbs bbs(board({{"ZOLT_SYSOP_ALERT", "3"}}));
  const std::string notice = " 3 refused sysop attempts within the hour";
  long long call_starts[] = {0, 10, 20, 30, 61 * 60, 61 * 60 + 10, 61 * 60 + 20};
  for (size_t i = 0; i < std::size(call_starts); ++i) {
    ZoltProcess zolt(fast_call(bbs, 1, call_starts[i]));
    zolt.take_until(prompt);
    RawSpy spy(bbs.tree.path("home/.zolt-spy.1"));
    ASSERT_TRUE(spy.connected());
    zolt.send("SYSOP GUESS\r");
    std::string seen = zolt.take_until(prompt, 15000);
    EXPECT_EQ(seen, "SYSOP GUESS\r\n" + refused + prompt);
    bool third_of_its_hour = i == 2 || i == 6;
    if (third_of_its_hour) {
      EXPECT_TRUE(spy.wait_for_top_row(notice)) << i << ": " << spy.top_row();
      // A key from the spy is the sysop having seen it; the key goes on to the prompt.
      spy.send_keys("\r");
      EXPECT_EQ(zolt.take_until(prompt), "\r\n" + prompt);
      for (int tries = 0; tries < 500 && spy.top_row().rfind(notice, 0) == 0; ++tries) spy.read_all(10);
      EXPECT_NE(spy.top_row().rfind(notice, 0), 0u) << i << ": the notice stays after a key";
    } else {
      spy.read_all(100);
      EXPECT_EQ(spy.top_row().rfind(notice, 0), std::string::npos) << i;
    }
    zolt.send("EXIT\r");
    zolt.wait_exit();
  }
  std::vector<std::string> events = logged_events(bbs.tree.read("home/zt.log"));
  std::vector<std::string> expected;
  for (size_t i = 0; i < std::size(call_starts); ++i) {
    if (i == 2 || i == 6) expected.push_back(notice.substr(1));
    expected.push_back("Illegal attempt at sysop access");
  }
  EXPECT_EQ(events, expected);
}

}  // namespace
