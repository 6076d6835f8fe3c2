#pragma once
// A watch on one directory for files that arrive in it, so that a poller need not search the
// directory on every pass while nothing happens there.

// Starts watching the directory (a program path); false when the host can't watch it.
bool dir_watch_start(const char* dos_dir);
// True when files may have arrived since the last call: always without a watch, after any
// event, and every few seconds in any case, for file systems whose changes send no event.
bool dir_watch_changed();
