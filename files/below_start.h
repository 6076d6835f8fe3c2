#pragma once
// Whether a path lies in the start directory's tree, in the two forms the commands compare:
// full paths with their drive (CD, the prompt's $P) and paths without it (the listing).
#include <cstddef>

enum class LetterCase { Exact, Ignored };

// What follows start_dir and the backslash behind it in a full path: "" for the start directory
// itself, nullptr for a path outside its tree. A start directory that ends in a backslash (a drive
// root) has everything of its drive below it.
const char* below_start_dir(const char* path, LetterCase letter_case);

// The path without its drive letter and colon.
const char* without_drive(const char* path);

// The start directory without its drive and without a trailing backslash, so that a drive root
// is the empty prefix and every path of the drive lies within it; its length in *length.
const char* start_path(size_t* length);

// What follows start_path and the backslash behind it in a path without its drive, letters
// compared as they stand: "" for the start directory itself, nullptr outside its tree.
const char* below_start_path(const char* path);
