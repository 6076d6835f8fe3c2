#pragma once
// GET /healthz: whether zolt-web can take a caller now, for a load balancer's HTTP check.
#include <string>

#include "calls.h"
#include "web_options.h"

struct HealthPage {
  bool ok;           // 200, else 503
  std::string body;  // "ok", "busy" (no place for a call) or "down" (the home directory)
};

HealthPage web_health(const WebOptions& options, const Calls& calls);
