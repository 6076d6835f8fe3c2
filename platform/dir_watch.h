#pragma once
// A watch on one directory for files that arrive in it, so that a poller searches the directory
// only when a file that concerns it may have come, and its waits need no time limit.

// Whom a name made in the directory concerns, as a search would show it (upper-case 8.3): a
// node's number, or one of these.
constexpr int dir_watch_no_node = -1;
constexpr int dir_watch_every_node = 256;
using DirWatchAddressee = int (*)(const char* shown_name);

// Starts watching the directory (a program path) for the poller that is node `node`; false when
// the host can't watch it.
bool dir_watch_start(const char* dos_dir, unsigned node, DirWatchAddressee addressee);
// True when a file that concerns the poller may have arrived since the last call: once after
// the start, after each such arrival, and always without a watch. Takes every event waiting.
bool dir_watch_changed();
// How long a waiter may go before it must look again: -1 with a watch, a few seconds without,
// and never longer than the interval of looks on a home that other machines write to.
int dir_watch_look_ms();
