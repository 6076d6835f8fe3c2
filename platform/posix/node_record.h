#pragma once
// Which machine a running node of a shared home directory is on, for the spies of the other
// machines: a node whose home is remote keeps a small record, HOME/.zolt-machine.N, that names
// its machine, its own path of the home directory and its caller, and holds a lock on it for as
// long as it runs. A record whose lock nobody holds is left from a node that was killed.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

struct NodeRecord {
  std::string machine;  // a host name: letters, digits, '.', '-', '_'
  std::string home;     // the home directory's absolute path on that machine
  std::string caller;   // as the node's status line names the caller, in the PC's character set
};

// ZOLT_MACHINE_NAME, or the host's name; false with the reason when the setting is no machine
// name (or, unset, the host's name is none). Every program that shares a home directory reads it,
// so that each knows its own records from the others'.
bool machine_name_from_env(std::string& name, std::string& problem);
bool is_machine_name(const std::string& name);

// The record's text, and back: false when the text is no record (a name of the wrong form, a
// control character, a missing line), as a planted or broken file would be.
std::string node_record_text(const NodeRecord& record);
bool node_record_parse(const std::string& text, NodeRecord& record);

// Writes this node's record whole (beside it, then renamed into place) and keeps its lock; false
// with the reason. Once, at start.
bool node_record_start(const char* home, uint8_t node, const NodeRecord& record, char* reason, size_t size);
// At every exit: the record removed, if it is still this node's. Safe from a signal handler.
void node_record_remove();

// The record of node in home while its node runs; false when there is none, it is stale or no
// record.
bool node_record_live(const std::string& home, unsigned node, NodeRecord& record);
// Every running node's record in home, by node, from one listing of the directory.
std::map<unsigned, NodeRecord> node_records_live(const std::string& home);
