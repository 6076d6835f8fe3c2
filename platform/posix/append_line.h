#pragma once
// Adding a line to a file that other processes append to as well (the shared activity log).
#include <cstddef>

// The line in one write(2) on a descriptor opened with O_APPEND, so that appenders never
// interleave, and whole or not at all: when the disk takes only part of it, that part is cut
// off again while nothing follows it. False when the line was not added whole.
bool append_line(int fd, const char* line, size_t size);

// May be appended to: a regular file with a write permission bit. Root may write any file, so
// the bits decide, as they decide DOS's read-only attribute. `made_now`: the open created it,
// and a umask without write bits does not make our own new file read-only to us.
bool may_append(int fd, bool made_now);
