#pragma once
// Where the reason for a failed start-up can be written on the host.
#include <cstddef>
#include <cstdint>

// True when standard error is the caller's own line: the same open file, or the same terminal,
// as a descriptor of the link that ZOLT_LINK names (a BBS may hand a door one socket or one
// terminal as descriptors 0, 1 and 2). A serial link given without a path is /dev/ttyS<com_index>.
bool stderr_is_caller_link(uint8_t com_index);
// The text on standard error, in one write.
void stderr_write(const char* text);
// Appends the bytes in one write to the file of that name in the host's working directory
// (the home directory all through start-up), made when missing; nothing when that fails.
void append_to_working_dir_file(const char* name, const char* bytes, size_t size);
