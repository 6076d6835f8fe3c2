#pragma once
// A file that every node reads and rewrites in the home directory (a record of the board's),
// kept whole: one node at a time changes it, under a lock on a file of its own, and a change
// replaces the file with a complete new one. Paths are the program's own (PathOrigin::Program).

struct SharedFileLock;
// A whole-file fcntl write lock on lock_path, made when missing; waits while another process
// holds it. nullptr when the lock file can't be opened or locked.
SharedFileLock* shared_file_lock(const char* lock_path);
void shared_file_unlock(SharedFileLock* lock);

// True only when the path certainly names nothing: its directory was read and holds no entry
// of that name. A path that can't be looked up is not missing.
bool shared_file_missing(const char* path);
// The finished file at `written` takes the place of the one at `path`, in one rename, so that a
// reader sees the old file or the new one and never a part. False when it can't; `written` is
// then removed as far as it can be.
bool shared_file_replace(const char* written, const char* path);
