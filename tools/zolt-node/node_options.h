#pragma once
// What zolt-node is told: the command line, and the configuration file that it may name.
#include <functional>
#include <string>

enum class LinkChoice { Auto, Telnet, Raw };
// The kind of drop file written for zolt: DORINFOn.DEF in the home directory, or DOOR32.SYS or
// DOOR.SYS in the node's own directory below it (nodeN), as hosts that write those keep them.
enum class DropChoice { Dorinfo, Door32, DoorSys };

struct NodeOptions {
  std::string home;       // the node's home directory: drop files, locks, scripts, log, messages
  std::string start_dir;  // the caller's file area
  unsigned first_node = 1, last_node = 4;
  std::string board = "ZOLT BBS";
  std::string sysop_first = "Sysop", sysop_last;
  std::string caller_first = "Guest", caller_last = "Caller";
  std::string location;  // empty: the peer's address
  unsigned speed = 38400;
  unsigned com_port = 1;
  unsigned script_number = 0;
  unsigned security_level = 10;
  std::string password;
  LinkChoice link = LinkChoice::Auto;
  DropChoice drop_file = DropChoice::Dorinfo;
  std::string zolt;  // empty: the zolt beside this program, else the one on PATH
  std::string health;  // ADDRESS:PORT of --health-server's answers to a load balancer
  bool health_server = false;
  bool help = false;
  bool version = false;
};

// Fills options from the configuration file named by --config (if any) and then from the
// command line, which wins. False with a one-line reason in error.
bool read_node_options(int argc, char** argv, NodeOptions& options, std::string& error);

// One option of the file or command line by its name without "--"; false with the reason.
bool apply_node_option(NodeOptions& options, const std::string& name, const std::string& value, std::string& error);
using OptionSetter = std::function<bool(const std::string& name, const std::string& value, std::string& error)>;
// A configuration file, one option a line: "name value" or "name = value"; blank lines and "#"
// comments are skipped. Each goes to apply; a failure is named by the file and line.
bool read_option_file(const std::string& path, const OptionSetter& apply, std::string& error);

void print_node_usage();
void print_node_version();
