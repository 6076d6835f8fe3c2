#pragma once
// The kernel's Landlock calls, with the rights that kernels newer than the build host's headers
// added; which of them the running kernel knows is asked at run time (landlock_abi).
#include <linux/landlock.h>

#include <cstdint>

#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif
#ifndef LANDLOCK_ACCESS_FS_IOCTL_DEV
#define LANDLOCK_ACCESS_FS_IOCTL_DEV (1ULL << 15)
#endif
// Connecting to a Unix socket that has a path (ABI 9).
#ifndef LANDLOCK_ACCESS_FS_RESOLVE_UNIX
#define LANDLOCK_ACCESS_FS_RESOLVE_UNIX (1ULL << 16)
#endif
#ifndef LANDLOCK_SCOPE_SIGNAL
#define LANDLOCK_SCOPE_SIGNAL (1ULL << 1)
#endif

// 0 when the kernel has no Landlock or has it switched off.
int landlock_abi();
// Every filesystem right that the kernel of that ABI knows.
uint64_t landlock_fs_rights(int abi);
// The rights that a rule on a file other than a directory may hold.
constexpr uint64_t landlock_file_rights = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE |
                                          LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_TRUNCATE |
                                          LANDLOCK_ACCESS_FS_IOCTL_DEV | LANDLOCK_ACCESS_FS_RESOLVE_UNIX;

// A ruleset that denies the handled rights and the scopes; -1 on failure. The descriptor is
// closed on exec.
int landlock_ruleset_make(uint64_t handled_fs, uint64_t scoped);
// Allows access below (or, for a file, on) the place that the descriptor names.
bool landlock_rule_add(int ruleset, int place_fd, uint64_t access);
// Confines the calling process from here on, and whatever it starts. Async-signal-safe.
bool landlock_confine_self(int ruleset);
