#include "caller_session.h"

#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <array>
#include <string>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

namespace {

// A message is keys or a paste; anything larger is refused by the WebSocket itself (close code
// 1009), whatever its frames.
constexpr std::size_t message_limit = 64 * 1024;
// What zolt has sent that the browser has not yet taken. zolt is never kept waiting on a caller
// who stops reading: past this much the caller is hung up, a lost carrier to zolt.
constexpr std::size_t unsent_limit = 1024 * 1024;

class CallerSession : public std::enable_shared_from_this<CallerSession> {
 public:
  CallerSession(WebContext& context, beast::tcp_stream stream, std::string refusal,
                std::unique_ptr<ConnectionTicket> ticket)
      : context_(context), ws_(std::move(stream)), link_(ws_.get_executor()), refusal_(std::move(refusal)),
        ticket_(std::move(ticket)) {}

  void start(http::request<http::string_body> request) {
    ws_.set_option(websocket::stream_base::timeout{std::chrono::seconds(20), websocket::stream_base::none(), false});
    ws_.read_message_max(message_limit);
    ws_.binary(true);
    beast::error_code error;
    endpoint_ = ws_.next_layer().socket().remote_endpoint(error);
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code failure) { self->on_accept(failure); });
  }

 private:
  void on_accept(beast::error_code error) {
    std::string address = endpoint_.address().to_string();
    if (error) {
      if (refusal_.empty()) context_.calls.release(address);
      return;
    }
    if (refusal_.empty()) {
      std::string where = endpoint_.address().is_v6() ? "[" + address + "]" : address;
      int link = -1;
      unsigned node = 0;
      if (context_.calls.start(address, where + ":" + std::to_string(endpoint_.port()), link, node, refusal_)) {
        link_.assign(asio::local::stream_protocol(), link);
        read_link();
        read_caller();
        return;
      }
    }
    // Refused: the caller reads why in the terminal, and the close says to try again later.
    outbox_ = "\r\n" + refusal_ + "\r\n";
    link_done_ = true;
    send();
  }

  void read_link() {
    link_.async_read_some(asio::buffer(from_link_), [self = shared_from_this()](beast::error_code error, std::size_t n) {
      self->on_link(error, n);
    });
  }

  void on_link(beast::error_code error, std::size_t n) {
    if (error) {
      // zolt ended the call (or it was hung up): what it sent last still reaches the caller.
      link_done_ = true;
      if (!writing_) send();
      return;
    }
    outbox_.append(from_link_.data(), n);
    if (outbox_.size() > unsent_limit) return hang_up();
    if (!writing_) send();
    read_link();
  }

  void send() {
    if (closed_) return;
    if (outbox_.empty()) {
      if (link_done_) close_caller();
      return;
    }
    writing_ = true;
    sending_.swap(outbox_);
    outbox_.clear();
    ws_.async_write(asio::buffer(sending_), [self = shared_from_this()](beast::error_code error, std::size_t) {
      self->writing_ = false;
      if (error) return self->hang_up();
      self->sending_.clear();
      self->send();
    });
  }

  void read_caller() {
    ws_.async_read(from_caller_, [self = shared_from_this()](beast::error_code error, std::size_t) {
      if (error) return self->hang_up();
      // The next message is read once zolt has this one: a caller who types faster than zolt
      // reads is slowed down, and nobody else.
      asio::async_write(self->link_, self->from_caller_.data(),
                        [self](beast::error_code failure, std::size_t) {
                          self->from_caller_.consume(self->from_caller_.size());
                          if (failure) return;
                          self->read_caller();
                        });
    });
  }

  // The tab closed, the connection broke or the caller stopped reading: to zolt it is a lost
  // carrier, once its socket's end here is closed.
  void hang_up() {
    beast::error_code ignored;
    link_.close(ignored);
    closed_ = true;
    ws_.next_layer().socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    ws_.next_layer().socket().close(ignored);
  }

  void close_caller() {
    closed_ = true;
    websocket::close_reason reason(refusal_.empty() ? websocket::close_code::normal
                                                    : websocket::close_code::try_again_later);
    ws_.async_close(reason, [self = shared_from_this()](beast::error_code) {
      beast::error_code ignored;
      self->ws_.next_layer().socket().close(ignored);
      self->link_.close(ignored);
    });
  }

  WebContext& context_;
  websocket::stream<beast::tcp_stream> ws_;
  asio::local::stream_protocol::socket link_;
  asio::ip::tcp::endpoint endpoint_;
  std::string refusal_;
  std::unique_ptr<ConnectionTicket> ticket_;
  std::array<char, 16 * 1024> from_link_{};
  beast::flat_buffer from_caller_;
  std::string outbox_, sending_;
  bool writing_ = false, link_done_ = false, closed_ = false;
};

}  // namespace

void run_caller_session(WebContext& context, beast::tcp_stream stream, http::request<http::string_body> request,
                        std::string refusal, std::unique_ptr<ConnectionTicket> ticket) {
  std::make_shared<CallerSession>(context, std::move(stream), std::move(refusal), std::move(ticket))
      ->start(std::move(request));
}
