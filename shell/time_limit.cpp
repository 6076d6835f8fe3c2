#include "shell/time_limit.h"

#include "link/text_output.h"
#include "nodes/activity_log.h"
#include "platform/clock.h"
#include "platform/process.h"

namespace {

constexpr int64_t warning_seconds = 180;

struct TimeLimit {
  bool on = false;
  bool warned = false;
  int64_t ends_at = 0;  // clock_seconds at which the call ends
};

TimeLimit limit;

int64_t seconds_left() { return limit.ends_at - static_cast<int64_t>(clock_seconds()); }

}  // namespace

void time_limit_start(uint32_t seconds) {
  limit.on = seconds != 0;
  limit.warned = false;
  limit.ends_at = static_cast<int64_t>(clock_seconds()) + seconds;
}

int time_limit_wait_ms() {
  if (!limit.on) return -1;
  int64_t left = seconds_left();
  int64_t until = limit.warned || left <= warning_seconds ? left : left - warning_seconds;
  // At most a day at a time: a wait's limit is an int of milliseconds.
  if (until > 86400) until = 86400;
  return until < 1 ? 1000 : static_cast<int>(until * 1000);
}

bool time_limit_check() {
  if (!limit.on) return false;
  int64_t left = seconds_left();
  if (left <= 0) {
    send_formatted("\r\nYour time is up.\r\n");
    log_event("User Time Limit");
    dos_exit(200);
  }
  if (limit.warned || left > warning_seconds) return false;
  limit.warned = true;
  unsigned minutes = static_cast<unsigned>((left + 59) / 60);
  send_formatted("\r\nYour time is nearly up: %u minute%s left.\r\n", minutes, minutes == 1 ? "" : "s");
  return true;
}
