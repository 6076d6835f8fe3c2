#include "platform/posix/dos_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string_view>
#include <utility>

#include "platform/posix/dir_times.h"
#include "platform/posix/dos_names.h"
#include "platform/posix/dos_tree.h"

namespace {

struct CachedListing {
  DirectorySeen seen;  // the directory just before it was read
  // The use_counter value when the listing was last handed out; the smallest one is dropped first.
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
// Map nodes stay where they are, so adding or erasing one listing leaves pointers to the others
// good.
std::map<std::pair<dev_t, ino_t>, CachedListing> listings;

// ASCII only, whatever the locale, and it must fold just as upper_ascii does: by_folded is sorted
// with this and searched with a text from upper_ascii.
char folded(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Byte order of the upper-cased texts, without making them.
bool folded_less(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(folded(*a)), y = static_cast<unsigned char>(folded(*b));
    // Bytes compare unsigned, as in strcmp. Texts that fold alike reach the NUL together and give
    // false both ways, so "ab" and "AB" count as equal.
    if (x != y || x == 0) return x < y;
  }
}

// Where a name's short name lies among all that a directory gives: the first character and the
// extension of its 8.3 name, or of its generated names, whose tails alone differ. A name's short
// name is decided among the names of its own family alone, since no other can hold or want any
// name it could be given.
struct Family {
  char first = 0;
  std::string ext;
  bool operator==(const Family&) const = default;
};

Family family_of(const char* host) {
  std::string name = host;
  std::string shown = is_short_name(name) ? upper_ascii(name) : generated_short_name(name, 1);
  size_t dot = shown.find('.');
  return {shown[0], dot == std::string::npos ? "" : shown.substr(dot + 1)};
}

// A quick look that rules out most names of other families without working theirs out: the
// first character of a generated name is the host name's first one past dots and blanks,
// upper-cased, or "_".
bool may_be_of(const char* host, const Family& wanted) {
  if (wanted.first == '_') return true;
  while (*host == '.' || *host == ' ') ++host;
  return folded(*host) == wanted.first;
}

// The names straight into the listing's block, in byte order; only those of one family when
// `only` is given.
bool read_names(int fd, DirectoryListing& listing, const Family* only) {
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return false;
  }
  while (dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (only != nullptr && (!may_be_of(e->d_name, *only) || !(family_of(e->d_name) == *only))) continue;
    uint32_t at = static_cast<uint32_t>(listing.names.size());
    listing.names.append(e->d_name).push_back('\0');
    listing.entries.push_back({at, at});
  }
  closedir(dir);
  const char* names = listing.names.c_str();
  std::sort(listing.entries.begin(), listing.entries.end(),
            [&](const DirectoryListing::Entry& a, const DirectoryListing::Entry& b) {
              return std::strcmp(names + a.host, names + b.host) < 0;
            });
  return true;
}

// Each entry's shown name, kept in the block only where it is not the host name.
void add_shown_names(ShortNameTable& table, DirectoryListing& listing) {
  {
    // These views point into the block of names, so they live only in this scope, ahead of the
    // reserve and appends that may move it.
    std::vector<std::string_view> hosts;
    hosts.reserve(listing.entries.size());
    for (size_t i = 0; i < listing.entries.size(); ++i) hosts.emplace_back(listing.host(i));
    assign_short_names(table, hosts);
  }
  size_t extra = 0;
  for (size_t i = 0; i < listing.entries.size(); ++i) {
    // Every host name has a record by now, as assign_short_names leaves none of the names it was
    // given without one.
    std::string_view shown = table.shown_of.find(listing.host(i));
    if (shown != listing.host(i)) extra += shown.size() + 1;
  }
  listing.names.reserve(listing.names.size() + extra);
  for (size_t i = 0; i < listing.entries.size(); ++i) {
    std::string shown = table.shown_of[listing.host(i)];
    if (shown == listing.host(i)) continue;
    listing.entries[i].shown = static_cast<uint32_t>(listing.names.size());
    listing.names.append(shown).push_back('\0');
  }
  listing.entries.shrink_to_fit();
}

void add_indexes(DirectoryListing& listing) {
  const DirectoryListing::Entry* entries = listing.entries.data();
  const char* names = listing.names.c_str();
  size_t count = listing.entries.size();
  listing.by_shown.resize(count);
  for (uint32_t i = 0; i < count; ++i) listing.by_shown[i] = i;
  listing.by_folded = listing.by_shown;
  std::sort(listing.by_shown.begin(), listing.by_shown.end(),
            [&](uint32_t a, uint32_t b) { return std::strcmp(names + entries[a].shown, names + entries[b].shown) < 0; });
  std::stable_sort(listing.by_folded.begin(), listing.by_folded.end(),
                   [&](uint32_t a, uint32_t b) { return folded_less(names + entries[a].host, names + entries[b].host); });
}

// The one listing of a family kept, for the lookup that asked for it.
DirectoryListing family_listing;

bool fits(const std::string& wanted, const char (&name)[11]) {
  for (size_t i = 0; i < sizeof name; ++i)
    if (wanted[i] != '?' && wanted[i] != name[i]) return false;
  return true;
}

// The directory opened for reading below base, with its status; -1 when either can't be had.
int open_dir_below(int base, uint64_t resolve, const std::string& relative, struct stat& info) {
  int fd = open_below(base, resolve, relative, O_RDONLY | O_DIRECTORY);
  if (fd >= 0 && fstat(fd, &info) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

const DirectoryListing* cached_listing_below(int base, uint64_t resolve, const std::string& relative) {
  struct stat info {};
  int fd = open_dir_below(base, resolve, relative, info);
  if (fd < 0) return nullptr;
  close(fd);
  auto known = listings.find({info.st_dev, info.st_ino});
  if (known == listings.end() || !directory_unchanged(known->second.seen, info)) return nullptr;
  known->second.used = ++use_counter;
  return &known->second.listing;
}

const DirectoryListing* list_directory_below(int base, uint64_t resolve, const std::string& relative) {
  int fd = open_below(base, resolve, relative, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return nullptr;
  CachedListing fresh;
  if (!look_at_directory(fd, fresh.seen)) {
    close(fd);
    return nullptr;
  }
  const struct stat& info = fresh.seen.seen;
  std::pair<dev_t, ino_t> key{info.st_dev, info.st_ino};
  auto known = listings.find(key);
  if (known != listings.end() && directory_unchanged(known->second.seen, info)) {
    close(fd);
    known->second.used = ++use_counter;
    return &known->second.listing;
  }
  DirectoryListing& listing = fresh.listing;
  if (!read_names(fd, listing, nullptr)) return nullptr;
  add_shown_names(name_tables[key], listing);
  add_indexes(listing);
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

const DirectoryListing* list_family_below(int base, uint64_t resolve, const std::string& relative,
                                          const std::string& part) {
  if (part.empty()) return nullptr;
  struct stat info {};
  int fd = open_dir_below(base, resolve, relative, info);
  if (fd < 0) return nullptr;
  // Every name that the part may name (itself, its upper-case form, the host names that fold to
  // it) is of its family.
  Family wanted = family_of(part.c_str());
  family_listing = DirectoryListing();
  if (!read_names(fd, family_listing, &wanted)) return nullptr;
  add_shown_names(name_tables[{info.st_dev, info.st_ino}], family_listing);
  add_indexes(family_listing);
  return &family_listing;
}

std::string host_shown_as(int base, uint64_t resolve, const std::string& relative, const std::string& shown) {
  int fd = open_below(base, resolve, relative, O_PATH | O_DIRECTORY);
  if (fd < 0) return "";
  struct stat info {};
  bool seen = fstat(fd, &info) == 0;
  close(fd);
  auto table = name_tables.find({info.st_dev, info.st_ino});
  if (!seen || table == name_tables.end()) return "";
  const char* host = table->second.host_of.find(shown);
  return host != nullptr && table->second.shown_of.find(host) == shown ? host : "";
}

void release_listings() {
  listings.clear();
  family_listing = DirectoryListing();
}

void keep_short_names_of(int base, uint64_t resolve, const std::string& relative, const std::vector<std::string>& hosts) {
  int fd = open_below(base, resolve, relative, O_PATH | O_DIRECTORY);
  if (fd < 0) return;
  struct stat info {};
  bool seen = fstat(fd, &info) == 0;
  close(fd);
  auto table = seen ? name_tables.find({info.st_dev, info.st_ino}) : name_tables.end();
  if (table == name_tables.end()) return;
  ShortNameTable kept;
  for (const std::string& host : hosts)
    if (const char* shown = table->second.shown_of.find(host)) {
      kept.shown_of.set(host, shown);
      kept.host_of.set(shown, host);
    }
  table->second = std::move(kept);
}

namespace {

// The names of one reading, in memory mapped apart from the heap: the reading is kept while the
// node goes on starting up, and a block among the heap's would leave a hole below what start-up
// keeps for the whole call, where a mapping goes back to the system whole once let go.
class MappedNames {
 public:
  MappedNames() = default;
  MappedNames(const MappedNames&) = delete;
  MappedNames& operator=(const MappedNames&) = delete;
  ~MappedNames() { clear(); }
  bool append(const char* bytes, size_t count) {
    if (size_ + count > capacity_ && !grow(size_ + count)) return false;
    std::memcpy(data_ + size_, bytes, count);
    size_ += count;
    return true;
  }
  void clear() {
    if (data_ != nullptr) munmap(data_, capacity_);
    data_ = nullptr;
    size_ = capacity_ = 0;
  }
  const char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  bool grow(size_t needed) {
    size_t capacity = capacity_ == 0 ? 64 * 1024 : capacity_;
    while (capacity < needed) capacity *= 2;
    void* moved = data_ == nullptr ? mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                   : mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) return false;
    data_ = static_cast<char*>(moved);
    capacity_ = capacity;
    return true;
  }
  char* data_ = nullptr;
  size_t size_ = 0, capacity_ = 0;
};

// One reading of a directory's 8.3 host names that later own-name reads of it share
// (share_own_reads): each as its template's 11 characters, then the name and a NUL.
struct SharedRead {
  bool on = false;
  bool lookups_too = false;
  bool held = false;
  std::pair<dev_t, ino_t> dir{};
  MappedNames names;
};
SharedRead shared_read;

void forget_shared_read() {
  shared_read.names.clear();
  shared_read.held = false;
}

}  // namespace

void share_own_reads(dev_t device, ino_t inode, bool lookups_too) {
  forget_shared_read();
  shared_read.on = true;
  shared_read.lookups_too = lookups_too;
  shared_read.dir = {device, inode};
}

void share_own_reads_with_searches_only() { shared_read.lookups_too = false; }

void end_shared_own_reads() {
  forget_shared_read();
  shared_read.on = false;
}

bool own_names_below(int base, uint64_t resolve, const std::string& relative, const std::string& wanted,
                     std::vector<std::string>& hosts, bool search) {
  hosts.clear();
  if (wanted.size() != 11) return false;
  struct stat info {};
  int fd = open_dir_below(base, resolve, relative, info);
  if (fd < 0) return false;
  const std::pair<dev_t, ino_t> key{info.st_dev, info.st_ino};
  bool shared = shared_read.on && shared_read.dir == key && (search || shared_read.lookups_too);
  std::vector<std::string> shown;
  auto take = [&](const char* host, const char (&found)[11]) {
    if (!fits(wanted, found)) return;
    hosts.emplace_back(host);
    shown.push_back(upper_ascii(host));
  };
  if (shared && shared_read.held) {
    close(fd);
    for (size_t at = 0; at < shared_read.names.size();) {
      char found[11];
      std::memcpy(found, shared_read.names.data() + at, sizeof found);
      const char* host = shared_read.names.data() + at + sizeof found;
      take(host, found);
      at += sizeof found + std::strlen(host) + 1;
    }
  } else {
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
      close(fd);
      return false;
    }
    // Most names of a large directory differ from the wanted one in their first character, which
    // is the first of the template too: told apart without making their templates. A read that
    // later searches share keeps every 8.3 name.
    const char first = wanted[0];
    if (shared) shared_read.names.clear();
    while (dirent* e = readdir(dir)) {
      char found[11];
      if (e->d_name[0] == '.' || (!shared && first != '?' && folded(e->d_name[0]) != first)) continue;
      if (!short_name_template(e->d_name, found)) continue;
      // A reading that can't be kept whole is not shared.
      if (shared && !(shared_read.names.append(found, sizeof found) &&
                      shared_read.names.append(e->d_name, std::strlen(e->d_name) + 1)))
        shared = false;
      take(e->d_name, found);
    }
    closedir(dir);
    if (shared) shared_read.held = true;
  }
  std::vector<std::string> sorted = shown;
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return false;
  auto table = name_tables.find(key);
  if (table != name_tables.end())
    for (size_t i = 0; i < hosts.size(); ++i) {
      const char* given = table->second.shown_of.find(hosts[i]);
      const char* holder = table->second.host_of.find(shown[i]);
      if ((given != nullptr && given != shown[i]) || (holder != nullptr && holder != hosts[i])) return false;
    }
  if (hosts.empty()) return true;
  std::vector<std::string_view> views(hosts.begin(), hosts.end());
  assign_short_names(name_tables[key], views);
  return true;
}

// The same entry can come up more than once: typing README.TXT where the host has that very name
// yields it as the exact, the shown and the folded match.
std::vector<size_t> listing_candidates(const DirectoryListing& listing, const std::string& part) {
  const char* names = listing.names.c_str();
  std::vector<size_t> candidates;
  auto exact = std::lower_bound(listing.entries.begin(), listing.entries.end(), part,
                                [&](const DirectoryListing::Entry& e, const std::string& name) {
                                  return std::strcmp(names + e.host, name.c_str()) < 0;
                                });
  // lower_bound gives the first name not less than the typed one, which may be a different name or
  // the end.
  if (exact != listing.entries.end() && part == names + exact->host)
    candidates.push_back(static_cast<size_t>(exact - listing.entries.begin()));
  std::string upper = upper_ascii(part);
  // Shown names are upper-case and belong to one host name each, so the upper-cased text is
  // searched for and one hit is enough.
  auto shown = std::lower_bound(listing.by_shown.begin(), listing.by_shown.end(), upper,
                                [&](uint32_t i, const std::string& name) { return listing.shown(i) < name; });
  if (shown != listing.by_shown.end() && upper == listing.shown(*shown)) candidates.push_back(*shown);
  // UINT32_MAX stands for the typed text instead of an entry, which lets one comparison serve both
  // argument orders that equal_range uses.
  auto folded = std::equal_range(listing.by_folded.begin(), listing.by_folded.end(), UINT32_MAX,
                                 [&](uint32_t a, uint32_t b) {
                                   const char* x = a == UINT32_MAX ? upper.c_str() : listing.host(a);
                                   const char* y = b == UINT32_MAX ? upper.c_str() : listing.host(b);
                                   return folded_less(x, y);
                                 });
  candidates.insert(candidates.end(), folded.first, folded.second);
  return candidates;
}
