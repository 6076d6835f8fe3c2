#include "call/drop_lines.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "call/call_state.h"
#include "call/decimal.h"
#include "call/field_reader.h"
#include "platform/dos.h"

bool drop_refuse(DropLines& lines, const char* format, ...) {
  int used = std::snprintf(lines.reason, lines.reason_size, "the drop file %s ", lines.name);
  if (used < 0 || static_cast<size_t>(used) >= lines.reason_size) return false;
  va_list args;
  va_start(args, format);
  std::vsnprintf(lines.reason + used, lines.reason_size - static_cast<size_t>(used), format, args);
  va_end(args);
  return false;
}

bool drop_next_line(DropLines& lines, bool& present) {
  read_field('\n');
  ++lines.line;
  present = LineBuffer[0] != '\0' || !dos_eof(input_stream);
  if (std::strlen(LineBuffer) == sizeof LineBuffer - 1 && dos_getc(input_stream) >= 0) {
    std::snprintf(lines.reason, lines.reason_size, "line %d of the drop file %s is longer than %zu characters",
                  lines.line, lines.name, sizeof LineBuffer - 2);
    return false;
  }
  return true;
}

bool drop_needed_line(DropLines& lines, const char* what) {
  bool present;
  if (!drop_next_line(lines, present)) return false;
  if (!present) return drop_refuse(lines, "ends before its line %d (%s)", lines.line, what);
  return true;
}

bool drop_number_line(DropLines& lines, const char* what) {
  if (!drop_needed_line(lines, what)) return false;
  if (!is_decimal(LineBuffer)) return drop_refuse(lines, "holds no number in its line %d (%s)", lines.line, what);
  return true;
}

void drop_skip_line(DropLines& lines) {
  ++lines.line;
  for (int c = dos_getc(input_stream); c >= 0 && c != '\n'; c = dos_getc(input_stream)) {
  }
}

void append_name(char* name, const char* text) {
  size_t used = std::strlen(name);
  std::strncat(name, text, 39 - used);
}
