#pragma once
// One caller's WebSocket, bridged to the socket of the call's zolt.
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <memory>

#include "web_server.h"

// Takes over an upgraded connection whose Origin was checked: the call is started once the
// WebSocket is accepted, or what refusal holds is shown to the caller before the close.
void run_caller_session(WebContext& context, boost::beast::tcp_stream stream,
                        boost::beast::http::request<boost::beast::http::string_body> request, std::string refusal,
                        std::unique_ptr<ConnectionTicket> ticket);
