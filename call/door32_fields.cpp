// DOOR32.SYS, eleven lines: the comm type (0 local, 1 serial, 2 telnet), the comm port or the
// inherited socket, the speed, the BBS's name, the caller's record number, real name and
// handle, the security level, the minutes left, the emulation and the node number.
#include <cstring>

#include "call/call_state.h"
#include "call/decimal.h"
#include "call/drop_lines.h"

namespace {

constexpr const char* comm_type_line = "the comm type";

bool read_comm_type(DropLines& lines, DropFields& fields) {
  if (!drop_needed_line(lines, comm_type_line)) return false;
  // The first line is what tells the file from the other kinds, whose first lines hold a
  // board's name or a COM port.
  if (!is_decimal(LineBuffer) || parse_number(LineBuffer) > 2)
    return drop_refuse(lines, "is no DOOR32.SYS: its line 1 (%s) is not 0, 1 or 2", comm_type_line);
  uint16_t type = parse_number(LineBuffer);
  fields.link = type == 0 ? DropLink::Local : type == 1 ? DropLink::Serial : DropLink::Telnet;
  return true;
}

}  // namespace

bool read_door32_fields(DropLines& lines, DropFields& fields) {
  if (!read_comm_type(lines, fields) || !drop_number_line(lines, "the comm port or socket")) return false;
  uint32_t handle = parse_speed(LineBuffer);
  if (LineBuffer[0] == '-' || handle > 999999) return drop_refuse(lines, "names no port or descriptor in its line 2");
  fields.link_handle = static_cast<int>(handle);
  if (!drop_number_line(lines, "the speed")) return false;
  fields.baud = parse_speed(LineBuffer);
  if (fields.link == DropLink::Local) {
    fields.baud = 0;
    fields.com_index = 255;  // COM0, as the other files write a local call
  } else {
    if (fields.baud == 0) fields.baud = unsaid_remote_speed;
    // A serial call's line 2 is its COM port; a telnet call is shown on COM1, as its
    // DORINFOn.DEF would show it.
    fields.com_index = fields.link == DropLink::Serial ? static_cast<uint8_t>(handle - 1) : 0;
  }
  if (!drop_needed_line(lines, "the BBS's name")) return false;
  copy_text(fields.board, sizeof fields.board, LineBuffer);
  drop_skip_line(lines);  // the caller's record number
  if (!drop_needed_line(lines, "the caller's real name")) return false;
  copy_text(fields.user_name, sizeof fields.user_name, LineBuffer);
  // The handle is the name the board knows the caller by; the real name when there is none.
  if (!drop_needed_line(lines, "the caller's handle")) return false;
  if (LineBuffer[0] != '\0') copy_text(fields.user_name, sizeof fields.user_name, LineBuffer);
  if (!drop_number_line(lines, "the security level")) return false;
  fields.security_level = parse_number(LineBuffer);
  if (!drop_number_line(lines, "the minutes left")) return false;
  if (LineBuffer[0] != '-') fields.seconds_left = static_cast<uint32_t>(parse_number(LineBuffer)) * 60;
  drop_skip_line(lines);  // the emulation: every caller is sent ANSI
  bool present;
  if (!drop_next_line(lines, present)) return false;
  if (present) {
    if (!is_decimal(LineBuffer)) return drop_refuse(lines, "holds no number in its line 11 (the node)");
    fields.node_given = true;
    fields.node = parse_number(LineBuffer);
  }
  return true;
}
