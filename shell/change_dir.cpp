#include "shell/change_dir.h"

#include <cstring>

#include "call/call_state.h"
#include "files/below_start.h"
#include "platform/dos.h"

namespace {

// Back by descriptor: the directory the caller was in may have been renamed or replaced by a
// link since, and a change back by its name would follow that.
void undo_if_outside(DosHeldDir* before) {
  char now[128];
  if (!dos_get_current_dir(now, sizeof now) || below_start_dir(now, LetterCase::Ignored) == nullptr)
    dos_return_to(before);
  else
    dos_release(before);
}

}  // namespace

void confined_chdir(char* argument) {
  if (char* colon = std::strchr(argument, ':')) argument = colon + 1;  // drive letters are ignored
  if (std::strcmp(argument, "\\") == 0) {
    dos_change_dir(call.start_dir, PathOrigin::Program);
    return;
  }
  if (std::strcmp(argument, "..") == 0 && std::strcmp(call.current_dir, call.start_dir) == 0) return;
  DosHeldDir* before = dos_hold_current_dir();
  if (argument[0] == '\\') {
    if (dos_change_dir(call.start_dir, PathOrigin::Program)) dos_change_dir(argument + 1, PathOrigin::Caller);
  } else {
    dos_change_dir(argument, PathOrigin::Caller);
  }
  undo_if_outside(before);
}

void change_dir_command() {
  if (std::strchr(LineBuffer, ' ') == nullptr && LineBuffer[1] != '\0') LineBuffer[1] = ' ';
  char* blank = std::strchr(LineBuffer, ' ');
  char* argument = blank == nullptr ? LineBuffer + std::strlen(LineBuffer) : blank + 1;
  if (call.sysop_mode) {
    dos_change_dir(argument, PathOrigin::Caller);
    return;
  }
  confined_chdir(argument);
}
