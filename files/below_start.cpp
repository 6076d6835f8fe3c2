#include "files/below_start.h"

#include <cstring>

#include "call/call_state.h"

namespace {

bool begins_with(const char* path, const char* start, size_t length, LetterCase letter_case) {
  for (size_t i = 0; i < length; ++i) {
    char a = path[i], b = start[i];
    if (letter_case == LetterCase::Ignored) {
      a = upper_char(a);
      b = upper_char(b);
    }
    if (a != b) return false;
  }
  return true;
}

// A name that merely begins with the start directory's text is beside it, not below it.
const char* rest_below(const char* path, const char* start, size_t length, LetterCase letter_case) {
  if (!begins_with(path, start, length, letter_case)) return nullptr;
  const char* rest = path + length;
  if (*rest == '\0') return rest;
  return *rest == '\\' ? rest + 1 : nullptr;
}

}  // namespace

const char* below_start_dir(const char* path, LetterCase letter_case) {
  size_t length = std::strlen(call.start_dir);
  if (length > 0 && call.start_dir[length - 1] == '\\')
    return begins_with(path, call.start_dir, length, letter_case) ? path + length : nullptr;
  return rest_below(path, call.start_dir, length, letter_case);
}

const char* without_drive(const char* path) {
  const char* colon = std::strrchr(path, ':');
  return colon == nullptr ? path : colon + 1;
}

const char* start_path(size_t* length) {
  const char* start = without_drive(call.start_dir);
  *length = std::strlen(start);
  if (*length > 0 && start[*length - 1] == '\\') --*length;
  return start;
}

const char* below_start_path(const char* path) {
  size_t length;
  const char* start = start_path(&length);
  return rest_below(path, start, length, LetterCase::Exact);
}
