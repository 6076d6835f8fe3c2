#pragma once
// What zolt-web is told: its configuration file and command line, zolt-node's options among them.
#include <string>
#include <vector>

#include "node_options.h"

struct WebOptions {
  NodeOptions node;               // the nodes, drop file and password, as zolt-node takes them
  std::string listen = "127.0.0.1";  // plain HTTP: a proxy in front of it speaks TLS
  unsigned port = 8080;           // 0: any free port, told on standard error
  unsigned max_calls = 16;        // calls in progress at once, from everyone
  unsigned max_calls_per_address = 2;
  unsigned max_connections = 256;  // HTTP and WebSocket connections open at once
  std::vector<std::string> origins;  // pages allowed to call; none: the page's own address
  std::string assets;             // the served files; empty: web/ beside the program
  std::string sysop_hash;         // the wall's password, salted and hashed; empty: no wall
  bool hash_password = false;     // --hash-password: print a hash for the configuration
  bool help = false;
  bool version = false;
};

// The configuration file named by --config (if any), then the command line, which wins. False
// with a one-line reason in error.
bool read_web_options(int argc, char** argv, WebOptions& options, std::string& error);

void print_web_usage();
