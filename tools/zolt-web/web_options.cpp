#include "web_options.h"

#include <cstdio>

namespace {

bool parse_count(const std::string& text, unsigned low, unsigned high, unsigned& value) {
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  unsigned long parsed = std::stoul(text);
  if (parsed < low || parsed > high) return false;
  value = static_cast<unsigned>(parsed);
  return true;
}

bool apply(WebOptions& options, const std::string& name, const std::string& value, std::string& error) {
  auto count = [&](unsigned low, unsigned high, unsigned& field) {
    if (parse_count(value, low, high, field)) return true;
    error = "--" + name + ": must be " + std::to_string(low) + "-" + std::to_string(high);
    return false;
  };
  if (name == "listen") {
    options.listen = value;
  } else if (name == "port") {
    return count(0, 65535, options.port);
  } else if (name == "max-calls") {
    return count(1, 10000, options.max_calls);
  } else if (name == "max-calls-per-address") {
    return count(1, 10000, options.max_calls_per_address);
  } else if (name == "max-connections") {
    return count(1, 100000, options.max_connections);
  } else if (name == "origin") {
    // An origin is scheme://host[:port] and nothing more: a trailing slash would never match.
    if (value.find("://") == std::string::npos || value.back() == '/') {
      error = "--origin: must be SCHEME://HOST[:PORT], as a browser sends it";
      return false;
    }
    options.origins.push_back(value);
  } else if (name == "sysop-password-hash") {
    // A crypt(3) hash: "$id$...", as --hash-password prints it.
    if (value.size() < 4 || value[0] != '$') {
      error = "--sysop-password-hash: must be a hash printed by zolt-web --hash-password";
      return false;
    }
    options.sysop_hash = value;
  } else if (name == "assets") {
    options.assets = value;
  } else {
    return apply_node_option(options.node, name, value, error);
  }
  return true;
}

}  // namespace

bool read_web_options(int argc, char** argv, WebOptions& options, std::string& error) {
  std::vector<std::pair<std::string, std::string>> given;
  std::string config;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "--hash-password") {
      options.hash_password = true;
      return true;
    }
    if (argument == "--help" || argument == "-h" || argument == "--version") {
      (argument == "--version" ? options.version : options.help) = true;
      return true;
    }
    size_t equals = argument.find('=');
    std::string name = argument.substr(0, equals);
    if (name.size() < 3 || name.rfind("--", 0) != 0) {
      error = "unexpected argument " + argument;
      return false;
    }
    name = name.substr(2);
    if (name == "password") {
      error = "--password is not taken, since any local user can read a command line: use --password-file FILE";
      return false;
    }
    std::string value;
    if (equals != std::string::npos)
      value = argument.substr(equals + 1);
    else if (i + 1 < argc)
      value = argv[++i];
    else {
      error = "--" + name + " needs a value";
      return false;
    }
    if (name == "config")
      config = value;
    else
      given.emplace_back(name, value);
  }
  OptionSetter setter = [&](const std::string& name, const std::string& value, std::string& why) {
    return apply(options, name, value, why);
  };
  if (!config.empty() && !read_option_file(config, setter, error)) return false;
  for (const auto& [name, value] : given)
    if (!apply(options, name, value, error)) return false;
  if (options.node.start_dir.empty()) {
    error = "--start-dir is required";
    return false;
  }
  if (options.node.password.empty() || options.node.password.size() > 128) {
    error = "a sysop password of 1 to 128 characters is required (--password-file, or password in the "
            "configuration file)";
    return false;
  }
  return true;
}

void print_web_usage() {
  std::printf(
      "usage: zolt-web [--config FILE] --start-dir DIR [--listen ADDRESS] [--port N]\n"
      "                [--max-calls N] [--max-calls-per-address N] [--max-connections N]\n"
      "                [--origin SCHEME://HOST[:PORT]]... [--assets DIR]\n"
      "                [--sysop-password-hash HASH]\n"
      "                [any option of zolt-node but --link]\n"
      "       zolt-web --hash-password   (reads the password, prints its hash)\n"
      "       zolt-web --help | --version\n"
      "Serves a terminal page over HTTP and WebSocket and runs zolt for each caller on the\n"
      "first free node of the range, as zolt-node does. See zolt-web(1).\n");
}
