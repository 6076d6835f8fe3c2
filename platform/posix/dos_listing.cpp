#include "platform/posix/dos_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <utility>

#include "platform/posix/dos_names.h"
#include "platform/posix/dos_tree.h"

namespace {

struct CachedListing {
  struct stat seen {};  // the directory as it was when read
  timespec taken{};
  uint64_t used = 0;
  DirectoryListing listing;
};

// Enough for the directories of one path and the few a session goes back to; a large tree walked
// once must not stay in memory.
constexpr size_t kept_listings = 32;
uint64_t use_counter = 0;

// Short names and listings are kept per host directory, so that two paths to the same
// directory (through a symlink, or a short and a long name) show the same names.
std::map<std::pair<dev_t, ino_t>, ShortNameTable> name_tables;
std::map<std::pair<dev_t, ino_t>, CachedListing> listings;

char folded(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Byte order of the upper-cased texts, without making them.
bool folded_less(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(folded(a[i])), y = static_cast<unsigned char>(folded(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// File times tick coarsely, so an unchanged ctime proves nothing about a directory that changed
// moments before it was read. One whose ctime lay a second or more before the reading would show
// any later change in its ctime (and mtime, size, link count).
bool still_current(const CachedListing& cached, const struct stat& now) {
  const struct stat& seen = cached.seen;
  return same_time(seen.st_ctim, now.st_ctim) && same_time(seen.st_mtim, now.st_mtim) &&
         seen.st_size == now.st_size && seen.st_nlink == now.st_nlink && seen.st_ctim.tv_sec + 1 < cached.taken.tv_sec;
}

bool read_names(int fd, std::vector<std::string>& names) {
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return false;
  }
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return true;
}

}  // namespace

const DirectoryListing* list_directory_below(int base, uint64_t resolve, const std::string& relative) {
  int fd = open_below(base, resolve, relative, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    close(fd);
    return nullptr;
  }
  std::pair<dev_t, ino_t> key{info.st_dev, info.st_ino};
  auto known = listings.find(key);
  if (known != listings.end() && still_current(known->second, info)) {
    close(fd);
    known->second.used = ++use_counter;
    return &known->second.listing;
  }
  CachedListing fresh;
  fresh.seen = info;
  clock_gettime(CLOCK_REALTIME, &fresh.taken);
  std::vector<std::string> names;
  if (!read_names(fd, names)) return nullptr;
  ShortNameTable& table = name_tables[key];
  assign_short_names(table, names);
  DirectoryListing& listing = fresh.listing;
  listing.entries.reserve(names.size());
  for (std::string& name : names) {
    std::string shown = table.shown_of[name];
    listing.entries.push_back({std::move(name), std::move(shown)});
  }
  std::vector<std::string>().swap(names);
  const std::vector<NamedEntry>& entries = listing.entries;
  listing.by_shown.resize(entries.size());
  for (uint32_t i = 0; i < entries.size(); ++i) listing.by_shown[i] = i;
  listing.by_folded = listing.by_shown;
  std::sort(listing.by_shown.begin(), listing.by_shown.end(),
            [&](uint32_t a, uint32_t b) { return entries[a].shown < entries[b].shown; });
  std::stable_sort(listing.by_folded.begin(), listing.by_folded.end(),
                   [&](uint32_t a, uint32_t b) { return folded_less(entries[a].host, entries[b].host); });
  fresh.used = ++use_counter;
  if (known == listings.end() && listings.size() >= kept_listings) {
    auto oldest = listings.begin();
    for (auto it = listings.begin(); it != listings.end(); ++it)
      if (it->second.used < oldest->second.used) oldest = it;
    listings.erase(oldest);
  }
  CachedListing& stored = listings[key] = std::move(fresh);
  return &stored.listing;
}

bool some_name_folds_to(int base, uint64_t resolve, const std::string& relative, const std::string& upper) {
  int fd = open_below(base, resolve, relative, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return true;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return true;
  }
  bool found = false;
  while (dirent* e = readdir(dir)) {
    if (std::strlen(e->d_name) == upper.size() && upper_ascii(e->d_name) == upper) {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

std::vector<size_t> listing_candidates(const DirectoryListing& listing, const std::string& part) {
  const std::vector<NamedEntry>& entries = listing.entries;
  std::vector<size_t> candidates;
  auto exact = std::lower_bound(entries.begin(), entries.end(), part,
                                [](const NamedEntry& e, const std::string& name) { return e.host < name; });
  if (exact != entries.end() && exact->host == part) candidates.push_back(static_cast<size_t>(exact - entries.begin()));
  std::string upper = upper_ascii(part);
  auto shown = std::lower_bound(listing.by_shown.begin(), listing.by_shown.end(), upper,
                                [&](uint32_t i, const std::string& name) { return entries[i].shown < name; });
  if (shown != listing.by_shown.end() && entries[*shown].shown == upper) candidates.push_back(*shown);
  auto folded = std::equal_range(listing.by_folded.begin(), listing.by_folded.end(), UINT32_MAX,
                                 [&](uint32_t a, uint32_t b) {
                                   const std::string& x = a == UINT32_MAX ? upper : entries[a].host;
                                   const std::string& y = b == UINT32_MAX ? upper : entries[b].host;
                                   return folded_less(x, y);
                                 });
  candidates.insert(candidates.end(), folded.first, folded.second);
  return candidates;
}
