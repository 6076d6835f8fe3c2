#pragma once
// Finding a node's spy socket and connecting to it, which nodes have one, and which nodes of
// the home directory run on other machines.
#include <bitset>
#include <cstdint>
#include <map>
#include <string>

#include "platform/posix/node_record.h"

// The settings that every program sharing the home directory reads alike: ZOLT_HOME_REMOTE (where
// the sockets are) and ZOLT_MACHINE_NAME (which machine this is). Once, at start; false with
// "VARIABLE: reason". Unread, they are auto and the host's name.
bool spy_settings_load(std::string& problem);

// The connected socket of node in the home directory home, or -1 with the reason. Only a node
// run by this same user is taken.
int spy_connect(const std::string& home, uint8_t node, std::string& reason);

// The nodes of the home directory that have a socket in any of the places a node takes, found
// from the places' directory listings (a few reads, however many of the 256 nodes exist). A
// socket may be left from a node that ended: spy_connect tells which are running.
std::bitset<256> spy_sockets_present(const std::string& home);

// The record of node while it runs on another machine than this one; false otherwise.
bool node_runs_elsewhere(const std::string& home, unsigned node, NodeRecord& record);
// Every node of the home directory that runs on another machine, by node.
std::map<unsigned, NodeRecord> nodes_elsewhere(const std::string& home);
// The command that watches it from here: "ssh -t MACHINE zolt-spy --home HOME N", the path
// quoted for the shell where it needs to be (ssh needs -t: zolt-spy draws on a terminal).
std::string spy_command_for(const NodeRecord& record, unsigned node);
