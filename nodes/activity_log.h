#pragma once
// The activity log shared by all nodes, zt.log in the home directory.
#include <cstddef>
#include <cstdint>

#include "platform/clock.h"

// Appends one time-stamped line to zt.log in the home directory. A log that can't be written
// leaves the call as it is; the sysop is told once (on standard error, see notify_sysop).
void log_event(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The log's line for an event's text: "MM-DD-YY HH:MM:SS | COMn @ SPEED | text\r\n", the text's
// controls written visibly (log_text.h). A text too long for out is cut at a whole character,
// so that the line still ends in CR LF. Returns its length.
size_t format_log_line(char* out, size_t size, const LocalTime& time, uint8_t com_index, uint32_t baud,
                       const char* text);
