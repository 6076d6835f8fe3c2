#include "shell/change_dir.h"

#include <cstring>

#include "platform/dos.h"
#include "shell/call_state.h"

namespace {

bool same_text_ignoring_case(const char* a, const char* b, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
    char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
    if (x != y) return false;
    if (x == '\0') return true;
  }
  return true;
}

bool inside_start_dir(const char* directory) {
  size_t length = std::strlen(call.start_dir);
  if (!same_text_ignoring_case(directory, call.start_dir, length)) return false;
  if (directory[length] == '\0') return true;
  // A drive root has every directory of its drive below it.
  return (length > 0 && call.start_dir[length - 1] == '\\') || directory[length] == '\\';
}

// Back by descriptor: the directory the caller was in may have been renamed or replaced by a
// link since, and a change back by its name would follow that.
void undo_if_outside(DosHeldDir* before) {
  char now[128];
  if (!dos_get_current_dir(now, sizeof now) || !inside_start_dir(now))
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
