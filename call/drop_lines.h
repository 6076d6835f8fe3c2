#pragma once
// What the drop-file readers share: the lines of the file open in input_stream, the reasons
// they give, and the names they build.
#include <cstddef>
#include <cstdint>

#include "call/drop_file.h"

// One drop file being read.
struct DropLines {
  const char* name;  // the file as the sysop knows it, for reasons
  char* reason;
  size_t reason_size;
  int line = 0;  // the number of the line last read
};

// The next line into LineBuffer, as read_field reads it (leading blanks skipped). False, with
// the reason, when the line is longer than LineBuffer holds whole: the rest of it would be read
// as the next line, and every field after it would be shifted. present: the file still had the
// line; a missing one reads as empty.
bool drop_next_line(DropLines& lines, bool& present);
// The next line, which must be there. what names it in the reason.
bool drop_needed_line(DropLines& lines, const char* what);
// The next line, which must be there and hold a number.
bool drop_number_line(DropLines& lines, const char* what);
// Reads past the next line without keeping a byte of it: for a line that the program has no
// business holding (DOOR.SYS's password), and for lines it does not use.
void drop_skip_line(DropLines& lines);
// The reason "the drop file NAME TEXT", and false.
bool drop_refuse(DropLines& lines, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Appends text to the name, cut at what the 40-byte field holds.
void append_name(char* name, const char* text);

// A telnet or serial call whose file gives the speed as 0 would be taken for a local one, and
// the caller would be sent nothing: it is shown at the rate that such calls were locked at.
constexpr uint32_t unsaid_remote_speed = 38400;

bool read_dorinfo_fields(DropLines& lines, DropFields& fields);
bool read_door32_fields(DropLines& lines, DropFields& fields);
bool read_door_sys_fields(DropLines& lines, DropFields& fields);
