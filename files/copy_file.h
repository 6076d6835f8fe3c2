#pragma once
// The sysop's file copy.

// CP: one file to a new file, byte for byte, with a running count on one line.
void copy_file(const char* source, const char* destination);
