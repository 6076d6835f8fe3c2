#pragma once
// The confined open done by hand, one component at a time with O_NOFOLLOW, for what openat2's
// RESOLVE_BENEATH refuses outright: an absolute symlink whose target lies inside the base directory
// after all (and kernels without openat2).
#include <string>

// Opens `relative` below the directory `base` whose host path is `base_host`, following symlinks
// only while they stay below it; ".." never leaves it. -1 with errno (EXDEV for an escape).
int walk_below(int base, const std::string& base_host, const std::string& relative, int flags, unsigned mode);
