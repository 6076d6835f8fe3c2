#pragma once
// Whether the shared home directory lives on a file system that other machines write to as
// well (NFS, SMB, CephFS, a FUSE mount): what they write there wakes no watch of this kernel,
// and what only one machine can reach (a Unix socket, a FIFO) must live elsewhere.
#include <string>

#include "platform/settings.h"

// ZOLT_HOME_REMOTE (auto, on, off) into mode; false with the reason when the value is bad. Every
// program that shares a home directory reads the same variable, so that they agree.
bool home_remote_from_env(HomeRemote& mode, std::string& problem);
// True for the kinds of file system (statfs's f_type) that other kernels write to.
bool fs_kind_is_remote(unsigned long kind);
// True when mode is On, or Auto and the host directory is on such a file system.
bool dir_is_remote(const char* host_dir, HomeRemote mode);
