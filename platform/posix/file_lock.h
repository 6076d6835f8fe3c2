#pragma once
// An exclusive lock on a whole file that holds between processes of this machine and of other
// machines sharing the file through a network file system: the node numbers and the lines of
// the shared activity log are kept apart by it.
//
// Two locks are taken on the one open file description, both kept by its descriptors alone
// (a child that inherits one keeps the locks after the parent has gone, and closing another
// descriptor of the file takes nothing away):
// - an OFD record lock (F_OFD_SETLK): record locks are what NFS carries to the server through
//   its lock manager, whatever the mount says about flock;
// - flock: some views of a shared directory (FUSE mounts, NFS mounted with local_lock=flock)
//   hold every record lock of their processes under one owner, so that two processes of the
//   same machine don't exclude each other there, while flock excludes in every combination.
//   On an NFS mount that sends flock to the server too, Linux makes it a whole-file record
//   lock of the same open file, which the server sees as the same owner's: no conflict with
//   the first.
// The lock is taken flock first and record lock second, by everyone, so that waiters can't
// hold one each of the pair. Both need the file open for writing to be exclusive on NFS.

enum class FileLock {
  Held,    // both locks are ours
  Busy,    // another open file holds one of them (errno EWOULDBLOCK)
  Failed,  // the locks can't be had (errno says why; ETIMEDOUT: not within the wait)
};

// wait_ms 0: without waiting; below 0: as long as it takes; above 0: at most that long, also
// when the lock manager of a network file system does not answer (the wait is cut by a
// signal of our own, caught without restarting the call).
FileLock lock_file(int fd, int wait_ms);
// Lets go of both; closing the last descriptor of the open file does the same.
void unlock_file(int fd);
