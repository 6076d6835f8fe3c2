#pragma once
// The drive map, the current directories, the caller's root and the walk from
// a DOS path to a host entry. Every host lookup goes through openat2 relative to the directory
// the path is confined to, so a symlink can never lead outside it, whatever happens meanwhile.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos.h"

struct DriveRoot {
  int fd = -1;           // O_PATH descriptor of the drive's host directory, -1 when there is none
  uint64_t resolve = 0;  // openat2 resolve flags below it: none for a drive at "/"
  std::string host;
};

struct CallerRoot {
  bool active = false;
  bool valid = false;  // false: the root did not resolve, so every caller path is not found
  int drive = 0;
  std::vector<std::string> shown;  // its DOS components, as get-current-directory shows them
  std::vector<std::string> host;   // the same components' host names below the drive
  int fd = -1;
  std::string host_path;
};

struct DosState {
  DriveRoot drives[26];
  uint8_t current_drive = 2;
  std::vector<std::string> cwd[26];  // each drive's current directory, in shown names
  CallerRoot root;
};
extern DosState dos;

// Where a DOS path leads on the host.
struct HostEntry {
  int drive = 0;
  int base_fd = -1;  // the directory the walk is confined to (not owned)
  uint64_t resolve = 0;
  std::string base_host;            // its host path
  std::vector<std::string> shown;   // the whole DOS path in shown names, from the drive's root
  std::string parent;               // host path of the containing directory, relative to base
  std::string name;                 // host name of the last component; empty for the base itself
  bool exists = false;
  std::string relative() const;     // host path of the entry relative to base ("" for base)
  std::string host_path() const;
};

std::string join_host(const std::string& dir, const std::string& name);

// "X:" picks a drive, a path without "\" in front is relative to that drive's current
// directory, "/" separates like "\", "." is dropped and ".." never climbs above the drive's root.
bool parse_dos_path(const char* text, int& drive, std::vector<std::string>& parts);

// openat2 below base with its resolve flags; -1 with errno on failure. With resolve flags and a
// kernel without openat2 it fails closed.
int open_below(int base, uint64_t resolve, const std::string& relative, int flags, unsigned mode = 0);

// The entry of a drive's root, to walk down from.
HostEntry drive_entry(int drive);
// One step down: the component is looked up in the entry's directory (an exact host name first,
// then the shown name, then a host name that folds to the same text) and becomes the entry.
// Without shown_needed, a component found under its exact host name keeps that name among the
// shown ones, so that the directory need not be listed.
bool descend(HostEntry& entry, const std::string& part, bool shown_needed = true);

// Resolves a DOS path. With allow_missing the last component may be absent; then `name` is the
// text as typed and exists is false. Without last_shown_needed the last component is descended
// into without needing its shown name (a file opened by name).
bool resolve_dos_path(const char* text, PathOrigin origin, bool allow_missing, HostEntry& entry,
                      bool last_shown_needed = true);

// What the walks from base learnt of the directories they read is let go: base is about to
// close, and its number may name another directory next.
void forget_lookups(int base);

// "C:\A\B" from a drive and its components.
std::string dos_path_text(int drive, const std::vector<std::string>& parts);
