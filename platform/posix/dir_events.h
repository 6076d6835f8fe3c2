#pragma once
// The kernel's watch on a directory for the names made in it and the closes of their writers,
// told as the node that each arrival concerns. One instance serves every node that shares the
// directory, so it never wakes for what is only written: a line appended to the log, a file
// rewritten in place.
#include "platform/dir_watch.h"

// Told of a file that may have arrived complete for `node` (a number or dir_watch_every_node).
using DirArrival = void (*)(int node);

// Opens the watch on a host directory; its descriptor, or -1.
int dir_events_open(const char* host_dir, DirWatchAddressee addressee, DirArrival arrived);
// Reads every event waiting and tells each arrival.
void dir_events_take();
void dir_events_close();
// The watches given back at an exit, the descriptor kept: a process that ends with its watches
// still set waits in its end for the kernel to release them, and the caller's line closes only
// after that.
void dir_events_release();
