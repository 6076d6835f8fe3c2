#include "shell/sysop.h"

#include <cstring>

#include "link/text_output.h"
#include "nodes/activity_log.h"
#include "platform/dos.h"
#include "shell/call_state.h"

void sysop_login(const char* argument) {
  if (argument != nullptr && std::strcmp(argument, call.sysop_password) == 0) {
    call.sysop_mode = 1;
    dos_set_caller_root(nullptr);
    send_formatted("\r\nSysOp status granted\r\n");
    log_event("Sysop status granted");
    set_status_tag("SysOp");
    return;
  }
  call.sysop_mode = 0;
  send_formatted("\r\nILLEGAL\a ACCESS\a ATTEMPTED\a\r\n");
  log_event("Illegal attempt at sysop access");
  dos_change_dir(call.start_dir, PathOrigin::Program);
  dos_set_caller_root(call.start_dir);
  set_status_tag(nullptr);
}

// The sysop-only commands arrive with the sysop commands' own work; until then they do nothing.
void sysop_delete(const char*) {}
void sysop_remove_dir(const char*) {}
void sysop_make_dir(const char*) {}
void sysop_run_command(const char*) {}
void sysop_rename(const char*) {}
void sysop_copy(const char*) {}
