#pragma once
// What the tests of zolt-node read in a call's greeting.
#include <regex>
#include <string>

// The node number that the greeting names, or -1.
inline int greeted_node(const std::string& greeting) {
  std::smatch match;
  if (!std::regex_search(greeting, match, std::regex("Running on node ([0-9]+) at COM"))) return -1;
  return std::stoi(match[1]);
}
