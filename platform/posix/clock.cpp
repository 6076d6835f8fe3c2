#include "platform/clock.h"

#include <time.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/posix/clock.h"

int32_t clock_seconds() { return static_cast<int32_t>(std::time(nullptr)); }

LocalTime clock_local_time() {
  std::time_t now = std::time(nullptr);
  std::tm fields{};
  localtime_r(&now, &fields);
  return {fields.tm_year, fields.tm_mon, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec, fields.tm_wday};
}

void clock_date_text(char out[26]) {
  static const char* const weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  LocalTime t = clock_local_time();
  // Years past 9999 would not fit the 25 characters; the clock never gets there in practice.
  int year = t.year + 1900;
  if (year > 9999) year = 9999;
  char text[64];
  std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", weekdays[t.weekday], months[t.month], t.day,
                t.hour, t.minute, t.second, year);
  std::memcpy(out, text, 25);
  out[25] = '\0';
}

// The coarse clock costs least, and the driver reads it on the paths that move data; every
// interval measured by it is many of its ticks long.
long long monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
