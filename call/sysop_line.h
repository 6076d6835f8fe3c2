#pragma once
// Whether the sysop reads this process's standard error, and a line told there while the call
// goes on. Every folder may have something for the sysop, so it sits at the bottom; the
// start-up failures build on it.

// The drop file has been read: from now on a local call has no caller's line.
void startup_call_known();

// Whether standard error is the sysop's and not the caller's own line. Until the drop file has
// said that the call is local, the link may be the caller's.
bool sysop_has_stderr();

// Something the sysop should know while the call goes on: "zolt: TEXT" on standard error, held
// back while the console draws on that terminal (console_notice); nothing when standard error
// is the caller's line, which must never see it.
void notify_sysop(const char* text);
