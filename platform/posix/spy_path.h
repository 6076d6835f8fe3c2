#pragma once
// Where a node offers its screen to zolt-spy. Both look in the same places, in this order:
//   HOME/.zolt-spy.N                       when it fits a socket address;
//   $XDG_RUNTIME_DIR/zolt-spy-DEV-INO.N    when that variable names an absolute directory;
//   /tmp/zolt-UID/spy-DEV-INO.N
// DEV and INO are the home directory's device and inode in hexadecimal, which name it however
// its path is spelt, and UID is the user's number. A node takes the first place that fits (and
// whose directory is its own alone, for the last two); a spy tries each.
#include <sys/un.h>

#include <cstdint>

struct SpyPath {
  char path[sizeof(sockaddr_un::sun_path)];
  bool private_dir;  // in a directory that must belong to this user alone
};

// The places that fit, in order, for a node of the home directory (an absolute path); 0 when
// the home directory can't be looked at.
int spy_paths(const char* home, uint8_t node, SpyPath out[3]);
// True when the place's directory will do: any directory for the home's own place; for the
// others a directory of this user that nobody else may enter, made first when make is set.
bool spy_dir_usable(const SpyPath& place, bool make);
// True when the process at the other end of a connected spy socket runs as this user: a node
// and its spies take only each other, root included.
bool spy_peer_is_us(int fd);
