#pragma once
// Finding a node's spy socket and connecting to it.
#include <cstdint>
#include <string>

// The connected socket of node in the home directory home, or -1 with the reason. Only a node
// run by this same user is taken.
int spy_connect(const std::string& home, uint8_t node, std::string& reason);
