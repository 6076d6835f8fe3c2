// The 900-second limit at the prompt, on a clock that libfaketime runs 200 times as fast: the
// prompt sleeps until the limit falls due instead of looking at the clock, so the test moves
// time along rather than stepping it past a node that would not look.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>

#include "bbs.h"

namespace {

constexpr double rate = 200;
constexpr double limit_real_s = 900 / rate;

std::string at_rate(const std::string& when) { return "@" + when + " x200"; }

struct Clock {
  TempTree tree;
  std::string path = tree.path("faketime");
  void set(const std::string& when) const {
    std::string temporary = path + ".new";
    std::ofstream(temporary) << at_rate(when) << "\n";
    std::rename(temporary.c_str(), path.c_str());
  }
  std::vector<std::pair<std::string, std::string>> env() const {
    std::string asan = "verify_asan_link_order=0";
    if (const char* value = std::getenv("ASAN_OPTIONS")) asan = std::string(value) + ":" + asan;
    return {{"LD_PRELOAD", "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"},
            {"FAKETIME_TIMESTAMP_FILE", path},
            {"FAKETIME_NO_CACHE", "1"},
            {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
            {"ASAN_OPTIONS", asan}};
  }
};

// Node 1 on that port at that speed, on the clock.
BbsOptions node_on(const std::string& com, const std::string& speed, const Clock& clock) {
  return {.drop = {.com = com, .speed = speed}, .host_start = true, .env = clock.env()};
}

using Seconds = std::chrono::duration<double>;
Seconds since(std::chrono::steady_clock::time_point start) { return std::chrono::steady_clock::now() - start; }

bool still_running_at(std::chrono::steady_clock::time_point when, const ZoltProcess& zolt) {
  std::this_thread::sleep_until(when);
  return zolt.running();
}

std::chrono::steady_clock::time_point after(std::chrono::steady_clock::time_point start, double seconds) {
  return start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(Seconds(seconds));
}

// Seconds from "YYYY-MM-DD hh:mm:ss" to the log line's "MM-DD-YY hh:mm:ss" (YY counted from 1900).
long long log_seconds_after(const std::string& start, const std::string& line) {
  std::tm from{}, to{};
  strptime(start.c_str(), "%Y-%m-%d %H:%M:%S", &from);
  int years_since_1900 = 0;
  std::sscanf(line.c_str(), "%d-%d-%d %d:%d:%d", &to.tm_mon, &to.tm_mday, &years_since_1900, &to.tm_hour, &to.tm_min,
              &to.tm_sec);
  to.tm_mon -= 1;
  to.tm_year = years_since_1900;
  return static_cast<long long>(timegm(&to)) - static_cast<long long>(timegm(&from));
}

struct LimitCase {
  const char* name;
  std::string com, speed;
  std::string start;
  std::string log_date, log_end;  // the line is log_date, the time, then log_end
};

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

class InactivityLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(InactivityLimit, EndsTheCallOnceIdleLongerThanTheLimit) {
  const LimitCase& c = GetParam();
  Clock clock;
  clock.set(c.start);
  Bbs node(node_on(c.com, c.speed, clock));
  auto launched = std::chrono::steady_clock::now();
  ZoltProcess zolt(node.call());
  if (c.speed != "0") {
    ASSERT_NE(zolt.read_until("> ").find("> "), std::string::npos);
  }
  Seconds prompt = since(launched);
  EXPECT_TRUE(still_running_at(after(launched, prompt.count() + limit_real_s - 0.1), zolt));
  EXPECT_EQ(zolt.wait_exit(12000), 200);
  Seconds ended = since(launched);

  std::string log = node.tree.read("home/zt.log");
  ASSERT_EQ(log.rfind(c.log_date, 0), 0u) << log;
  ASSERT_GE(log.size(), c.log_end.size());
  EXPECT_EQ(log.substr(log.size() - c.log_end.size()), c.log_end);
  EXPECT_EQ(log.size(), c.log_date.size() + 8 + c.log_end.size()) << log;
  // Logged by the clock it ran on, which starts with the process: more than 900 of its seconds
  // in (the prompt came after its start), and not much later than the call's real length allows.
  long long logged = log_seconds_after(c.start, log);
  EXPECT_GE(logged, 901) << log;
  EXPECT_LE(logged, static_cast<long long>(ended.count() * rate) + 2) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InactivityLimit,
    ::testing::Values(LimitCase{"Com2At2400", "COM2", "2400", "1994-01-05 08:48:06", "01-05-94 ",
                                " | COM2 @  2400 | User Inactivity\r\n"},
                      LimitCase{"Com256Year2000", "COM256", "19200", "2000-01-04 23:50:00", "01-05-100 ",
                                " | COM256 @ 19200 | User Inactivity\r\n"},
                      LimitCase{"LocalCall", "COM1", "0", "1994-01-05 12:00:00", "01-05-94 ",
                                " | COM1 @     0 | User Inactivity\r\n"}),
    [](const auto& row) { return std::string(row.param.name); });

// Something at the prompt that starts the count again, so that the caller has the whole limit
// from then on.
struct RestartCase {
  const char* name;
  // Waits a while at the prompt, then restarts the count; gives the moment it did.
  std::chrono::steady_clock::time_point (*restart)(ZoltProcess& zolt, const Clock& clock);
  int exits_within_ms;
};

void PrintTo(const RestartCase& c, std::ostream* out) { *out << c.name; }

class InactivityRestart : public ::testing::TestWithParam<RestartCase> {};

TEST_P(InactivityRestart, WholeLimitFromThen) {
  Clock clock;
  clock.set("1994-01-05 09:00:00");
  Bbs node(node_on("COM2", "2400", clock));
  ZoltProcess zolt(node.call());
  zolt.read_until("> ");
  auto restarted = GetParam().restart(zolt, clock);
  EXPECT_TRUE(still_running_at(after(restarted, limit_real_s - 0.1), zolt));
  EXPECT_EQ(zolt.wait_exit(GetParam().exits_within_ms), 200);
  EXPECT_NE(node.tree.read("home/zt.log").find(" | COM2 @  2400 | User Inactivity\r\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InactivityRestart,
    ::testing::Values(
        // The clock set back an hour: the hour is not idle time, and the count is not cut short
        // by the step either.
        RestartCase{"ClockSetBackNeverCountsAndCountingStartsAgain",
                    [](ZoltProcess&, const Clock& clock) {
                      std::this_thread::sleep_for(std::chrono::milliseconds(500));
                      auto stepped = std::chrono::steady_clock::now();
                      clock.set("1994-01-05 08:00:00");
                      return stepped;
                    },
                    15000},
        RestartCase{"EachKeyRestartsTheCount",
                    [](ZoltProcess& zolt, const Clock&) {
                      std::this_thread::sleep_for(Seconds(limit_real_s * 0.6));
                      auto typed = std::chrono::steady_clock::now();
                      zolt.send("D");
                      zolt.read_until("D");
                      return typed;
                    },
                    12000}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
