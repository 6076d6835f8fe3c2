#include "call/home_path.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "call/call_state.h"

namespace {

bool format_path_in(char* out, size_t size, const char* directory, const char* name_format, va_list args) {
  size_t length = std::strlen(directory);
  bool root = length > 0 && directory[length - 1] == '\\';
  int used = std::snprintf(out, size, "%s%s", directory, root ? "" : "\\");
  if (used < 0 || static_cast<size_t>(used) >= size) return false;
  int named = std::vsnprintf(out + used, size - static_cast<size_t>(used), name_format, args);
  return named >= 0 && static_cast<size_t>(named) < size - static_cast<size_t>(used);
}

}  // namespace

bool path_in(char* out, size_t size, const char* directory, const char* name_format, ...) {
  va_list args;
  va_start(args, name_format);
  bool fits = format_path_in(out, size, directory, name_format, args);
  va_end(args);
  return fits;
}

bool home_path(char* out, size_t size, const char* name_format, ...) {
  va_list args;
  va_start(args, name_format);
  bool fits = format_path_in(out, size, call.home_dir, name_format, args);
  va_end(args);
  return fits;
}
