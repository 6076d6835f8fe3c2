#pragma once
// The delete and remove-directory sweeps over a path or pattern.

// DEL and ERASE: every plain file that the path or pattern matches, each reported.
void delete_files(const char* text);
// RD and RMDIR: every empty directory that the path or pattern matches, each reported.
void remove_directories(const char* text);
