#pragma once
// Finding a node's spy socket and connecting to it, and which nodes have one.
#include <bitset>
#include <cstdint>
#include <string>

// The connected socket of node in the home directory home, or -1 with the reason. Only a node
// run by this same user is taken.
int spy_connect(const std::string& home, uint8_t node, std::string& reason);

// The nodes of the home directory that have a socket in any of the places a node takes, found
// from the places' directory listings (a few reads, however many of the 256 nodes exist). A
// socket may be left from a node that ended: spy_connect tells which are running.
std::bitset<256> spy_sockets_present(const std::string& home);
