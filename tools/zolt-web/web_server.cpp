#include "web_server.h"

#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <chrono>
#include <optional>

#include "caller_session.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// A request is a page or an upgrade: its head is small and it has no body worth keeping.
constexpr std::uint32_t header_limit = 8 * 1024;
constexpr std::uint64_t body_limit = 4 * 1024;
// A connection that sends no whole request within this is dropped, so that slow senders can't
// hold the connections' places.
constexpr std::chrono::seconds request_time{20};

// The pages need nothing from elsewhere; xterm.js sets its own styles inline.
constexpr const char* page_policy =
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; connect-src 'self'; "
    "img-src 'self'; font-src 'self'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

std::string html_escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '&') out += "&amp;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

std::string notice_page(const std::string& title, const std::string& text) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + html_escape(title) +
         "</title></head><body><h1>" + html_escape(title) + "</h1><p>" + html_escape(text) + "</p></body></html>\n";
}

// A WebSocket is opened by pages from anywhere, with the visitor's cookies: only the board's own
// page, or those the configuration names, may start a call.
bool origin_allowed(const WebOptions& options, const http::request<http::string_body>& request) {
  auto origin = request.find(http::field::origin);
  if (origin == request.end()) return false;
  std::string given(origin->value());
  if (!options.origins.empty()) {
    for (const std::string& allowed : options.origins)
      if (given == allowed) return true;
    return false;
  }
  auto host = request.find(http::field::host);
  if (host == request.end() || host->value().empty()) return false;
  std::string own(host->value());
  return given == "http://" + own || given == "https://" + own;
}

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(WebContext& context, tcp::socket socket)
      : context_(context), stream_(std::move(socket)), ticket_(std::make_unique<ConnectionTicket>(context)) {}

  void start() { read(); }

 private:
  void read() {
    parser_.emplace();
    parser_->header_limit(header_limit);
    parser_->body_limit(body_limit);
    stream_.expires_after(request_time);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code error, std::size_t) { self->on_read(error); });
  }

  void on_read(beast::error_code error) {
    if (error == http::error::header_limit || error == http::error::body_limit) {
      respond(http::status::payload_too_large, notice_page("Too large", "The request is too large."), "text/html", false);
      return;
    }
    if (error) return close();
    http::request<http::string_body> request = parser_->release();
    if (beast::websocket::is_upgrade(request)) return upgrade(std::move(request));
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
      respond(http::status::method_not_allowed, notice_page("Not allowed", "Only pages are served here."), "text/html",
              false);
      return;
    }
    const Asset* asset = context_.assets.find(std::string_view(request.target().data(), request.target().size()));
    if (asset == nullptr) {
      respond(http::status::not_found, notice_page("Not found", "There is no such page."), "text/html",
              request.keep_alive(), request.method() == http::verb::head);
      return;
    }
    respond(http::status::ok, asset->body, asset->content_type, request.keep_alive(),
            request.method() == http::verb::head);
  }

  void upgrade(http::request<http::string_body> request) {
    if (request.target() != "/call") {
      respond(http::status::not_found, notice_page("Not found", "There is no such page."), "text/html", false);
      return;
    }
    if (!origin_allowed(context_.options, request)) {
      respond(http::status::forbidden, notice_page("Forbidden", "Calls are taken only from the board's own page."),
              "text/html", false);
      return;
    }
    std::string address = stream_.socket().remote_endpoint(error_).address().to_string();
    std::string refusal;
    if (context_.calls.admit(address, refusal)) refusal.clear();
    stream_.expires_never();
    run_caller_session(context_, std::move(stream_), std::move(request), refusal, std::move(ticket_));
  }

  void respond(http::status status, const std::string& body, const std::string& type, bool keep_alive,
               bool head = false) {
    auto response = std::make_shared<http::response<http::string_body>>(status, 11);
    response->set(http::field::content_type, type);
    response->set(http::field::cache_control, "no-cache");
    response->set("Content-Security-Policy", page_policy);
    response->set("X-Content-Type-Options", "nosniff");
    response->set("Referrer-Policy", "no-referrer");
    response->keep_alive(keep_alive);
    if (head)
      response->content_length(body.size());
    else
      response->body() = body;
    response->prepare_payload();
    if (head) response->content_length(body.size());
    http::async_write(stream_, *response, [self = shared_from_this(), response](beast::error_code error, std::size_t) {
      if (!error && response->keep_alive()) return self->read();
      self->close();
    });
  }

  void close() {
    stream_.socket().shutdown(tcp::socket::shutdown_send, error_);
    stream_.socket().close(error_);
  }

  WebContext& context_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::unique_ptr<ConnectionTicket> ticket_;
  beast::error_code error_;
};

}  // namespace

bool WebServer::listen(const tcp::endpoint& endpoint, std::string& error) {
  beast::error_code failure;
  acceptor_.open(endpoint.protocol(), failure);
  if (!failure) acceptor_.set_option(asio::socket_base::reuse_address(true), failure);
  if (!failure) acceptor_.bind(endpoint, failure);
  if (!failure) acceptor_.listen(asio::socket_base::max_listen_connections, failure);
  if (failure) {
    error = "can't listen on " + endpoint.address().to_string() + " port " + std::to_string(endpoint.port()) + ": " +
            failure.message();
    return false;
  }
  accept();
  return true;
}

void WebServer::stop() {
  beast::error_code ignored;
  acceptor_.close(ignored);
}

void WebServer::accept() {
  acceptor_.async_accept(io_, [this](beast::error_code error, tcp::socket socket) {
    if (error == asio::error::operation_aborted || !acceptor_.is_open()) return;
    // Past the bound the connection is closed at once: a flood costs an accept each, no more.
    if (!error && context_.open_connections < context_.options.max_connections)
      std::make_shared<HttpSession>(context_, std::move(socket))->start();
    accept();
  });
}
