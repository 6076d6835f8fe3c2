#include "shell/login_delay.h"

#include <cstdio>

#include "link/caller_link.h"
#include "nodes/activity_log.h"
#include "nodes/sysop_failures.h"
#include "platform/settings.h"
#include "platform/sysop_notice.h"

namespace {

constexpr unsigned longest_delay = 30;

// A fuzzing build runs whole calls hundreds of times a second and can't sit out the wait; the
// count and the pause are still gone through.
#ifdef ZOLT_FUZZ
constexpr unsigned delay_scale = 0;
#else
constexpr unsigned delay_scale = 1;
#endif
// Once the board's record has failed this call, every wait is the longest: a record that can't
// be read or kept must never shorten one.
bool record_failed = false;

void note_record(FailureRecord state) {
  if (state == FailureRecord::Done || record_failed) return;
  record_failed = true;
  const char* trouble = state == FailureRecord::Malformed    ? "is malformed"
                        : state == FailureRecord::Unlockable ? "can't be locked"
                        : state == FailureRecord::Unwritable ? "can't be written"
                                                             : "can't be read";
  log_event("Sysop attempt record ztsysop.dat %s: every SYSOP waits %u s", trouble, longest_delay);
}

}  // namespace

unsigned login_delay_seconds(unsigned earlier_failures) {
  if (earlier_failures == 0) return 0;
  unsigned seconds = 1;
  for (unsigned n = 1; n < earlier_failures && seconds < longest_delay; ++n) seconds *= 2;
  return seconds < longest_delay ? seconds : longest_delay;
}

void wait_before_sysop_answer() {
  uint32_t earlier = 0;
  note_record(sysop_attempt_begins(&earlier));
  pause_seconds(delay_scale * (record_failed ? longest_delay : login_delay_seconds(earlier)));
}

void sysop_answer_granted() { note_record(sysop_attempt_granted()); }

unsigned sysop_answer_refused() {
  uint32_t reached = 0;
  note_record(sysop_attempt_refused(settings.sysop_alert, &reached));
  return reached;
}

void tell_sysop_of_refusals(unsigned refusals) {
  if (refusals == 0) return;
  char text[80];
  std::snprintf(text, sizeof text, "%u refused sysop attempts within the hour", refusals);
  log_event("%s", text);
  sysop_notice(text);
}
