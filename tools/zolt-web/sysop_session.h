#pragma once
// A logged-in sysop's WebSocket to the wall: every node's screen sent to the page, and the
// keys and hang-ups that the page sends taken to the nodes.
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <memory>

#include "web_server.h"

// Takes over an upgraded connection whose Origin and session cookie were checked.
void run_sysop_session(WebContext& context, boost::beast::tcp_stream stream,
                       boost::beast::http::request<boost::beast::http::string_body> request,
                       std::unique_ptr<ConnectionTicket> ticket);
