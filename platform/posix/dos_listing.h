#pragma once
// What a host directory holds, under the names it is shown by, with the indexes that a path
// lookup needs.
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
// The listing kept of that directory while it is still current, without reading it; nullptr
// when there is none.
const DirectoryListing* cached_listing_below(int base, uint64_t resolve, const std::string& relative);

// Whether a host name in that directory, upper-cased, is `upper`; read straight from the
// directory, without a listing. True as well when the directory can't be read, so that the
// listing decides.
bool some_name_folds_to(int base, uint64_t resolve, const std::string& relative, const std::string& upper);
