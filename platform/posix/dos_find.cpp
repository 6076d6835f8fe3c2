#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos.h"
#include "platform/posix/dos_listing.h"
#include "platform/posix/dos_names.h"
#include "platform/posix/dos_tree.h"

namespace {

// The names sit in the search's block of names, so that a search of ten thousand entries costs
// little more than their names.
struct FoundEntry {
  uint32_t shown = 0, host = 0;  // offsets in Search::names
  uint8_t attribute = 0;
  uint16_t time = 0, date = 0;
  uint32_t size = 0;
};

// One search at a time, as DOS callers use it. The record's search state names the search by a
// number, so a record from a replaced search ends rather than reading the new one.
struct Search {
  uint32_t number = 0;
  std::vector<FoundEntry> entries;
  std::string names;  // each name followed by a NUL
} search;

const char* name_at(uint32_t offset) { return search.names.c_str() + offset; }

uint32_t keep_name(const std::string& name) {
  uint32_t offset = static_cast<uint32_t>(search.names.size());
  search.names.append(name).push_back('\0');
  return offset;
}

void add_found(FoundEntry found, const std::string& shown, const std::string& host) {
  found.shown = keep_name(shown);
  found.host = host == shown ? found.shown : keep_name(host);
  search.entries.push_back(found);
}

constexpr uint8_t state_tag = 0x5A;

// Packs host seconds as local date and time words, clamped to what the words hold: before 1980
// becomes 1980-01-01 00:00:00, after 2107 becomes 2107-12-31 23:59:58.
void pack_time(int64_t seconds, uint16_t& date, uint16_t& time) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr || local.tm_year < 80) {
    date = 1 << 5 | 1;
    time = 0;
    return;
  }
  if (local.tm_year > 207) {
    date = static_cast<uint16_t>(127 << 9 | 12 << 5 | 31);
    time = static_cast<uint16_t>(23 << 11 | 59 << 5 | 29);
    return;
  }
  date = static_cast<uint16_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  time = static_cast<uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | std::min(local.tm_sec, 59) / 2);
}

