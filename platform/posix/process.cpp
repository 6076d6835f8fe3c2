#include "platform/process.h"

#include <cstdlib>
#include <unistd.h>

#include "platform/console.h"
#include "platform/fossil.h"
#include "platform/posix/dos_transfer.h"
#include "platform/posix/screen_dump.h"
#include "platform/posix/terminal.h"

void dos_exit(int code) {
  fossil_flush(false);
  dos_transfer_cleanup();
  screen_dump_write();
  console_shutdown();
  terminal_restore();
  std::exit(code);
}

void dos_exit_immediate(int code) {
  fossil_flush(true);
  dos_transfer_cleanup();
  screen_dump_write();
  console_shutdown();
  terminal_restore();
  _exit(code);
}
