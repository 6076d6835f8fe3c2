#pragma once
// 8.3 names, the short names given to host names that have none, and the DOS wildcard template.
// Pure text work, no host calls.
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/name_map.h"

std::string upper_ascii(std::string text);
bool equal_ignoring_case(const std::string& a, const std::string& b);

// A valid 8.3 name as it stands, letter case aside: 1-8 name characters, optionally one dot and
// 1-3 more, every character one that DOS allows in a file name (no blank, nothing above 7Eh).
bool is_short_name(const std::string& name);

// NAME~N.EXT for a host name without an 8.3 name of its own: the host name upper-cased with its
// forbidden and non-ASCII bytes as "_", blanks and inner dots dropped, the name part cut so that
// "~N" fits in eight, the extension the first three characters after the last dot.
std::string generated_short_name(const std::string& host, int n);

// The names one host directory is shown under, kept for the life of the process.
struct ShortNameTable {
  NameMap shown_of;  // host name -> shown name
  NameMap host_of;   // shown name -> host name
  // Host names whose NAME~1.EXT is the same share every NAME~N.EXT; a name once held is never
  // free again, so each such family's search goes on from the last number it gave.
  // NAME~1.EXT -> the N to try first, in decimal: one record for each family, which in a
  // directory of long names is near one for each name, so kept as small as the names.
  NameMap next_tail;
};

// Brings the table up to date with the names the directory holds now. Who gets which name:
// 1. a host name that is already an upper-case 8.3 name is always shown as itself (it is also
//    what opening that name finds first), taking the name back from any other host name;
// 2. every other host name keeps the name it was given before;
// 3. a new host name that is a valid 8.3 name gets its upper-cased self when no one holds it,
//    new names taken in byte order, so of readme.txt and Readme.txt the latter keeps it;
// 4. the rest get the lowest free NAME~N.EXT.
// Names of entries that went away stay reserved, so a short name never changes hands except
// by rule 1.
void assign_short_names(ShortNameTable& table, const std::vector<std::string_view>& names);

// 11 characters: the 8-character name field and the 3-character extension, blank-padded.
std::string name_template(const std::string& shown);
// The same for a search pattern: upper-cased, "*" fills the rest of its field with "?", no dot
// means a blank extension, characters beyond a field are ignored.
std::string pattern_template(const std::string& pattern);
// The template of a host name that is a valid 8.3 name, upper-cased, written to out; false for
// any other name. The same as name_template(upper_ascii(name)) after is_short_name, without
// making a string: a search of a large directory asks it of every name.
bool short_name_template(const char* name, char (&out)[11]);
// "?" matches any character, a blank included; everything else itself.
bool template_matches(const std::string& pattern, const std::string& name);
