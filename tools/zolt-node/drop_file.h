#pragma once
// The node's drop file, as zolt and WHO read it.
#include <string>
#include <vector>

#include "node_options.h"

// A drop file of the home directory as one listing found it: its node and its name as spelled.
struct ListedDropFile {
  unsigned node;
  std::string name;
};
// The DORINFOn.DEF files of nodes first..last, whatever the letter case of their names, in one
// look at the home directory: a call reads the directory this once, for its own node's leftovers
// and the other nodes' alike.
std::vector<ListedDropFile> list_drop_files(const std::string& home, unsigned first, unsigned last);
// The nodes that have a drop file in listed, each once.
std::vector<unsigned> nodes_with_drop_files(const std::vector<ListedDropFile>& listed);
// The same from a look of its own.
std::vector<unsigned> nodes_with_drop_files(const std::string& home, unsigned first, unsigned last);

// Where the node's drop file is written: DORINFOn.DEF in the home directory, the others in the
// node's own directory nodeN below it, since their names are the same for every node.
std::string drop_file_path(const std::string& home, unsigned node, const NodeOptions& options);
// Written under a private name and renamed into place, so WHO never reads half a file; the node's
// other drop files (listed, and those in its own directory) go first. The node's lock must be
// held since before listed was taken, so that every file of the node in it is a leftover.
bool write_drop_file(const std::string& home, unsigned node, const NodeOptions& options, const std::string& location,
                     const std::vector<ListedDropFile>& listed, std::string& error);
// The same from a look of its own.
bool write_drop_file(const std::string& home, unsigned node, const NodeOptions& options, const std::string& location,
                     std::string& error);
// Every drop file of the node in listed, and its DOOR32.SYS and DOOR.SYS whatever their case.
void remove_drop_files(const std::string& home, unsigned node, const std::vector<ListedDropFile>& listed);
// Every drop file of the node, whatever the letter case of its name (zolt and WHO find them all),
// from a look of its own.
void remove_drop_files(const std::string& home, unsigned node);
// The one drop file that write_drop_file wrote, when the call is over: its leftovers went before.
void remove_written_drop_file(const std::string& home, unsigned node, const NodeOptions& options);
