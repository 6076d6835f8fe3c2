#pragma once

// Appends one time-stamped line to zt.log in the home directory; never reports failure.
void log_event(const char* format, ...) __attribute__((format(printf, 1, 2)));
