#include "shell/login_delay.h"

#include "link/caller_link.h"

namespace {

constexpr unsigned longest_delay = 30;
// A fuzzing build runs whole calls hundreds of times a second and can't sit out the wait; the
// count and the pause are still gone through.
#ifdef ZOLT_FUZZ
constexpr unsigned delay_scale = 0;
#else
constexpr unsigned delay_scale = 1;
#endif
unsigned failed_logins = 0;

}  // namespace

unsigned login_delay_seconds(unsigned failures) {
  unsigned seconds = 1;
  for (unsigned n = 1; n < failures && seconds < longest_delay; ++n) seconds *= 2;
  return seconds < longest_delay ? seconds : longest_delay;
}

void wait_after_failed_login() {
  if (failed_logins < ~0u) ++failed_logins;
  pause_seconds(delay_scale * login_delay_seconds(failed_logins));
}
