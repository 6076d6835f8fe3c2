#include "platform/posix/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/wait.h"
#include "platform/process.h"

namespace {

// SIGINT and SIGQUIT end the call like the line's signals, so that the terminals are put back
// on the way out; but one that was ignored when we started (a node run in the background by a
// shell without job control) stays ignored, so a Ctrl-C meant for the shell's own job passes it by.
const int call_ending[] = {SIGHUP, SIGPIPE, SIGTERM, SIGINT, SIGQUIT};

bool ignored_at_start(int signal_number) {
  if (signal_number != SIGINT && signal_number != SIGQUIT) return false;
  struct sigaction current {};
  return sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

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
  wait_register_fd(wait_signals, wake_read);
  struct sigaction action {};
  action.sa_handler = on_hangup;
  sigemptyset(&action.sa_mask);
  for (int signal_number : call_ending) sigaddset(&action.sa_mask, signal_number);
  action.sa_flags = SA_RESTART;
  for (int signal_number : call_ending)
    if (!ignored_at_start(signal_number)) sigaction(signal_number, &action, nullptr);
}

int signals_wake_fd() { return wake_read; }

bool signals_hangup_seen() { return hangup_seen != 0; }

void signals_defer(bool defer) { deferred = defer ? 1 : 0; }
