#pragma once
// The sysop's console: the active video segment shown on a terminal (ZOLT_CONSOLE).
#include <cstdint>

// Opens the console as the settings say; local_call tells the default. A remote call is on COM
// port `port` (COM1 is 0), whose line the console must never be.
void console_start(bool local_call, uint8_t port = 0);
// Before the drop file has been read (the usage): the console as for a local call, except on a
// terminal that is the link's line, since the call may be remote; then none.
void console_start_call_unknown();
// Brings the terminal up to date with video memory; cheap when nothing changed or when called
// again within the repaint interval, unless force is set (before the program waits).
void console_refresh(bool force);
// Around an external program in a local call: the terminal is handed over and repainted after.
void console_suspend();
void console_resume();
// At every exit: the terminal restored. Safe from a signal handler and when never started.
void console_shutdown();
// One ring of the terminal's bell (the speaker model's tone); nothing without a console.
void console_bell();
// A line for the sysop on standard error while the call goes on. When the console shows the
// screen on that same terminal, the line would break the picture and be painted over: it is
// kept and written once the console has handed the terminal back at the exit.
void console_notice(const char* text);
