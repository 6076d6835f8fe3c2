// DORINFOn.DEF: the board's name, the sysop's first and last name, the COM port, the speed, the
// start-up script's number, the caller's first and last name, two lines unused, the level.
#include <cstring>

#include "call/call_state.h"
#include "call/decimal.h"
#include "call/drop_lines.h"

bool read_dorinfo_fields(DropLines& lines, DropFields& fields) {
  bool present;
  auto next = [&] { return drop_next_line(lines, present); };
  if (!next()) return false;
  copy_text(fields.board, sizeof fields.board, LineBuffer);
  if (!next()) return false;
  copy_text(fields.sysop_name, sizeof fields.sysop_name, LineBuffer);
  if (!next()) return false;
  if (LineBuffer[0] != '\0') {
    append_name(fields.sysop_name, " ");
    append_name(fields.sysop_name, LineBuffer);
  }
  if (!next()) return false;
  fields.com_index = static_cast<uint8_t>(parse_number(std::strlen(LineBuffer) > 3 ? LineBuffer + 3 : "") - 1);
  if (!next()) return false;
  fields.baud = parse_speed(LineBuffer);
  if (!next()) return false;
  fields.script_number = parse_number(LineBuffer);
  if (!next()) return false;
  copy_text(fields.user_name, sizeof fields.user_name, LineBuffer);
  if (!next()) return false;
  // Always a blank before the last name, even an empty one: callers' names have shown so.
  append_name(fields.user_name, " ");
  append_name(fields.user_name, LineBuffer);
  if (!next() || !next() || !next()) return false;
  fields.security_level = parse_number(LineBuffer);
  return true;
}
