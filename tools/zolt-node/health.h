#pragma once
// Whether this machine can take a caller now, as a load balancer asks it without placing a call:
// the look at the nodes, and a listener that answers it in HAProxy's agent words.
#include <string>
#include <vector>

#include "node_options.h"

enum class NodeHealth { Up, Full, Down };

struct HealthLook {
  NodeHealth health = NodeHealth::Down;
  std::string reason;  // for Down: what can't be used, for the sysop's log
};

// Whether a caller would get a node of first..last in home now. Each free node is held for a
// moment only, under the sweep lock, so that a caller who comes meanwhile looks again and is
// never told that all are busy (see node_lock.h). The nodes in held are this process's own
// calls' and count as busy without a look.
HealthLook look_at_nodes(const std::string& home, unsigned first, unsigned last,
                         const std::vector<unsigned>& held = {});

// One line of HAProxy's agent check: "up 100%\n" with a node free, "up 0%\n" with none (no new
// callers, the others stay), "down#...\n" when the home directory can't be used.
std::string agent_answer(const HealthLook& look);

// ADDRESS:PORT as the health option takes it: an IPv4 address, or an IPv6 one in brackets.
bool valid_health_address(const std::string& text);

// zolt-node --health-server: answers every connection to options.health with the agent line of
// that moment and closes it, until it is stopped. Returns an exit code when it can't go on.
int serve_health(const NodeOptions& options);
