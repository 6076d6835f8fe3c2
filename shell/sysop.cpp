#include "shell/sysop.h"

#include <cstdio>
#include <cstring>

#include "call/call_state.h"
#include "files/copy_file.h"
#include "files/sweeps.h"
#include "link/caller_link.h"
#include "link/text_output.h"
#include "nodes/activity_log.h"
#include "platform/dos.h"
#include "shell/login_delay.h"

// The wait comes before the answer, for the password as for a guess: a guesser who hangs up
// at once learns nothing, and how soon the answer comes tells nothing either.
void sysop_login(const char* argument) {
  wait_before_sysop_answer();
  if (argument != nullptr && std::strcmp(argument, call.sysop_password) == 0) {
    sysop_answer_granted();
    call.sysop_mode = 1;
    dos_set_caller_root(nullptr);
    send_formatted("\r\nSysOp status granted\r\n");
    log_event("Sysop status granted");
    set_status_tag("SysOp");
    return;
  }
  // Told before the caller is answered, who may hang up on the answer and end the call there.
  tell_sysop_of_refusals(sysop_answer_refused());
  call.sysop_mode = 0;
  send_formatted("\r\nILLEGAL\a ACCESS\a ATTEMPTED\a\r\n");
  log_event("Illegal attempt at sysop access");
  dos_change_dir(call.start_dir, PathOrigin::Program);
  dos_set_caller_root(call.start_dir);
  set_status_tag(nullptr);
}

namespace {

// True when the sysop answers Y or y; the answer is not echoed.
bool confirmed(const char* question, const char* argument) {
  send_formatted(question, argument);
  uint8_t answer = wait_for_key();
  send_formatted("\r\n");
  return answer == 'Y' || answer == 'y';
}

// Splits "OLD NEW" at its first blank into the two names; false when there is no second name.
bool split_names(const char* argument, char* first, char* second) {
  const char* blank = std::strchr(argument, ' ');
  if (blank == nullptr) return false;
  std::snprintf(first, 128, "%.*s", static_cast<int>(blank - argument), argument);
  std::snprintf(second, 128, "%s", blank + 1);
  return true;
}

}  // namespace

void sysop_delete(const char* argument) {
  if (argument == nullptr) return;
  if (!confirmed("\r\nAre you ABSOLUTELY sure you want to delete %s (y/N) ", argument)) return;
  log_event("DEL: %s", argument);
  delete_files(argument);
}

void sysop_remove_dir(const char* argument) {
  if (argument == nullptr) return;
  if (!confirmed("\r\nAre you ABSOLUTELY sure you want to remove %s (y/N) ", argument)) return;
  log_event("RD: %s", argument);
  remove_directories(argument);
}

void sysop_make_dir(const char* argument) {
  if (argument == nullptr) return;
  log_event("MD: %s", argument);
  if (dos_make_dir(argument, PathOrigin::Caller))
    send_formatted("\r\nCreated %s", argument);
  else
    send_formatted("\r\nUnable to create %s", argument);
  send_formatted("\r\n");
}

// Host commands and their file names are case-sensitive, so the line runs as it was typed
// (the copy in PathBuffer); the log keeps the upper-cased form like every other log line.
void sysop_run_command(const char* argument) {
  if (argument == nullptr) return;
  log_event("COMMAND: %s", argument);
  char typed[128];
  std::snprintf(typed, sizeof typed, "%s", PathBuffer + (argument - LineBuffer));
  dos_run_command(typed, ProgramStreams::Terminal, ProgramRights::Sysop);
}

// With one name only there is nothing to rename to: it is answered like a rename that failed.
void sysop_rename(const char* argument) {
  if (argument == nullptr) return;
  log_event("REN %s", argument);
  send_formatted("\r\n");
  char old_name[128], new_name[128];
  if (!split_names(argument, old_name, new_name)) {
    std::snprintf(old_name, sizeof old_name, "%s", argument);
    new_name[0] = '\0';
  }
  if (new_name[0] != '\0' && dos_rename_file(old_name, new_name, PathOrigin::Caller))
    send_formatted("%s renamed to %s", old_name, new_name);
  else
    send_formatted("Can't rename %s to %s", old_name, new_name);
  send_formatted("\r\n");
}

void sysop_copy(const char* argument) {
  if (argument == nullptr) return;
  log_event("COPY: %s", argument);
  send_formatted("\r\n");
  char source[128], target[128];
  // With one name only there is no target: nothing is copied.
  if (split_names(argument, source, target)) copy_file(source, target);
  send_formatted("\r\n");
}
