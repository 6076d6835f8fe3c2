// zolt-web: callers in a web browser. It serves a terminal page, and each WebSocket opened from
// it is a call placed on a free node as zolt-node places one, bridged to that call's zolt.
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/signal_set.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "assets.h"
#include "calls.h"
#include "web_options.h"
#include "spy_connect.h"
#include "sysop_login.h"
#include "wall.h"
#include "web_server.h"

namespace asio = boost::asio;

namespace {

// web/ beside the program, as the build tree and an installation both have it.
std::string default_assets() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "web";
  std::string path(self, static_cast<size_t>(n));
  std::string dir = path.substr(0, path.rfind('/'));
  std::string beside = dir + "/web";
  if (access((beside + "/index.html").c_str(), R_OK) == 0) return beside;
  return dir.substr(0, dir.rfind('/')) + "/share/zolt/web";
}

void wait_for_children(asio::signal_set& children, Calls& calls) {
  children.async_wait([&](const boost::system::error_code& error, int) {
    if (error) return;
    calls.reap();
    wait_for_children(children, calls);
  });
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  WebOptions options;
  std::string error;
  if (!read_web_options(argc, argv, options, error)) {
    std::fprintf(stderr, "zolt-web: %s\n", error.c_str());
    return 2;
  }
  if (options.hash_password) {
    // One line from standard input, so that the password is in no command line or history.
    std::string password;
    termios saved {};
    bool terminal = tcgetattr(0, &saved) == 0;
    if (terminal) {
      std::fprintf(stderr, "The sysop's password for the wall: ");
      termios quiet = saved;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      tcsetattr(0, TCSAFLUSH, &quiet);
    }
    std::getline(std::cin, password);
    if (terminal) {
      tcsetattr(0, TCSAFLUSH, &saved);
      std::fprintf(stderr, "\n");
    }
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (password.empty()) {
      std::fprintf(stderr, "zolt-web: no password given\n");
      return 2;
    }
    std::string hash = hash_sysop_password(password);
    if (hash.empty()) {
      std::fprintf(stderr, "zolt-web: the system's crypt made no hash\n");
      return 2;
    }
    std::printf("sysop-password-hash %s\n", hash.c_str());
    return 0;
  }
  if (options.help || options.version) {
    if (options.help) print_web_usage();
    else std::printf("zolt-web (ZOLT) 0.0\n");
    return 0;
  }
  char home[PATH_MAX];
  if (realpath(options.node.home.empty() ? "." : options.node.home.c_str(), home) == nullptr || chdir(home) != 0) {
    std::fprintf(stderr, "zolt-web: can't enter the home directory %s: %s\n", options.node.home.c_str(),
                 std::strerror(errno));
    return 2;
  }
  options.node.home = home;
  if (!spy_settings_load(error)) {
    std::fprintf(stderr, "zolt-web: %s\n", error.c_str());
    return 2;
  }
  Assets assets;
  if (!assets.load(options.assets.empty() ? default_assets() : options.assets, error)) {
    std::fprintf(stderr, "zolt-web: %s\n", error.c_str());
    return 2;
  }
  boost::system::error_code bad_address;
  auto address = asio::ip::make_address(options.listen, bad_address);
  if (bad_address) {
    std::fprintf(stderr, "zolt-web: --listen: %s is no IP address\n", options.listen.c_str());
    return 2;
  }

  // The connections' sessions live in the io_context's handlers and end with it: what they use
  // (the context, the calls) is made before it, what uses it (the wall, the port) after.
  Calls calls(options);
  WebContext context{options, assets, calls};
  asio::io_context io(1);
  Wall wall(io, options);
  context.wall = &wall;
  WebServer server(io, context);
  if (!server.listen({address, static_cast<unsigned short>(options.port)}, error)) {
    std::fprintf(stderr, "zolt-web: %s\n", error.c_str());
    return 2;
  }
  std::string shown = address.is_v6() ? "[" + options.listen + "]" : options.listen;
  std::fprintf(stderr, "zolt-web: listening on http://%s:%u/\n", shown.c_str(), server.port());

  asio::signal_set children(io, SIGCHLD);
  wait_for_children(children, calls);
  // SIGTERM and SIGINT hang every caller up (a lost carrier to each zolt) and end zolt-web
  // once every call has ended.
  asio::signal_set ending(io, SIGTERM, SIGINT, SIGHUP);
  ending.async_wait([&](const boost::system::error_code& failure, int) {
    if (failure) return;
    server.stop();
    calls.hang_up_all([&] { io.stop(); });
  });
  io.run();
  return 0;
}
