#pragma once
// The signals that end a call (SIGHUP, SIGPIPE and SIGTERM all mean the line is gone; SIGINT
// and SIGQUIT end it the same way) and the descriptor that wakes a blocked wait when one arrives.

// Installs the handlers and makes the wake-up descriptor; once, at start.
void signals_start();
// Readable from the first call-ending signal on; never drained. -1 before signals_start.
int signals_wake_fd();
// True once a call-ending signal has arrived.
bool signals_hangup_seen();
// While an external program runs the handler only records the signal, so that the program's
// process group can be ended before the call ends; otherwise the handler ends the call at once.
void signals_defer(bool defer);
