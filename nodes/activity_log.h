#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/clock.h"

// Appends one time-stamped line to zt.log in the home directory; never reports failure.
void log_event(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The log's line for an event's text: "MM-DD-YY HH:MM:SS | COMn @ SPEED | text\r\n". Returns its length.
size_t format_log_line(char* out, size_t size, const LocalTime& time, uint8_t com_index, uint32_t baud,
                       const char* text);
