#pragma once
// Whether a directory read before still holds what was read, told by its status alone, as
// finely as its file system's times allow.
#include <sys/stat.h>

#include <ctime>

// A directory's status taken just before it is read, with the time it was taken.
struct DirectorySeen {
  struct stat seen {};
  timespec taken{};
  bool fine = false;  // its times are this kernel's, kept finer than the clock's tick
};

// Takes the status of the open directory fd into `out`; false when it can't be had.
bool look_at_directory(int fd, DirectorySeen& out);
// The same for the directory at `relative` below `base` (followed as a path; the caller's own
// opens are what confine), opened only the first time its file system is met.
bool look_at_directory_below(int base, const char* relative, DirectorySeen& out);

// True while `now`, the directory's status now, proves that nothing was added, removed or
// renamed in it since it was seen.
bool directory_unchanged(const DirectorySeen& before, const struct stat& now);
