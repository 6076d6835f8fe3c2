#include "health_page.h"

#include <cstdio>

#include "health.h"

HealthPage web_health(const WebOptions& options, const Calls& calls) {
  // The check comes every few seconds: the log tells only a new reason, never whoever asks.
  static std::string told;
  if (calls.full()) return {false, "busy\n"};
  const NodeOptions& nodes = options.node;
  HealthLook look = look_at_nodes(nodes.home, nodes.first_node, nodes.last_node, calls.nodes());
  if (look.health != NodeHealth::Down) {
    told.clear();
    return look.health == NodeHealth::Up ? HealthPage{true, "ok\n"} : HealthPage{false, "busy\n"};
  }
  if (look.reason != told) std::fprintf(stderr, "zolt-web: health: down: %s\n", look.reason.c_str());
  told = look.reason;
  return {false, "down\n"};
}
