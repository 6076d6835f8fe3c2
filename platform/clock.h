#pragma once
// The system clock: seconds for differences and the local time for texts.
#include <cstdint>

// Whole seconds of the system clock, for differences.
int32_t clock_seconds();

struct LocalTime {
  int year;   // since 1900
  int month;  // 0-11
  int day;    // 1-31
  int hour, minute, second;
  int weekday;  // 0 is Sunday
};
LocalTime clock_local_time();

// "Tue Apr 12 19:20:51 1994\n": 25 characters and a NUL.
void clock_date_text(char out[26]);
