#pragma once
// Adding a line to a file that other processes append to as well (the shared activity log),
// on this machine or on others that share the file through a network file system.
#include <cstddef>

// How long a line waits for the file's lock: far longer than any writer holds it (one write),
// short enough that a lock manager that has stopped answering costs a caller only a pause.
constexpr int line_lock_wait_ms = 2000;

// The line in one write(2) on a descriptor opened with O_APPEND (and for writing, which an
// exclusive lock on NFS needs), under the file's lock (file_lock.h): O_APPEND alone keeps
// appenders apart on one machine, but an NFS client appends at the end it last knew of, so
// without the lock another machine's line may land on the same bytes. Whole or not at all:
// when the disk takes only part of it, that part is cut off again while nothing follows it.
// False when the line was not added whole. A lock that can't be had within line_lock_wait_ms
// does not cost the line: it is written without the lock, and lock_error says why (errno's
// value, ETIMEDOUT for the wait); it is 0 when the line went in under the lock.
bool append_line(int fd, const char* line, size_t size, int& lock_error);

// May be appended to: a regular file with a write permission bit. Root may write any file, so
// the bits decide, as they decide DOS's read-only attribute. `made_now`: the open created it,
// and a umask without write bits does not make our own new file read-only to us.
bool may_append(int fd, bool made_now);
