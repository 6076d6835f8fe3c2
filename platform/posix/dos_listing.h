#pragma once
// What a host directory holds, under the names it is shown by, with the indexes that a path
// lookup needs.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// A directory's entry under the name it is shown by.
struct NamedEntry {
  std::string host, shown;
};

struct DirectoryListing {
  std::vector<NamedEntry> entries;  // in byte order of the host names
  std::unordered_map<std::string, size_t> by_host, by_shown;
  std::unordered_map<std::string, std::vector<size_t>> by_folded;  // upper-cased host name
};

// The listing of the directory at `relative` below base, or nullptr when it can't be read. The
// pointer stays good until the next call. A directory that has not changed since it was last
// read, and had not changed for a second before that, is not read again.
const DirectoryListing* list_directory_below(int base, uint64_t resolve, const std::string& relative);

// Whether a host name in that directory, upper-cased, is `upper`; read straight from the
// directory, without a listing. True as well when the directory can't be read, so that the
// listing decides.
bool some_name_folds_to(int base, uint64_t resolve, const std::string& relative, const std::string& upper);

// The entries of that directory, "." and ".." left out.
bool read_directory(int base, uint64_t resolve, const std::string& relative, std::vector<NamedEntry>& entries);
