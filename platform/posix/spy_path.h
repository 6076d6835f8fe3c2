#pragma once
// Where a node offers its screen to zolt-spy. Both look in the same places, in this order:
//   HOME/.zolt-spy.N                       when it fits a socket address and the home is
//                                          this machine's alone;
//   $XDG_RUNTIME_DIR/zolt-spy-DEV-INO.N    when that variable names an absolute directory;
//   /tmp/zolt-UID/spy-DEV-INO.N
// DEV and INO are the home directory's device and inode in hexadecimal, which name it however
// its path is spelt, and UID is the user's number. A node takes the first place that fits (and
// whose directory is its own alone, for the last two); a spy tries each. A home directory that
// other machines share (home_remote) never holds the socket: a Unix socket on a network file
// system can't be reached, and one that a node of another machine left there would stand in the
// way of this machine's. Every machine's mount of it has a device of its own, so the names
// differ between machines and agree between a node and its spies on one.
#include <sys/un.h>

#include <cstdint>

struct SpyPath {
  char path[sizeof(sockaddr_un::sun_path)];
  bool private_dir;  // in a directory that must belong to this user alone
};

// The places that fit, in order, for a node of the home directory (an absolute path); 0 when
// the home directory can't be looked at.
int spy_paths(const char* home, bool home_remote, uint8_t node, SpyPath out[3]);
// True when the place's directory will do: any directory for the home's own place; for the
// others a directory of this user that nobody else may enter, made first when make is set.
bool spy_dir_usable(const SpyPath& place, bool make);
// True when the process at the other end of a connected spy socket runs as this user: a node
// and its spies take only each other, root included.
bool spy_peer_is_us(int fd);
