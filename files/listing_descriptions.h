#pragma once
// The description files of the listing (files.bbs, dirs.bbs, descript.ion): one line per entry,
// the name as the first word and the description as the rest. They are never held in memory:
// each is indexed when it is opened (files/description_index.h), and every description is read
// from the file one field at a time into LineBuffer.

// Opens `file_name` beside the last component of `search_path` in input_stream and indexes it;
// false when it can't be had (it then counts as missing).
bool open_description_file(const char* search_path, const char* file_name);
bool description_file_open();
void close_description_file();

enum class DescriptionLine {
  Matched,  // the line names the entry; LineBuffer holds its description
  Other,    // another entry's line; more lines follow
  End,      // another entry's line, and the file is at its end
};

// Reads the next line of the open description file and tells whether it describes the entry:
// its first word is the entry's 8.3 name or its host name (a long name such as
// archive.tar.gz, which the listing still shows by its 8.3 name), letter case ignored.
// host_name may be empty.
DescriptionLine next_description_line(const char* name, const char* host_name);
