#include "node_options.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "dorinfo.h"
#include "health.h"

namespace {

// Why an ifstream just failed to open, as the system said it (the stream keeps errno as the
// open left it).
std::string open_failure() { return std::strerror(errno != 0 ? errno : ENOENT); }

// Up to ten digits: every limit fits in 32 bits.
bool parse_unsigned(const std::string& text, unsigned limit, unsigned& value) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  unsigned long parsed = std::stoul(text);
  if (parsed > limit) return false;
  value = static_cast<unsigned>(parsed);
  return true;
}

// "N" or "FIRST-LAST". Node 255 stands for every node in message names, so no call may have it.
bool parse_range(const std::string& text, unsigned& first, unsigned& last) {
  size_t dash = text.find('-');
  if (dash == std::string::npos) {
    if (!parse_unsigned(text, 254, first)) return false;
    last = first;
    return true;
  }
  return parse_unsigned(text.substr(0, dash), 254, first) && parse_unsigned(text.substr(dash + 1), 254, last) &&
         first <= last;
}

// A line end, a Ctrl-Z or any other control byte in a drop-file line would move or cut the lines
// after it, as a longer value would.
bool is_line_text(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) < 32 || c == 127) return false;
  return text.size() <= dorinfo_longest_line;
}

// "First Last": the first word, and the rest after the blanks that follow it.
void split_name(const std::string& text, std::string& first, std::string& last) {
  size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) {
    first.clear();
    last.clear();
    return;
  }
  size_t blank = text.find(' ', start);
  first = text.substr(start, blank == std::string::npos ? std::string::npos : blank - start);
  size_t rest = blank == std::string::npos ? std::string::npos : text.find_first_not_of(' ', blank);
  last = rest == std::string::npos ? "" : text.substr(rest);
}

bool read_password_file(const std::string& path, std::string& password, std::string& error) {
  errno = 0;
  std::ifstream in(path);
  if (!in) {
    error = "can't read the password file " + path + ": " + open_failure();
    return false;
  }
  std::getline(in, password);
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return true;
}

}  // namespace

bool apply_node_option(NodeOptions& options, const std::string& name, const std::string& value, std::string& error) {
  auto bad = [&](const char* what) {
    error = "--" + name + ": " + what;
    return false;
  };
  if (name == "home") {
    options.home = value;
  } else if (name == "start-dir") {
    options.start_dir = value;
  } else if (name == "nodes") {
    if (!parse_range(value, options.first_node, options.last_node)) return bad("must be N or FIRST-LAST within 0-254");
  } else if (name == "board" || name == "sysop" || name == "caller" || name == "location") {
    if (!is_line_text(value)) return bad("must be one line of at most 126 characters without control characters");
    if (name == "board") options.board = value;
    if (name == "sysop") split_name(value, options.sysop_first, options.sysop_last);
    if (name == "caller") split_name(value, options.caller_first, options.caller_last);
    if (name == "location") options.location = value;
  } else if (name == "speed") {
    // A speed of 0 makes the call local, at the node's own terminal: nothing would reach the caller.
    // zolt keeps the speed in 32 bits.
    if (!parse_unsigned(value, 4294967295u, options.speed) || options.speed == 0) return bad("must be 1-4294967295");
  } else if (name == "com") {
    if (!parse_unsigned(value, 255, options.com_port) || options.com_port == 0) return bad("must be 1-255");
  } else if (name == "script") {
    if (!parse_unsigned(value, 65535, options.script_number)) return bad("must be 0-65535");
  } else if (name == "security") {
    if (!parse_unsigned(value, 65535, options.security_level)) return bad("must be 0-65535");
  } else if (name == "password") {
    options.password = value;
  } else if (name == "password-file") {
    return read_password_file(value, options.password, error);
  } else if (name == "link") {
    if (value == "auto")
      options.link = LinkChoice::Auto;
    else if (value == "telnet")
      options.link = LinkChoice::Telnet;
    else if (value == "raw")
      options.link = LinkChoice::Raw;
    else
      return bad("must be auto, telnet or raw");
  } else if (name == "drop-file") {
    if (value == "dorinfo")
      options.drop_file = DropChoice::Dorinfo;
    else if (value == "door32")
      options.drop_file = DropChoice::Door32;
    else if (value == "door.sys")
      options.drop_file = DropChoice::DoorSys;
    else
      return bad("must be dorinfo, door32 or door.sys");
  } else if (name == "zolt") {
    options.zolt = value;
  } else if (name == "health") {
    if (!valid_health_address(value)) return bad("must be ADDRESS:PORT, an IPv6 address in brackets");
    options.health = value;
  } else {
    error = "unknown option --" + name;
    return false;
  }
  return true;
}

