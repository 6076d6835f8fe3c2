#pragma once
// An index of the open description file, so that a listing reads it once per phase rather than
// once per entry: for each line, a hash of its name and the offset at which the line begins,
// eight bytes a line. A lookup reads from the file only the lines whose names hash alike, through
// the same field reader as a scan from the start, so that it finds what that scan would: the
// first line that names the entry, and its description as the scan would have read it.
//
// Memory stays bounded: the index holds at most description_index_lines lines. The lines past
// that are not indexed, and a lookup that finds nothing among the indexed ones leaves the file at
// the first of them for the caller to scan on, one line at a time as before.
#include <cstddef>

constexpr size_t description_index_lines = 65536;

// Indexes the description file open in input_stream (none open: an empty index).
void index_description_file();
void drop_description_index();

enum class IndexedLookup {
  Described,  // LineBuffer holds the entry's description
  Missing,    // no line of the file names the entry
  ScanOn,     // no indexed line does; input_stream stands where a scan must go on
};

// The line of the open description file that describes the entry by its 8.3 name or its host
// name (empty: none), the first such line in the file. A file edited or replaced since it was
// indexed is indexed again first.
IndexedLookup look_up_description(const char* name, const char* host_name);