FoundEntry describe(const std::string& host_name, unsigned mode, uint64_t size, int64_t mtime, bool writable) {
  FoundEntry found;
  if (S_ISDIR(mode)) {
    found.attribute |= attr_directory;
  } else if (S_ISREG(mode)) {
    found.attribute |= attr_archive;
    found.size = size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
  } else {
    found.attribute |= attr_system;
  }
  if (!writable || (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) found.attribute |= attr_read_only;
  if (!host_name.empty() && host_name[0] == '.') found.attribute |= attr_hidden;
  pack_time(mtime, found.date, found.time);
  return found;
}

bool admitted(uint8_t attribute, uint8_t mask) {
  uint8_t special = attribute & (attr_hidden | attr_system | attr_directory);
  return (special & ~mask) == 0;
}

// Looks at one entry through the confined open, so a symlink that leads outside is not there.
bool examine(const HostEntry& dir, const std::string& host_name, FoundEntry& found) {
  std::string relative = join_host(dir.relative(), host_name);
  int fd = open_below(dir.base_fd, dir.resolve, relative, O_PATH);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = fstat(fd, &info) == 0;
  bool writable = syscall(SYS_faccessat2, fd, "", W_OK, AT_EACCESS | AT_EMPTY_PATH) == 0 || errno == ENOSYS;
  close(fd);
  if (!ok) return false;
  found = describe(host_name, info.st_mode, static_cast<uint64_t>(info.st_size), info.st_mtime, writable);
  return true;
}

// The same for an entry of the directory open (confined) as dir_fd, at a system call or two: an
// entry that is no symlink is what its one name in that directory holds, so it needs no walk
// from the confining directory and no descriptor of its own. Write access is asked only where
// the mode leaves the answer open. A symlink goes through the confined open, which decides where
// it leads.
bool examine_in(int dir_fd, const HostEntry& dir, const std::string& host_name, FoundEntry& found) {
  struct statx info {};
  constexpr unsigned wanted = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME;
  if (statx(dir_fd, host_name.c_str(), AT_SYMLINK_NOFOLLOW, wanted, &info) != 0) return false;
  if (S_ISLNK(info.stx_mode)) return examine(dir, host_name, found);
  bool writable = (info.stx_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
                  syscall(SYS_faccessat2, dir_fd, host_name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0 ||
                  errno == ENOSYS;
  found = describe(host_name, info.stx_mode, info.stx_size, info.stx_mtime.tv_sec, writable);
  return true;
}

void fill(FindRecord* record, uint32_t index) {
  const FoundEntry& found = search.entries[index];
  std::memset(record->search_state, 0, sizeof record->search_state);
  record->search_state[0] = state_tag;
  std::memcpy(record->search_state + 1, &search.number, sizeof search.number);
  uint32_t next = index + 1;
  std::memcpy(record->search_state + 5, &next, sizeof next);
  record->attribute = found.attribute;
  record->time = found.time;
  record->date = found.date;
  record->size = found.size;
  std::memset(record->name, 0, sizeof record->name);
  std::strncpy(record->name, name_at(found.shown), sizeof record->name - 1);
}

// The index that find-next fills the record from; false when the record is of no search or of
// one that another find-first has replaced.
bool next_index(const FindRecord* record, uint32_t& index) {
  uint32_t number;
  std::memcpy(&number, record->search_state + 1, sizeof number);
  std::memcpy(&index, record->search_state + 5, sizeof index);
  return record->search_state[0] == state_tag && number == search.number;
}

// A listing of a large directory is let go once it has been read to its end.
void release_search() {
  std::vector<FoundEntry>().swap(search.entries);
  std::string().swap(search.names);
}

// The entries that fit the template, by host and shown name: in the listing, or in the own names
// kept here.
struct Matching {
  std::vector<std::string> hosts, shown;
  std::vector<std::pair<const char*, const char*>> entries;
};

// Every entry of the listing or, for a search of own names, the 8.3 host names shown as
// themselves, read without short names where they can be.
bool matching_names(const HostEntry& dir, const std::string& wanted, bool own_only, Matching& matching) {
  if (own_only && own_names_below(dir.base_fd, dir.resolve, dir.relative(), wanted, matching.hosts, true)) {
    for (const std::string& host : matching.hosts) matching.shown.push_back(upper_ascii(host));
    for (size_t i = 0; i < matching.hosts.size(); ++i)
      matching.entries.emplace_back(matching.hosts[i].c_str(), matching.shown[i].c_str());
    return true;
  }
  const DirectoryListing* listing = list_directory_below(dir.base_fd, dir.resolve, dir.relative());
  if (listing == nullptr) return false;
  for (uint32_t i = 0; i < listing->entries.size(); ++i)
    if (template_matches(wanted, name_template(listing->shown(i))) &&
        (!own_only || (is_short_name(listing->host(i)) && upper_ascii(listing->host(i)) == listing->shown(i))))
      matching.entries.emplace_back(listing->host(i), listing->shown(i));
  return true;
}

bool find_first(const char* pattern, uint8_t mask, FindRecord* record, PathOrigin origin, bool own_only) {
  ++search.number;
  release_search();
  if (pattern == nullptr) return false;
  std::string text = pattern;
  size_t cut = text.find_last_of("\\/");
  if (cut == std::string::npos && text.size() >= 2 && text[1] == ':') cut = 1;
  std::string dir_text = cut == std::string::npos ? "" : text.substr(0, cut + 1);
  std::string last = cut == std::string::npos ? text : text.substr(cut + 1);
  if (last.empty()) return false;
  HostEntry dir;
  if (!resolve_dos_path(dir_text.c_str(), origin, false, dir)) return false;
  std::string wanted = pattern_template(last);
  std::vector<FoundEntry>& entries = search.entries;
  if (!dir.shown.empty()) {
    FoundEntry found;
    if (template_matches(wanted, name_template(".")) && examine(dir, "", found) && admitted(found.attribute, mask))
      add_found(found, ".", "");
    if (template_matches(wanted, name_template(".."))) {
      // ".." describes the directory the DOS path climbs to, not the host's parent, which may
      // differ after a symlink; at the caller's root, where that lies outside, the root itself.
      HostEntry up;
      std::vector<std::string> parent(dir.shown.begin(), dir.shown.end() - 1);
      bool seen = resolve_dos_path(dos_path_text(dir.drive, parent).c_str(), origin, false, up) &&
                  examine(up, "", found);
      if ((seen || examine(dir, "", found)) && admitted(found.attribute, mask)) add_found(found, "..", "");
    }
  }
  // The listing is taken after the walks above, which may list other directories.
  Matching matching;
  if (!matching_names(dir, wanted, own_only, matching)) {
    release_search();
    return false;
  }
  size_t dots = entries.size();
  entries.reserve(dots + matching.entries.size());
  size_t bytes = 0;
  for (auto [host, shown] : matching.entries) bytes += std::strlen(host) + 1 + std::strlen(shown) + 1;
  search.names.reserve(search.names.size() + bytes);
  // The directory is opened once, confined as each entry's own open would be.
  int dir_fd =
      matching.entries.empty() ? -1 : open_below(dir.base_fd, dir.resolve, dir.relative(), O_PATH | O_DIRECTORY);
  for (auto [host, shown] : matching.entries) {
    FoundEntry found;
    bool seen = dir_fd >= 0 ? examine_in(dir_fd, dir, host, found) : examine(dir, host, found);
    if (seen && admitted(found.attribute, mask)) add_found(found, shown, host);
  }
  if (dir_fd >= 0) close(dir_fd);
  std::sort(entries.begin() + static_cast<long>(dots), entries.end(),
            [](const FoundEntry& a, const FoundEntry& b) { return std::strcmp(name_at(a.shown), name_at(b.shown)) < 0; });
  if (entries.empty()) return false;
  fill(record, 0);
  return true;
}

}  // namespace

bool dos_find_first(const char* pattern, uint8_t mask, FindRecord* record, PathOrigin origin) {
  return find_first(pattern, mask, record, origin, false);
}

bool dos_find_own_first(const char* pattern, uint8_t mask, FindRecord* record, PathOrigin origin) {
  return find_first(pattern, mask, record, origin, true);
}

void dos_share_reads_of(const char* dos_dir, bool lookups_too) {
  end_shared_own_reads();
  HostEntry dir;
  if (!resolve_dos_path(dos_dir, PathOrigin::Program, false, dir)) return;
  int fd = open_below(dir.base_fd, dir.resolve, dir.relative(), O_PATH | O_DIRECTORY);
  if (fd < 0) return;
  struct stat info {};
  if (fstat(fd, &info) == 0) share_own_reads(info.st_dev, info.st_ino, lookups_too);
  close(fd);
}

void dos_share_reads_with_searches_only() { share_own_reads_with_searches_only(); }

void dos_end_shared_reads() { end_shared_own_reads(); }

void dos_release_memory() {
  release_search();
  release_listings();
  malloc_trim(0);
}

bool dos_find_next(FindRecord* record) {
  uint32_t index;
  if (!next_index(record, index)) return false;
  if (index >= search.entries.size()) {
    release_search();
    return false;
  }
  fill(record, index);
  return true;
}

bool dos_found_long_name(const FindRecord* record, char* out, size_t size) {
  uint32_t next;
  if (size > 0) *out = '\0';
  if (!next_index(record, next) || next == 0 || next > search.entries.size()) return false;
  const FoundEntry& found = search.entries[next - 1];
  // "." and ".." describe their directories, whose host names are not theirs.
  std::string shown = name_at(found.shown);
  std::string name = shown == "." || shown == ".." ? shown : name_at(found.host);
  if (name.size() + 1 > size) return false;
  std::memcpy(out, name.c_str(), name.size() + 1);
  return true;
}
