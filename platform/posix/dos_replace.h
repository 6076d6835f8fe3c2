#pragma once
// Creating a file through the DOS services never destroys the file it replaces: the new one is
// written under a temporary name in the same directory and takes the old one's place by rename
// only once every byte of it is on the disk. A full disk, a failed write or a killed process
// leave the old file as it was.
#include <sys/stat.h>

#include <string>

#include "platform/posix/dos_tree.h"

struct Replacement {
  int dir_fd = -1;  // the directory that holds the file, and the temporary beside it
  std::string temporary, target;
};

// The temporary for the entry, open for writing; -1 when it can't be made. `old_fd` is the
// existing file opened for writing (its owner and permission bits pass to the new file), or -1
// when there is none. A path that ends in a symlink replaces the file it leads to, so the link
// stays.
int begin_replacement(const HostEntry& entry, int old_fd, const struct stat& old, Replacement& out);
// Closes fd; when complete, flushes the new file to the disk and renames it over the target.
// The temporary is removed whenever that fails. True when the new file took the place.
bool finish_replacement(int fd, Replacement& replacement, bool complete);
