#pragma once
// zolt-web's port: HTTP for the pages, WebSocket at /call for a caller's call.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>
#include <set>
#include <string>

#include "assets.h"
#include "calls.h"
#include "sysop_login.h"
#include "web_options.h"

// What every connection shares; all of it lives on the one thread of the io_context.
class Wall;
struct WebContext {
  const WebOptions& options;
  const Assets& assets;
  Calls& calls;
  Wall* wall = nullptr;
  SysopSessions sysop_sessions = {};
  std::set<std::string> failed_logins = {};  // addresses whose refused log-in is still waiting
  unsigned open_connections = 0;
};

// Held for as long as a connection is open, so that their number is bounded.
class ConnectionTicket {
 public:
  explicit ConnectionTicket(WebContext& context) : context_(context) { ++context_.open_connections; }
  ~ConnectionTicket() { --context_.open_connections; }
  ConnectionTicket(const ConnectionTicket&) = delete;
  ConnectionTicket& operator=(const ConnectionTicket&) = delete;

 private:
  WebContext& context_;
};

// Accepts on endpoint until stop; false with the reason when it can't listen.
class WebServer {
 public:
  WebServer(boost::asio::io_context& io, WebContext& context) : io_(io), context_(context), acceptor_(io) {}
  bool listen(const boost::asio::ip::tcp::endpoint& endpoint, std::string& error);
  unsigned short port() const { return acceptor_.local_endpoint().port(); }
  void stop();

 private:
  void accept();
  boost::asio::io_context& io_;
  WebContext& context_;
  boost::asio::ip::tcp::acceptor acceptor_;
};
