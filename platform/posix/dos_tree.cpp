#include "platform/posix/dos_tree.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <tuple>
#include <utility>

#include "platform/posix/dir_times.h"
#include "platform/posix/dos_below.h"
#include "platform/posix/dos_listing.h"
#include "platform/posix/dos_names.h"
#include "platform/posix/dos_walk.h"

DosState dos;

namespace {

std::vector<std::string> split_components(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (c == '\\' || c == '/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// The host path behind one of the base directories that walks start from.
const std::string* base_host(int base) {
  if (dos.root.fd == base && dos.root.valid) return &dos.root.host_path;
  for (const DriveRoot& drive : dos.drives)
    if (drive.fd == base) return &drive.host;
  return nullptr;
}

bool probe(int base, uint64_t resolve, const std::string& relative) {
  int fd = open_below(base, resolve, relative, O_PATH);
  if (fd < 0) return false;
  close(fd);
  return true;
}

struct Found {
  std::string host, shown;
};

// The part of a lookup that reads the directory: a listing kept of it, the 8.3 names read
// straight from it, or a listing made now.
// by_template: the answer came from the 8.3 names alone, so it holds for the name in any case.
bool lookup_in_listing(const HostEntry& entry, const std::string& dir, const std::string& part,
                       const std::string& upper, bool short_name, Found& found, bool& by_template) {
  by_template = false;
  const DirectoryListing* listing = cached_listing_below(entry.base_fd, entry.resolve, dir);
  if (listing == nullptr) {
    std::vector<std::string> hosts;
    if (short_name && part.find('~') == std::string::npos &&
        own_names_below(entry.base_fd, entry.resolve, dir, name_template(upper), hosts)) {
      if (hosts.empty() || !probe(entry.base_fd, entry.resolve, join_host(dir, hosts[0]))) return false;
      found = {hosts[0], upper};
      by_template = true;
      return true;
    }
    listing = list_family_below(entry.base_fd, entry.resolve, dir, part);
  }
  if (listing == nullptr) return false;
  for (size_t index : listing_candidates(*listing, part)) {
    if (probe(entry.base_fd, entry.resolve, join_host(dir, listing->host(index)))) {
      found = {listing->host(index), listing->shown(index)};
      return true;
    }
  }
  return false;
}

// What the reading found, kept while the directory provably has not changed: the home and start
// directories lie below directories such as /tmp or /srv that hold many names, and every path
// of the program's own files walks down through them again. A look at the directory's times
// replaces reading it.
struct KnownLookup {
  DirectorySeen seen;  // the directory just before it was read
  uint64_t used = 0;
  Found found;
};
using LookupKey = std::tuple<int, uint64_t, std::string, std::string>;
std::map<LookupKey, KnownLookup> known_lookups;
uint64_t lookup_counter = 0;
// The components of the few paths a session walks again and again.
constexpr size_t kept_lookups = 64;

void remember_lookup(const LookupKey& key, const DirectorySeen& seen, const Found& found) {
  if (!known_lookups.contains(key) && known_lookups.size() >= kept_lookups) {
    auto oldest = known_lookups.begin();
    for (auto it = known_lookups.begin(); it != known_lookups.end(); ++it)
      if (it->second.used < oldest->second.used) oldest = it;
    known_lookups.erase(oldest);
  }
  known_lookups[key] = KnownLookup{seen, ++lookup_counter, found};
}

// lookup_in_listing, answered again while the directory is unchanged. An answer from the 8.3
// names alone is kept under the name's template, so that the host name met on the way to the
// home directory and the DOS name of later paths share it. The entry found is looked at again,
// as the reading did: a symlink's target may go without its directory changing.
bool remembered_in_listing(const HostEntry& entry, const std::string& dir, const std::string& part,
                           const std::string& upper, bool short_name, Found& found) {
  // "/" is in no component, so the two kinds of key never meet.
  std::string by_name = short_name && part.find('~') == std::string::npos ? name_template(upper) + "/" : "";
  LookupKey part_key{entry.base_fd, entry.resolve, dir, part}, name_key{entry.base_fd, entry.resolve, dir, by_name};
  // The lookup's own opens stay confined; this look only tells whether what they read is still
  // what is there.
  DirectorySeen now;
  bool seen = look_at_directory_below(entry.base_fd, dir.c_str(), now);
  for (const LookupKey* key : {&name_key, &part_key}) {
    if (std::get<3>(*key).empty()) continue;
    auto known = known_lookups.find(*key);
    if (!seen || known == known_lookups.end() || !directory_unchanged(known->second.seen, now.seen)) continue;
    known->second.used = ++lookup_counter;
    if (probe(entry.base_fd, entry.resolve, join_host(dir, known->second.found.host))) {
      found = known->second.found;
      return true;
    }
  }
  known_lookups.erase(part_key);
  if (!by_name.empty()) known_lookups.erase(name_key);
  bool by_template;
  if (!lookup_in_listing(entry, dir, part, upper, short_name, found, by_template)) return false;
  if (seen) remember_lookup(by_template ? name_key : part_key, now, found);
  return true;
}

// One component in the directory at entry.relative(): an exact host name first, then the name
// the entry is shown under, then any host name that folds to the same text (first in byte
// order). A candidate that escapes the base does not exist, and the next one is tried.
// Listing a large directory costs far more than a few looks, so the listing comes last:
// - the name as typed is opened at once;
// - an upper-case 8.3 name is always shown as itself, so when the typed name is not there, the
//   host name that is the typed one upper-cased is the next candidate (hosts write DORINFO1.DEF
//   where the program asks for dorinfo1.def);
// - an 8.3 name without "~" can only name an 8.3 host name, which the directory read without
//   short names finds (a typed "~" may be a generated name, which only the names given before
//   or the listing know).
bool lookup(const HostEntry& entry, const std::string& part, bool shown_needed, Found& found) {
  std::string dir = entry.relative();
  bool typed_missing = false;
  if (!shown_needed) {
    if (probe(entry.base_fd, entry.resolve, join_host(dir, part))) {
      found = {part, part};
      return true;
    }
    typed_missing = true;
  }
  std::string upper = upper_ascii(part);
  bool short_name = is_short_name(upper);
  if (short_name && (upper == part || typed_missing || !probe(entry.base_fd, entry.resolve, join_host(dir, part)))) {
    if (!(upper == part && typed_missing) && probe(entry.base_fd, entry.resolve, join_host(dir, upper))) {
      found = {upper, upper};
      return true;
    }
    typed_missing = true;
  }
  // A generated name that is still held names its host name, when that is still there: only an
  // upper-case host name of that text (tried above) could take the name back.
  if (typed_missing && short_name && part.find('~') != std::string::npos) {
    std::string held = host_shown_as(entry.base_fd, entry.resolve, dir, upper);
    if (!held.empty() && probe(entry.base_fd, entry.resolve, join_host(dir, held))) {
      found = {held, upper};
      return true;
    }
  }
  return remembered_in_listing(entry, dir, part, upper, short_name, found);
}

}  // namespace

std::string join_host(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (name.empty()) return dir;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string HostEntry::relative() const { return join_host(parent, name); }

std::string HostEntry::host_path() const { return join_host(base_host, relative()); }

bool parse_dos_path(const char* text, int& drive, std::vector<std::string>& parts) {
  std::string path = text;
  drive = dos.current_drive;
  if (path.size() >= 2 && path[1] == ':') {
    char letter = upper_ascii(path.substr(0, 1))[0];
    if (letter < 'A' || letter > 'Z') return false;
    drive = letter - 'A';
    path = path.substr(2);
  }
  std::vector<std::string> typed = split_components(path);
  bool absolute = !path.empty() && (path[0] == '\\' || path[0] == '/');
  parts = absolute ? std::vector<std::string>() : dos.cwd[drive];
  for (const std::string& part : typed) {
    if (part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  return true;
}

int open_below(int base, uint64_t resolve, const std::string& relative, int flags, unsigned mode) {
  open_how how{};
  // openat2 refuses O_PATH with any flag that has no meaning for it, O_NOCTTY included.
  int open_flags = flags | O_CLOEXEC | ((flags & O_PATH) != 0 ? 0 : O_NOCTTY);
  unsigned open_mode = (flags & O_CREAT) != 0 ? mode : 0;
  how.flags = static_cast<decltype(how.flags)>(open_flags);
  how.mode = open_mode;
  how.resolve = resolve;
  const char* path = relative.empty() ? "." : relative.c_str();
  // EAGAIN: a rename raced the confined lookup (or a lease holder answers a non-blocking open);
  // a few more tries, then it counts as not there.
  for (int tries = 0;; ++tries) {
    long fd = syscall(SYS_openat2, base, path, &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    if (errno == EINTR || (errno == EAGAIN && tries < 8)) continue;
    if (errno == ENOSYS && resolve == 0) return openat(base, path, open_flags, open_mode);
    // RESOLVE_BENEATH refuses every absolute symlink; the walk by hand takes the ones that land
    // inside again. It also stands in for a kernel without openat2.
    if ((errno == EXDEV || errno == ENOSYS) && resolve != 0) {
      const std::string* host = base_host(base);
      if (host != nullptr) return walk_below(base, *host, relative, open_flags, open_mode);
      errno = EXDEV;
    }
    return -1;
  }
}

void forget_lookups(int base) {
  std::erase_if(known_lookups, [&](const auto& known) { return std::get<0>(known.first) == base; });
}

bool resolve_dos_path(const char* text, PathOrigin origin, bool allow_missing, HostEntry& entry,
                      bool last_shown_needed) {
  int drive;
  std::vector<std::string> parts;
  if (text == nullptr || !parse_dos_path(text, drive, parts)) return false;
  const DriveRoot& root = dos.drives[drive];
  if (root.fd < 0) return false;
  size_t first = 0;
  if (origin == PathOrigin::Caller && dos.root.active) {
    const CallerRoot& cr = dos.root;
    entry = HostEntry();
    entry.drive = drive;
    entry.exists = true;
    if (!cr.valid || !below_caller_root(drive, parts, cr)) return false;
    entry.base_fd = cr.fd;
    entry.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    entry.base_host = cr.host_path;
    entry.shown = cr.shown;
    first = cr.shown.size();
  } else {
    entry = drive_entry(drive);
  }
  for (size_t i = first; i < parts.size(); ++i) {
    if (!descend(entry, parts[i], last_shown_needed || i + 1 != parts.size())) {
      if (!allow_missing || i + 1 != parts.size()) return false;
      entry.parent = entry.relative();
      entry.name = parts[i];
      entry.shown.push_back(upper_ascii(parts[i]));
      entry.exists = false;
      return true;
    }
  }
  return true;
}

HostEntry drive_entry(int drive) {
  HostEntry entry;
  entry.drive = drive;
  entry.base_fd = dos.drives[drive].fd;
  entry.resolve = dos.drives[drive].resolve;
  entry.base_host = dos.drives[drive].host;
  entry.exists = entry.base_fd >= 0;
  return entry;
}

bool descend(HostEntry& entry, const std::string& part, bool shown_needed) {
  Found found;
  if (!lookup(entry, part, shown_needed, found)) return false;
  entry.parent = entry.relative();
  entry.name = found.host;
  entry.shown.push_back(found.shown);
  entry.exists = true;
  return true;
}

std::string dos_path_text(int drive, const std::vector<std::string>& parts) {
  std::string text = std::string(1, static_cast<char>('A' + drive)) + ":";
  if (parts.empty()) return text + "\\";
  for (const std::string& part : parts) text += "\\" + part;
  return text;
}
