// Refused SYSOP attempts through the real binary: each one waits longer before the next prompt,
// without changing a byte sent or a line logged.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "harness.h"
#include "shell/login_delay.h"

namespace {

const std::string prompt = "\r\n>";
const std::string refused = "\r\nILLEGAL\a ACCESS\a ATTEMPTED\a\r\n";

long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The link's bytes up to and including needle; what came behind it is kept for the next call.
struct Reader {
  ZoltProcess& zolt;
  std::string pending;
  std::string until(const std::string& needle) {
    if (pending.find(needle) == std::string::npos) pending += zolt.read_until(needle);
    size_t end = pending.find(needle);
    end = end == std::string::npos ? pending.size() : end + needle.size();
    std::string got = pending.substr(0, end);
    pending.erase(0, end);
    return got;
  }
};

// The text of each log line, after its stamp and the node's port and speed.
std::vector<std::string> logged_events(const std::string& log) {
  std::vector<std::string> events;
  for (size_t start = 0, end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2) {
    std::string line = log.substr(start, end - start);
    events.push_back(line.substr(line.rfind(" | ") + 3));
  }
  return events;
}

TEST(LoginDelay, DoublesWithEachFailureUpToThirtySeconds) {
  struct Case {
    unsigned failures, seconds;
  } cases[] = {{1, 1}, {2, 2}, {3, 4}, {4, 8}, {5, 16}, {6, 30}, {7, 30}, {40, 30}, {~0u, 30}};
  for (const Case& c : cases) EXPECT_EQ(login_delay_seconds(c.failures), c.seconds) << c.failures;
}

TEST(SysopLogin, EachFailureWaitsLongerKeysTypedMeanwhileStayAndAHangUpEndsTheWait) {
  TempTree tree;
  tree.make_dir("files");
  tree.write("home/dorinfo1.def", drop_file_text("Sam", "Sysop", "COM2", "2400", 0, "Carl", "Caller", 50));
  tree.write("home/autoexec.000", "PROMPT $g\r\n");
  ZoltProcess zolt(bbs_call(tree));
  Reader link{zolt, ""};
  link.until(prompt);

  long long sent = now_ms();
  zolt.send("SYSOP GUESS1\r");
  EXPECT_EQ(link.until(refused), "SYSOP GUESS1\r\n" + refused);
  long long refused_at = now_ms();
  EXPECT_EQ(link.until(prompt), prompt);
  EXPECT_GE(now_ms() - sent, 1000);
  EXPECT_GE(now_ms() - refused_at, 500) << "the refusal is sent before the wait, not after it";

  sent = now_ms();
  zolt.send("SYSOP GUESS2\r");
  EXPECT_EQ(link.until(refused), "SYSOP GUESS2\r\n" + refused);
  zolt.send("SYSOP secret\r");
  EXPECT_EQ(link.until(prompt), prompt);
  EXPECT_GE(now_ms() - sent, 2000);
  EXPECT_EQ(link.until(prompt), "SYSOP secret\r\n\r\nSysOp status granted\r\n" + prompt)
      << "the line typed during the wait is carried out after it";

  // The third failure waits 4 s; a hang-up ends it at once, and what was typed is not carried out.
  zolt.send("SYSOP GUESS3\r");
  EXPECT_EQ(link.until(refused), "SYSOP GUESS3\r\n" + refused);
  zolt.send("SYSOP GUESS4\r");
  zolt.close_peer();
  EXPECT_EQ(zolt.wait_exit(3000), 200);
  EXPECT_EQ(logged_events(tree.read("home/zt.log")),
            (std::vector<std::string>{"Illegal attempt at sysop access", "Illegal attempt at sysop access",
                                      "Sysop status granted", "Illegal attempt at sysop access"}));
}

}  // namespace
