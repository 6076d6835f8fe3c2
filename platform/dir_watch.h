#pragma once
// A watch on one directory for files that arrive in it, so that a poller searches the directory
// only when a file that concerns it may have come, and its waits need no time limit.

// Which arrived names matter, as a search would show them (upper-case 8.3).
using DirWatchConcerns = bool (*)(const char* shown_name);

// Starts watching the directory (a program path); false when the host can't watch it.
bool dir_watch_start(const char* dos_dir, DirWatchConcerns concerns);
// True when a file that concerns the poller may have arrived since the last call: once after
// the start, after each such arrival, and always without a watch. Takes every event waiting.
bool dir_watch_changed();
// How long a waiter may go before it must look again: -1 with a watch, a few seconds without.
int dir_watch_look_ms();
