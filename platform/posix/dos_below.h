#pragma once
// Whether a path lies below a directory, in each form the DOS layer asks it: host paths against a
// drive's host directory, symlink targets against a confined walk's base, DOS paths against the
// caller's root.
#include <string>
#include <vector>

#include "platform/posix/dos_tree.h"

// dir is path or one of its ancestors; rest is the part below it, without the slash that starts
// it. A dir of "/" holds every absolute path.
bool host_path_below(const std::string& path, const std::string& dir, std::string& rest);

// The same for an absolute symlink target against the base of a confined walk, except that a
// base at "/" holds nothing: the walk is there for confined bases, and a drive at "/" is not one.
bool link_target_below(const std::string& target, const std::string& base, std::string& rest);

// A DOS path, as its drive and components, against the caller's root: the root's components come
// first, each under the name it is shown by (in any letter case) or its host name.
bool below_caller_root(int drive, const std::vector<std::string>& parts, const CallerRoot& root);

// The directory open as dir_fd is root_fd or lies below it: its ".." followed up, by descriptor,
// meets root_fd's directory before the file system's root. Names play no part, so a directory
// moved within the tree is still below it and one moved out is not.
bool directory_below(int dir_fd, int root_fd);
