// DOOR.SYS, the 52-line file: the program reads the COM port (COM0: for a local call), the
// speed, the node, the caller's name, the security level, the time left and the sysop's name.
// Hosts often write only the first 20 to 36 lines; the sysop's name on line 35 is read when
// it is there.
#include <cstring>

#include "call/call_state.h"
#include "call/decimal.h"
#include "call/drop_lines.h"
#include "call/field_reader.h"

namespace {

void skip_lines(DropLines& lines, int count) {
  for (int i = 0; i < count; ++i) drop_skip_line(lines);
}

// "COM1:" and the like; the first line tells the file from the other kinds.
bool read_port(DropLines& lines, DropFields& fields) {
  if (!drop_needed_line(lines, "the COM port")) return false;
  if (!match_keyword("COM", LineBuffer) || LineBuffer[3] < '0' || LineBuffer[3] > '9')
    return drop_refuse(lines, "is no DOOR.SYS: its line 1 is no COM port such as COM1:");
  fields.com_index = static_cast<uint8_t>(parse_number(LineBuffer + 3) - 1);
  return true;
}

}  // namespace

bool read_door_sys_fields(DropLines& lines, DropFields& fields) {
  if (!read_port(lines, fields) || !drop_number_line(lines, "the speed")) return false;
  fields.baud = parse_speed(LineBuffer);
  drop_skip_line(lines);  // data bits
  if (!drop_number_line(lines, "the node")) return false;
  fields.node_given = true;
  fields.node = parse_number(LineBuffer);
  bool present;
  if (!drop_next_line(lines, present)) return false;
  uint32_t locked_speed = parse_speed(LineBuffer);
  if (fields.com_index == 255) {
    fields.baud = 0;  // COM0: is a local call, whatever speed is written beside it
  } else if (fields.baud == 0) {
    fields.baud = locked_speed != 0 ? locked_speed : unsaid_remote_speed;
  }
  skip_lines(lines, 4);  // screen display, printer, page bell, caller alarm
  if (!drop_needed_line(lines, "the caller's name")) return false;
  copy_text(fields.user_name, sizeof fields.user_name, LineBuffer);
  skip_lines(lines, 3);  // where from, home and work phone
  // The caller's password: read past byte by byte, never held, never shown or logged.
  drop_skip_line(lines);
  if (!drop_number_line(lines, "the security level")) return false;
  fields.security_level = parse_number(LineBuffer);
  skip_lines(lines, 2);  // times on, last call
  if (!drop_number_line(lines, "the seconds left")) return false;
  uint32_t seconds = LineBuffer[0] == '-' ? 0 : parse_speed(LineBuffer);
  if (!drop_number_line(lines, "the minutes left")) return false;
  uint32_t minutes = LineBuffer[0] == '-' ? 0 : parse_number(LineBuffer);
  fields.seconds_left = seconds != 0 ? seconds : minutes * 60;
  skip_lines(lines, 15);  // graphics (every caller is sent ANSI) to the GEN directory
  if (!drop_next_line(lines, present)) return false;
  copy_text(fields.sysop_name, sizeof fields.sysop_name, LineBuffer);
  return true;
}
