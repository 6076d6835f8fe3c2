#pragma once
// Node numbers are handed out by a lock file per node in the home directory. The lock lives as
// long as the open file that holds it, in zolt-node and in the zolt it starts, so a node whose
// processes are gone, however they ended, is free again. The lock holds between machines that
// share the home directory over NFS as well, so several machines may hand out one range of
// nodes, or each its own.
//
// A node's lock is also held for a moment by a zolt-node that clears that node's leftover drop
// files, and a caller who comes just then must not be told that the node is busy. Every such
// clearing, and every second look of a caller who found no node free, holds the home
// directory's sweep lock (.zolt-node.lock): the second look waits for the clearing to end and
// sees each node as its calls hold it.
#include <string>
#include <vector>

struct NodeLock {
  unsigned node = 0;
  int fd = -1;  // holds the lock; close-on-exec until the call's zolt is to share it
};

// False when the node is in use (error empty) or its lock file can't be had (error says why).
bool try_lock_node(const std::string& home, unsigned node, NodeLock& lock, std::string& error);
void release_node(NodeLock& lock);

// The first free node of first..last; false when none is. A node whose lock file can't be had
// (a directory or a symlink planted at its name) is passed over, with the reason in problems;
// busy tells whether any node was in use.
bool take_free_node(const std::string& home, unsigned first, unsigned last, NodeLock& lock, bool& busy,
                    std::vector<std::string>& problems);

// Holds the sweep lock, without waiting (wait false) or until it is free; -1 when it can't be
// had (error says why, or is empty when another zolt-node holds it and wait is false).
int hold_sweep(const std::string& home, bool wait, std::string& error);
void release_sweep(int fd);

// Runs action(node) for each of nodes that is free at that moment (never held's); the node
// stays locked while the action runs, so no call can start on it meanwhile. Another zolt-node
// already sweeping does it instead, so nothing is done then.
template <typename Action>
void for_each_free_node(const std::string& home, const std::vector<unsigned>& nodes, const NodeLock& held,
                        Action action) {
  std::string ignored;
  int sweep = hold_sweep(home, false, ignored);
  if (sweep < 0) return;
  for (unsigned node : nodes) {
    if (node == held.node) continue;
    NodeLock other;
    if (!try_lock_node(home, node, other, ignored)) continue;
    action(node);
    release_node(other);
  }
  release_sweep(sweep);
}
