#include "web_server.h"

#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <optional>

#include "caller_session.h"
#include "health_page.h"
#include "sysop_session.h"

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
// A refused log-in is answered this much later, and the address tries no other meanwhile: a
// guesser gets one try in so long, as a refused SYSOP at the prompt does.
constexpr std::chrono::seconds refused_login_wait{3};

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
    if (request.target() == "/sysop" || request.target().starts_with("/sysop/") ||
        request.target().starts_with("/sysop?"))
      return sysop(std::move(request));
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
      respond(http::status::method_not_allowed, notice_page("Not allowed", "Only pages are served here."), "text/html",
              false);
      return;
    }
    if (request.target() == "/healthz") {
      HealthPage health = web_health(context_.options, context_.calls);
      respond(health.ok ? http::status::ok : http::status::service_unavailable, health.body, "text/plain",
              request.keep_alive(), request.method() == http::verb::head);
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

  // The wall and its log-in: the wall's page and WebSocket only with a session's cookie, forms
  // only from the board's own pages.
  void sysop(http::request<http::string_body> request) {
    std::string target(request.target());
    std::string cookie(request[http::field::cookie]);
    bool logged_in = !context_.options.sysop_hash.empty() && context_.sysop_sessions.valid(cookie);
    if (context_.options.sysop_hash.empty()) {
      respond(http::status::not_found, notice_page("No wall", "The sysop's wall is not set up on this board."),
              "text/html", false);
    } else if (request.method() == http::verb::post && (target == "/sysop/login" || target == "/sysop/logout")) {
      if (!origin_allowed(context_.options, request)) {
        respond(http::status::forbidden, notice_page("Forbidden", "Only the board's own page logs in."), "text/html",
                false);
      } else if (target == "/sysop/logout") {
        std::string token = cookie_token(cookie);
        if (!token.empty()) context_.sysop_sessions.close(token);
        redirect("/sysop", SysopSessions::expired_cookie());
      } else {
        log_in(request.body());
      }
    } else if (request.method() != http::verb::get || (target != "/sysop" && target != "/sysop?failed")) {
      respond(http::status::not_found, notice_page("Not found", "There is no such page."), "text/html", false);
    } else {
      const Asset* page = context_.assets.page(logged_in ? "wall.html" : "login.html");
      respond(http::status::ok, page->body, page->content_type, request.keep_alive());
    }
  }

  static std::string cookie_token(const std::string& cookie) {
    size_t at = cookie.find("zolt_sysop=");
    if (at == std::string::npos) return "";
    at += 11;
    return cookie.substr(at, cookie.find(';', at) - at);
  }

  // password=... as a form posts it (application/x-www-form-urlencoded).
  static std::string form_password(const std::string& body) {
    std::string encoded;
    for (size_t at = 0; at <= body.size();) {
      size_t end = body.find('&', at);
      if (end == std::string::npos) end = body.size();
      if (body.compare(at, 9, "password=") == 0) encoded = body.substr(at + 9, end - at - 9);
      at = end + 1;
    }
    std::string decoded;
    for (size_t i = 0; i < encoded.size(); ++i) {
      if (encoded[i] == '+') {
        decoded += ' ';
      } else if (encoded[i] == '%' && i + 2 < encoded.size() && std::isxdigit(static_cast<unsigned char>(encoded[i + 1])) &&
                 std::isxdigit(static_cast<unsigned char>(encoded[i + 2]))) {
        decoded += static_cast<char>(std::stoi(encoded.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        decoded += encoded[i];
      }
    }
    return decoded;
  }

  void log_in(const std::string& body) {
    std::string address = stream_.socket().remote_endpoint(error_).address().to_string();
    if (context_.failed_logins.count(address)) {
      respond(http::status::too_many_requests, notice_page("Wait", "Wait for the last log-in to be answered."),
              "text/html", false);
      return;
    }
    std::string password = form_password(body);
    if (sysop_password_matches(password, context_.options.sysop_hash)) {
      std::string token = context_.sysop_sessions.open();
      if (!token.empty()) return redirect("/sysop", SysopSessions::cookie(token));
    }
    std::fprintf(stderr, "zolt-web: %s refused log-in to the wall\n", address.c_str());
    context_.failed_logins.insert(address);
    timer_ = std::make_unique<asio::steady_timer>(stream_.get_executor(), refused_login_wait);
    timer_->async_wait([self = shared_from_this(), address](beast::error_code) {
      self->context_.failed_logins.erase(address);
      self->redirect("/sysop?failed", "");
    });
  }

  void redirect(const std::string& where, const std::string& cookie) {
    auto response = std::make_shared<http::response<http::string_body>>(http::status::see_other, 11);
    response->set(http::field::location, where);
    response->set(http::field::cache_control, "no-store");
    if (!cookie.empty()) response->set(http::field::set_cookie, cookie);
    response->keep_alive(false);
    response->prepare_payload();
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response](beast::error_code, std::size_t) { self->close(); });
  }

  void upgrade(http::request<http::string_body> request) {
    if (request.target() == "/sysop/wall") {
      bool allowed = !context_.options.sysop_hash.empty() && origin_allowed(context_.options, request) &&
                     context_.sysop_sessions.valid(std::string(request[http::field::cookie]));
      if (!allowed) {
        respond(http::status::forbidden, notice_page("Forbidden", "Log in to the wall first."), "text/html", false);
        return;
      }
      stream_.expires_never();
      run_sysop_session(context_, std::move(stream_), std::move(request), std::move(ticket_));
      return;
    }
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
    // Not no-referrer: with it a browser sends the wall's own log-in form with "Origin: null".
    response->set("Referrer-Policy", "same-origin");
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
  std::unique_ptr<asio::steady_timer> timer_;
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
