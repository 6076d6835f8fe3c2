/*
 * Answers the DOS calls with fixed results and keeps no state, so the order of calls makes no
 * difference. Searches find nothing, opens give null, and no call reaches the host's files or runs
 * a command.
 */
#include "platform/dos.h"

#include <cstring>

// Stand-in until the host DOS services exist.
bool dos_start(char* error, size_t size) { return std::strncpy(error, "no DOS services", size), false; }
// Emptied although the call fails, so a caller that ignores the result still reads a terminated
// string.
bool dos_get_current_dir(char* out, size_t) { return *out = '\0', false; }
bool dos_change_dir(const char*, PathOrigin) { return false; }
uint8_t dos_get_current_drive() { return 2; }
void dos_set_caller_root(const char*) {}
bool dos_make_dir(const char*, PathOrigin) { return false; }
bool dos_remove_dir(const char*, PathOrigin) { return false; }
bool dos_delete_file(const char*, PathOrigin) { return false; }
bool dos_rename_file(const char*, const char*, PathOrigin) { return false; }
bool dos_find_first(const char*, uint8_t, FindRecord*, PathOrigin) { return false; }
bool dos_find_next(FindRecord*) { return false; }
bool dos_host_path(const char*, PathOrigin, char*, size_t) { return false; }
DosFile* dos_open(const char*, DosOpen, PathOrigin, bool) { return nullptr; }
// -1 lies outside 0 to 255, so it cannot pass for a byte of data.
int dos_getc(DosFile*) { return -1; }
bool dos_eof(const DosFile*) { return true; }
size_t dos_read(DosFile*, void*, size_t) { return 0; }
bool dos_write(DosFile*, const void*, size_t) { return false; }
void dos_rewind(DosFile*) {}
uint32_t dos_file_length(DosFile*) { return 0; }
bool dos_close(DosFile*) { return true; }
void dos_run_command(const char*) {}
