#include "platform/process.h"

#include <cstdlib>
#include <unistd.h>

#include "platform/console.h"
#include "platform/fossil.h"
#include "platform/posix/dir_events.h"
#include "platform/posix/dos_transfer.h"
#include "platform/posix/fossil_driver.h"
#include "platform/posix/link_terminal.h"
#include "platform/posix/screen_dump.h"
#include "platform/posix/spy_server.h"
#include "platform/posix/terminal.h"
#include "platform/posix/wake_channels.h"

namespace {

// What every exit puts back, after the link has been flushed as far as it will go.
void restore_host() {
  dir_events_release();
  dos_transfer_cleanup();
  wake_channel_remove();
  spy_shutdown();
  screen_dump_write();
  console_shutdown();
  terminal_restore();
  link_terminal_restore();
}

}  // namespace

void dos_exit(int code) {
  fossil_flush(false);
  restore_host();
  std::exit(code);
}

void dos_exit_carrier_lost() {
  fossil_flush(true);
  restore_host();
  _exit(fossil_link_refused() ? 1 : 200);
}
