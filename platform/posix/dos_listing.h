#pragma once
// What a host directory holds, under the names it is shown by, with the indexes that a path
// lookup needs.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// Offsets into one block of names rather than strings and maps of them: a directory of ten
// thousand files must not cost megabytes for as long as its listing is kept.
struct DirectoryListing {
  struct Entry {
    uint32_t host, shown;  // offsets in names
  };
  std::string names;                // every host name, and every shown name that differs, each NUL-ended
  std::vector<Entry> entries;       // in byte order of the host names
  std::vector<uint32_t> by_shown;   // the entries in byte order of their shown names
  std::vector<uint32_t> by_folded;  // in byte order of the upper-cased host names, then of the host names

  const char* host(size_t i) const { return names.c_str() + entries[i].host; }
  const char* shown(size_t i) const { return names.c_str() + entries[i].shown; }
};

// The entries a typed component may name, in the order they are tried: the host name itself,
// then the shown name, then the host names that fold to the same text, in byte order.
std::vector<size_t> listing_candidates(const DirectoryListing& listing, const std::string& part);

// The listing of the directory at `relative` below base, or nullptr when it can't be read. The
// pointer stays good until the next call. A directory that has not changed since it was last
// read, and had not changed for a second before that, is not read again.
const DirectoryListing* list_directory_below(int base, uint64_t resolve, const std::string& relative);
// For a lookup of one component: the listing of only the names in that directory that could be
// what `part` names, or hold a name one of them could be shown by, under the names they are shown
// by, which are the ones a listing of the whole directory gives them. A large directory on the
// way to the home or start directory is then read without short names for all of it. Good
// until the next call; nullptr when it can't be read.
const DirectoryListing* list_family_below(int base, uint64_t resolve, const std::string& relative,
                                          const std::string& part);
// The listing kept of that directory while it is still current, without reading it; nullptr
// when there is none.
const DirectoryListing* cached_listing_below(int base, uint64_t resolve, const std::string& relative);

// The host name that the names given before show as `shown` in that directory; empty when none
// is. A generated name that is still held needs no listing to be found again.
std::string host_shown_as(int base, uint64_t resolve, const std::string& relative, const std::string& shown);

// Every listing kept is let go; the short names given stay.
void release_listings();

// The short names of that directory cut down to those of the given host names, for a directory
// whose other names no one has been shown: the rest were only needed to choose these, and a
// later listing gives them again around the names kept.
void keep_short_names_of(int base, uint64_t resolve, const std::string& relative, const std::vector<std::string>& hosts);

// The host names in that directory that are 8.3 names fitting the template (pattern_template),
// each shown as itself, read straight from the directory without a listing: a lookup or search
// that only 8.3 names can answer (a name without "~", node messages) needs no short name of
// the rest, which in a large directory cost far more than reading it. They are given their
// names, as a listing would. False when that can't be told without the directory's short
// names (two of them fold to one name, or one was given another name before, or its name is
// kept for a name that went away) or the directory can't be read: then a listing decides.
// search: for a search of own names, rather than a lookup (share_own_reads).
bool own_names_below(int base, uint64_t resolve, const std::string& relative, const std::string& wanted,
                     std::vector<std::string>& hosts, bool search = false);
// From here on, one reading of the directory (device, inode) serves own_names_below's searches of
// it and, with lookups_too, its lookups; any reading kept before is let go.
void share_own_reads(dev_t device, ino_t inode, bool lookups_too);
// Lookups read the directory afresh again; the searches keep the reading kept.
void share_own_reads_with_searches_only();
// Every read is its own again, and the reading kept is let go.
void end_shared_own_reads();
