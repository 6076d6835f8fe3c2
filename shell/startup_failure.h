#pragma once
// Start-up failures are told to the sysop, never to the caller: one line "zolt: TEXT" on
// standard error, or the text as a line of zt.log when standard error is the caller's own
// line (sysop_has_stderr).
#include "call/sysop_line.h"

// Ends start-up with exit code 1. The console hands its terminal back first, so that a line on
// that same terminal is not painted over.
[[noreturn]] void fail_start(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same, with text (the usage) that standard error gets after the line; zt.log gets the line only.
[[noreturn]] void fail_start_usage(const char* usage, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Something the sysop should know that does not stop the call, told the same way (in zt.log as
// the text itself).
void notify_start(const char* text);
