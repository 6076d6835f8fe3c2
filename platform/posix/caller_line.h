#pragma once
// Whether a descriptor or a terminal's path is the caller's own line, the one that the link of
// ZOLT_LINK names: the console must never draw on it, and a failure must not be told on it.
// One line can have many names (a second device node, /dev/tty for the controlling terminal,
// /dev/console, a symlink, a descriptor dup'ed or passed on), so lines are compared by what
// they are, not by how they were named: a terminal by its device number, anything else (a
// socket, a pipe) by its device and inode.
#include <cstdint>

// For the call on COM port `port` (COM1 is 0), which names a serial line given without a path.
bool fd_is_caller_line(int fd, uint8_t port);
// Nothing is opened but the aliases of another terminal (/dev/tty, /dev/console), and a line
// that can't be looked at is not the caller's.
bool path_is_caller_line(const char* path, uint8_t port);
// Whether two descriptors are one line, as the console asks of standard error.
bool fds_are_one_line(int a, int b);
