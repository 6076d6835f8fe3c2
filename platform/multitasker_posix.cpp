// Neither DESQview nor Windows exists on the host, but the host's scheduler always does: it is
// reported as a Windows enhanced-mode release, so that every release of the program reaches
// host_release below, which gives the processor up for real whenever the program only waits.
#include <poll.h>

#include "platform/console.h"
#include "platform/fossil.h"
#include "platform/fossil_backend.h"
#include "platform/keyboard_host.h"
#include "platform/multitasker.h"
#include "platform/signals.h"

namespace {

bool waiting = false;
int extra_wake_fd = -1;

void host_release() {
  if (!waiting) return;
  // One block per look that found nothing: a second release in a row, with no look between,
  // is not a wait and must not stall.
  waiting = false;
  // A line found gone by the last look is acted on at the next carrier check, straight away.
  if (fossil_carrier_lost()) return;
  console_refresh(true);
  pollfd fds[5];
  int link_count = fossil_wait_fds(fds, true);
  int count = link_count;
  int keyboard = keyboard_wait_fd();
  int keyboard_slot = -1;
  if (keyboard >= 0) {
    keyboard_slot = count;
    fds[count++] = {keyboard, POLLIN, 0};
  }
  fds[count++] = {signals_wake_fd(), POLLIN, 0};
  if (extra_wake_fd >= 0) fds[count++] = {extra_wake_fd, POLLIN, 0};
  if (poll(fds, static_cast<nfds_t>(count), fossil_wait_timeout_ms()) <= 0) {
    fossil_wait_result(fds, 0);
    return;
  }
  fossil_wait_result(fds, link_count);
  if (keyboard_slot >= 0) keyboard_wait_result(fds[keyboard_slot].revents);
}

}  // namespace

bool mt_desqview_present() { return false; }
bool mt_int2f_vector_null() { return false; }
bool mt_windows_enhanced_present() { return true; }
void mt_release_windows() { host_release(); }
void mt_release_desqview() { host_release(); }

void mt_start() { signals_start(); }
void mt_set_waiting(bool now_waiting) { waiting = now_waiting; }
void mt_set_wake_fd(int fd) { extra_wake_fd = fd; }