namespace {

std::string trimmed(const std::string& text) {
  size_t start = text.find_first_not_of(" \t\r");
  if (start == std::string::npos) return "";
  return text.substr(start, text.find_last_not_of(" \t\r") - start + 1);
}

}  // namespace

bool read_option_file(const std::string& path, const OptionSetter& apply, std::string& error) {
  errno = 0;
  std::ifstream in(path);
  if (!in) {
    error = "can't read the configuration file " + path + ": " + open_failure();
    return false;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    line = trimmed(line);
    if (line.empty() || line[0] == '#') continue;
    size_t end = line.find_first_of(" \t=");
    std::string name = line.substr(0, end);
    std::string value = end == std::string::npos ? "" : trimmed(line.substr(end));
    if (!value.empty() && value[0] == '=') value = trimmed(value.substr(1));
    if (name == "config" || !apply(name, value, error)) {
      if (name == "config") error = "--config can't be nested";
      error = path + ":" + std::to_string(number) + ": " + error;
      return false;
    }
  }
  return true;
}

namespace {

bool read_config(const std::string& path, NodeOptions& options, std::string& error) {
  return read_option_file(
      path, [&](const std::string& name, const std::string& value, std::string& why) {
        return apply_node_option(options, name, value, why);
      },
      error);
}

}  // namespace

bool read_node_options(int argc, char** argv, NodeOptions& options, std::string& error) {
  struct Given {
    std::string name, value;
  };
  std::vector<Given> given;
  std::string config;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      options.help = true;
      return true;
    }
    if (argument == "--version") {
      options.version = true;
      return true;
    }
    if (argument == "--health-server") {
      options.health_server = true;
      continue;
    }
    if (argument.rfind("--", 0) != 0 || argument.size() == 2) {
      error = "unexpected argument " + argument;
      return false;
    }
    std::string name = argument.substr(2), value;
    size_t equals = name.find('=');
    // Any local user can read a command line (/proc/PID/cmdline), at once and at any time.
    if (name.substr(0, equals) == "password") {
      error = "--password is not taken, since any local user can read a command line: use --password-file FILE "
              "or password in the configuration file";
      return false;
    }
    if (equals != std::string::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      error = "--" + name + " needs a value";
      return false;
    }
    if (name == "config")
      config = value;
    else
      given.push_back({name, value});
  }
  if (!config.empty() && !read_config(config, options, error)) return false;
  for (const Given& option : given)
    if (!apply_node_option(options, option.name, option.value, error)) return false;
  if (options.start_dir.empty()) {
    error = "--start-dir is required";
    return false;
  }
  // An empty password would be matched by "SYSOP " with nothing after it.
  if (options.password.empty()) {
    error = "a sysop password is required (--password-file, or password in the configuration file)";
    return false;
  }
  if (options.password.size() > 128) {
    error = "the sysop password holds at most 128 characters";
    return false;
  }
  return true;
}

void print_node_version() { std::printf("zolt-node (ZOLT) 0.0\n"); }

void print_node_usage() {
  std::printf(
      "usage: zolt-node [--config FILE] --start-dir DIR [--home DIR] [--nodes FIRST-LAST]\n"
      "                 [--password-file FILE] [--board NAME] [--sysop NAME]\n"
      "                 [--caller NAME] [--location TEXT] [--speed N] [--com N] [--script N]\n"
      "                 [--security N] [--link auto|telnet|raw] [--zolt PATH]\n"
      "                 [--drop-file dorinfo|door32|door.sys]\n"
      "       zolt-node --config FILE --health-server   (health ADDRESS:PORT in FILE)\n"
      "       zolt-node --help | --version\n"
      "Runs zolt for one caller on the connection on standard input and output, on the first\n"
      "free node of the range. See zolt-node(1).\n");
}
