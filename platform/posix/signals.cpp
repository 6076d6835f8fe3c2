#include "platform/posix/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process.h"

namespace {

volatile sig_atomic_t hangup_seen = 0;
volatile sig_atomic_t deferred = 0;
int wake_read = -1;
int wake_write = -1;

void on_hangup(int) {
  int saved = errno;
  hangup_seen = 1;
  if (wake_write >= 0) {
    char byte = 1;
    ssize_t ignored = write(wake_write, &byte, 1);
    (void)ignored;
  }
  errno = saved;
  // Everything dos_exit_carrier_lost calls is async-signal-safe, so leaving from here means no
  // blocked read, write or long loop can hold the node after the line has gone.
  if (!deferred) dos_exit_carrier_lost();
}

}  // namespace

void signals_start() {
  if (wake_read < 0) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
      wake_read = ends[0];
      wake_write = ends[1];
    }
  }
  struct sigaction action {};
  action.sa_handler = on_hangup;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGHUP);
  sigaddset(&action.sa_mask, SIGPIPE);
  sigaddset(&action.sa_mask, SIGTERM);
  action.sa_flags = SA_RESTART;
  sigaction(SIGHUP, &action, nullptr);
  sigaction(SIGPIPE, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int signals_wake_fd() { return wake_read; }

bool signals_hangup_seen() { return hangup_seen != 0; }

void signals_defer(bool defer) { deferred = defer ? 1 : 0; }
