#pragma once
// The field reader for text files and the keyword matcher.

// The next field of input_stream into LineBuffer: leading blanks skipped, up to the stop byte
// (read and not stored), at most 127 characters, or what was left before the end of the file.
void read_field(char stop);

// True when line begins with keyword, letter case ignored.
bool match_keyword(const char* keyword, const char* line);
