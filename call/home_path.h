#pragma once
// Paths of files in a known directory: the program's own files and the node files in the home
// directory, and a sweep's pattern in the current directory.
#include <cstddef>

// "directory\name" with the name formatted, or "C:\name" when the directory is a drive root
// ("C:\"). False when it does not fit in size: out then names no file and must not be used.
bool path_in(char* out, size_t size, const char* directory, const char* name_format, ...)
    __attribute__((format(printf, 4, 5)));
// path_in for the home directory.
bool home_path(char* out, size_t size, const char* name_format, ...) __attribute__((format(printf, 3, 4)));
