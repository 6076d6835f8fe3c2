// The 900-second limit at the prompt, with the real clock moved by libfaketime mid-run.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "harness.h"

namespace {

struct Clock {
  TempTree tree;
  std::string path = tree.path("faketime");
  void set(const std::string& when) const {
    std::string temporary = path + ".new";
    std::ofstream(temporary) << when << "\n";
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

struct Node {
  TempTree tree;
  Node(const std::string& com, const std::string& speed) {
    tree.make_dir("files");
    tree.write("home/dorinfo1.def", drop_file_text("Sam", "Sysop", com, speed, 0, "Carl", "Caller", 50));
  }
  ZoltOptions options(const Clock& clock) const {
    ZoltOptions o;
    o.args = {"1", "secret", tree.path("files")};
    o.cwd = tree.path("home");
    o.env = clock.env();
    return o;
  }
};

// Still running after the idle loop has had time for a few passes (it looks at the clock at
// least once a second); peeks without reaping.
bool still_running_after_a_while(pid_t pid) {
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

struct LimitCase {
  const char* name;
  std::string com, speed;
  std::string start, at_limit, past_limit;
  std::string log_line;
};

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

class InactivityLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(InactivityLimit, ExactlyTheLimitWaitsOneSecondMoreEnds) {
  const LimitCase& c = GetParam();
  Node node(c.com, c.speed);
  Clock clock;
  clock.set(c.start);
  ZoltProcess zolt(node.options(clock));
  if (c.speed != "0") {
    ASSERT_NE(zolt.read_until("> ").find("> "), std::string::npos);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  clock.set(c.at_limit);
  EXPECT_TRUE(still_running_after_a_while(zolt.pid()));
  clock.set(c.past_limit);
  EXPECT_EQ(zolt.wait_exit(3000), 200);
  EXPECT_EQ(node.tree.read("home/zt.log"), c.log_line);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InactivityLimit,
    ::testing::Values(LimitCase{"Com2At2400", "COM2", "2400", "1994-01-05 08:48:06", "1994-01-05 09:03:06",
                                "1994-01-05 09:03:07", "01-05-94 09:03:07 | COM2 @  2400 | User Inactivity\r\n"},
                      LimitCase{"Com256Year2000", "COM256", "19200", "2000-01-04 23:50:00", "2000-01-05 00:05:00",
                                "2000-01-05 00:05:01", "01-05-100 00:05:01 | COM256 @ 19200 | User Inactivity\r\n"},
                      LimitCase{"LocalCall", "COM1", "0", "1994-01-05 12:00:00", "1994-01-05 12:15:00",
                                "1994-01-05 12:15:01", "01-05-94 12:15:01 | COM1 @     0 | User Inactivity\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Inactivity, ClockSetBackNeverCountsAndCountingStartsAgain) {
  Node node("COM2", "2400");
  Clock clock;
  clock.set("1994-01-05 09:00:00");
  ZoltProcess zolt(node.options(clock));
  zolt.read_until("> ");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  clock.set("1994-01-05 08:00:00");
  EXPECT_TRUE(still_running_after_a_while(zolt.pid()));
  clock.set("1994-01-05 08:15:00");
  EXPECT_TRUE(still_running_after_a_while(zolt.pid()));
  clock.set("1994-01-05 08:15:01");
  EXPECT_EQ(zolt.wait_exit(3000), 200);
}

TEST(Inactivity, EachKeyRestartsTheCount) {
  Node node("COM2", "2400");
  Clock clock;
  clock.set("1994-01-05 09:00:00");
  ZoltProcess zolt(node.options(clock));
  zolt.read_until("> ");
  clock.set("1994-01-05 09:14:00");
  zolt.send("D");
  zolt.read_until("D");
  clock.set("1994-01-05 09:28:00");
  EXPECT_TRUE(still_running_after_a_while(zolt.pid()));
  clock.set("1994-01-05 09:29:01");
  EXPECT_EQ(zolt.wait_exit(3000), 200);
  EXPECT_NE(node.tree.read("home/zt.log").find("09:29:01 | COM2 @  2400 | User Inactivity\r\n"), std::string::npos);
}

}  // namespace
