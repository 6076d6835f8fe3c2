#pragma once
// The nodes' wake-up channels: a place in the shared directory, one per user, holding a
// FIFO for each running node (named by its node number) and the lock that elects the one node
// that watches the directory for them all. For a directory that other machines share, the
// place is this machine's own instead:
//   $XDG_RUNTIME_DIR/zolt-wake-DEV-INO     when that variable names an absolute directory;
//   /tmp/zolt-UID/wake-DEV-INO
// DEV and INO being the directory's device and inode in hexadecimal, the first whose directory
// is this user's alone.

// Makes the place and this node's channel, for a host directory (remote: other machines share
// it); false when it can't.
bool wake_channels_open(const char* host_dir, unsigned node, bool remote);
// The place's host path, once open; nullptr before.
const char* wake_place_path();
// This node's channel (readable once poked) and the election's lock file; -1 without.
int wake_channel_fd();
int wake_lock_fd();
// Pokes the channel of every running node numbered `node`, or of all with dir_watch_every_node;
// a channel whose node is gone is removed.
void wake_nodes(int node);
// Takes the pokes waiting on this node's channel; true when there were any.
bool wake_channel_drain();
// At the exit: this node's channel goes, so that no holder pokes it again.
void wake_channel_remove();
