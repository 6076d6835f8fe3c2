#pragma once
// The node's drop file, as zolt and WHO read it.
#include <string>
#include <vector>

#include "node_options.h"

// Where the node's drop file is written: DORINFOn.DEF in the home directory, the others in the
// node's own directory nodeN below it, since their names are the same for every node.
std::string drop_file_path(const std::string& home, unsigned node, const NodeOptions& options);
// Written under a private name and renamed into place, so WHO never reads half a file.
bool write_drop_file(const std::string& home, unsigned node, const NodeOptions& options, const std::string& location,
                     std::string& error);
// Every drop file of the node, whatever the letter case of its name (zolt and WHO find them all),
// its DOOR32.SYS and DOOR.SYS too.
void remove_drop_files(const std::string& home, unsigned node);
// The nodes of first..last that have a drop file, found in one look at the home directory.
std::vector<unsigned> nodes_with_drop_files(const std::string& home, unsigned first, unsigned last);
