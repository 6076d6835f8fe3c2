#pragma once
// Start-up failures are told to the sysop, never to the caller: one line "zolt: TEXT" on
// standard error, or the text as a line of zt.log when standard error is the caller's own
// line. Until the drop file has said that the call is local, the link may be the caller's.

// The drop file has been read: from now on a local call has no caller's line.
void startup_call_known();

// Ends start-up with exit code 1. The console hands its terminal back first, so that a line on
// that same terminal is not painted over.
[[noreturn]] void fail_start(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same, with text (the usage) that standard error gets after the line; zt.log gets the line only.
[[noreturn]] void fail_start_usage(const char* usage, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Something the sysop should know that does not stop the call, told the same way (in zt.log as
// the text itself).
void notify_start(const char* text);
// Something the sysop should know while the call goes on: "zolt: TEXT" on standard error, held
// back while the console draws on that terminal (console_notice); nothing when standard error
// is the caller's line, which must never see it.
void notify_sysop(const char* text);
