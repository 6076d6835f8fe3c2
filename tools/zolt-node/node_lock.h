#pragma once
// Node numbers are handed out by a lock file per node in the home directory. The lock lives as
// long as the open file that holds it, in zolt-node and in the zolt it starts, so a node whose
// processes are gone, however they ended, is free again.
#include <string>

struct NodeLock {
  unsigned node = 0;
  int fd = -1;  // holds the lock; close-on-exec until the call's zolt is to share it
};

// False when the node is in use (error empty) or its lock file can't be had (error says why).
bool try_lock_node(const std::string& home, unsigned node, NodeLock& lock, std::string& error);
void release_node(NodeLock& lock);

// The first free node of first..last; false when every one is in use (error empty) or the home
// directory can't hold lock files (error says why).
bool take_free_node(const std::string& home, unsigned first, unsigned last, NodeLock& lock, std::string& error);

// Runs action(node) for every other node of first..last that is free at that moment; the node
// stays locked while the action runs, so no call can start on it meanwhile.
template <typename Action>
void for_each_free_node(const std::string& home, unsigned first, unsigned last, const NodeLock& held, Action action) {
  for (unsigned node = first; node <= last; ++node) {
    if (node == held.node) continue;
    NodeLock other;
    std::string ignored;
    if (!try_lock_node(home, node, other, ignored)) continue;
    action(node);
    release_node(other);
  }
}
