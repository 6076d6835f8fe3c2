#include "platform/posix/home_look.h"

#include "platform/posix/clock.h"
#include "platform/posix/home_remote.h"
#include "platform/settings.h"

namespace {

bool looking = false;
long long next_look_ms = 0;

}  // namespace

bool home_look_start(const char* host_dir) {
  looking = dir_is_remote(host_dir, settings.home_remote);
  next_look_ms = monotonic_ms() + settings.home_look_ms;
  return looking;
}

bool home_look_due(bool searching) {
  if (!looking) return searching;
  long long now = monotonic_ms();
  if (!searching && now < next_look_ms) return false;
  // Counted from the search, whatever caused it: one that the watch brought is a look too.
  next_look_ms = now + settings.home_look_ms;
  return true;
}

int home_look_wait_ms() {
  if (!looking) return -1;
  long long left = next_look_ms - monotonic_ms();
  return left > 0 ? static_cast<int>(left) : 0;
}
