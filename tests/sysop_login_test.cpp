// Refused SYSOP attempts through the real binary: each one waits longer before the next prompt,
// without changing a byte sent or a line logged.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "bbs.h"
#include "shell/login_delay.h"

namespace {

const std::string prompt = "\r\n>";
const std::string refused = "\r\nILLEGAL\a ACCESS\a ATTEMPTED\a\r\n";

long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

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
  Bbs bbs({.files = {{"home/autoexec.000", "PROMPT $g\r\n"}}});
  ZoltProcess zolt(bbs.call());
  zolt.take_until(prompt);

  long long sent = now_ms();
  zolt.send("SYSOP GUESS1\r");
  EXPECT_EQ(zolt.take_until(refused), "SYSOP GUESS1\r\n" + refused);
  long long refused_at = now_ms();
  EXPECT_EQ(zolt.take_until(prompt), prompt);
  EXPECT_GE(now_ms() - sent, 1000);
  EXPECT_GE(now_ms() - refused_at, 500) << "the refusal is sent before the wait, not after it";

  sent = now_ms();
  zolt.send("SYSOP GUESS2\r");
  EXPECT_EQ(zolt.take_until(refused), "SYSOP GUESS2\r\n" + refused);
  zolt.send("SYSOP secret\r");
  EXPECT_EQ(zolt.take_until(prompt), prompt);
  EXPECT_GE(now_ms() - sent, 2000);
  EXPECT_EQ(zolt.take_until(prompt), "SYSOP secret\r\n\r\nSysOp status granted\r\n" + prompt)
      << "the line typed during the wait is carried out after it";

  // The third failure waits 4 s; a hang-up ends it at once, and what was typed is not carried out.
  zolt.send("SYSOP GUESS3\r");
  EXPECT_EQ(zolt.take_until(refused), "SYSOP GUESS3\r\n" + refused);
  zolt.send("SYSOP GUESS4\r");
  zolt.close_peer();
  EXPECT_EQ(zolt.wait_exit(3000), 200);
  EXPECT_EQ(logged_events(bbs.tree.read("home/zt.log")),
            (std::vector<std::string>{"Illegal attempt at sysop access", "Illegal attempt at sysop access",
                                      "Sysop status granted", "Illegal attempt at sysop access"}));
}

}  // namespace
