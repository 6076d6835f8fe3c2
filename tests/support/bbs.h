#pragma once
// The BBS a test calls: a temporary tree with the node's home directory (home/, its drop file
// written) and the caller's file area (files/). Every setting has a default, and a test names
// only what it needs otherwise:
//   Bbs bbs({.node = 3, .drop = {.speed = "0"}, .files = {{"home/batch.bbs", menu}}});
#include <string>
#include <utility>
#include <vector>

#include "harness.h"

// The eleven lines of DORINFOn.DEF, each at most the 126 characters that zolt reads whole.
struct DropFile {
  std::string board = "ZOLT TEST BBS";
  std::string sysop_first = "Sam", sysop_last = "Sysop";
  std::string com = "COM2";
  std::string speed = "2400";  // 0: a local call
  int script = 0;              // the NNN of autoexec.NNN
  std::string user_first = "Carl", user_last = "Caller";
  int level = 50;

  std::string text() const;
};

struct BbsOptions {
  int node = 1;
  DropFile drop = {};
  std::string sysop_password = "secret";
  // The start directory C:\FILES with drive C: at the tree; or, with host_start, the host path
  // of files/ and no drive set, so that C: is the host's root.
  bool host_start = false;
  std::vector<std::string> dirs = {};                            // made below the tree
  std::vector<std::pair<std::string, std::string>> files = {};  // written below the tree: path, content
  std::vector<std::pair<std::string, std::string>> env = {};    // added to every call's environment
};

class Bbs {
 public:
  explicit Bbs(BbsOptions options = {});

  // A call on the BBS's node, or on another node of the same home directory.
  ZoltOptions call() const { return call(options.node); }
  ZoltOptions call(int node) const;
  // The drop file for another node, with the same fields.
  void add_node(int node) const;

  const BbsOptions options;
  TempTree tree;
};
