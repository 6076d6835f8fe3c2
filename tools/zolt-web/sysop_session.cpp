#include "sysop_session.h"

#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <map>
#include <string>

#include "wall.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

namespace {

// The page sends a key or a paste at a time, or a hang-up.
constexpr std::size_t message_limit = 4 * 1024;

class SysopSession : public WallViewer, public std::enable_shared_from_this<SysopSession> {
 public:
  SysopSession(WebContext& context, beast::tcp_stream stream, std::unique_ptr<ConnectionTicket> ticket)
      : context_(context), ws_(std::move(stream)), ticket_(std::move(ticket)) {}

  void start(http::request<http::string_body> request) {
    ws_.set_option(websocket::stream_base::timeout{std::chrono::seconds(20), websocket::stream_base::none(), false});
    ws_.read_message_max(message_limit);
    ws_.binary(true);
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code error) {
      if (error) return;
      self->watching_ = true;
      self->context_.wall->watch(self.get());
      self->read();
    });
  }

  // A page that reads slowly misses pictures, never the last: only each node's latest waits.
  void show(unsigned node, const std::string& message) override {
    pending_[node] = message;
    if (!writing_) send_next();
  }

 private:
  void send_next() {
    if (pending_.empty() || !watching_) return;
    auto next = pending_.begin();
    sending_ = std::move(next->second);
    pending_.erase(next);
    writing_ = true;
    ws_.async_write(asio::buffer(sending_), [self = shared_from_this()](beast::error_code error, std::size_t) {
      self->writing_ = false;
      if (error) return self->stop();
      self->send_next();
    });
  }

  // 'K' node keys..., or 'H' node: anything else is ignored.
  void read() {
    ws_.async_read(incoming_, [self = shared_from_this()](beast::error_code error, std::size_t) {
      if (error) return self->stop();
      std::string message = beast::buffers_to_string(self->incoming_.data());
      self->incoming_.consume(self->incoming_.size());
      if (message.size() >= 2) {
        unsigned node = static_cast<unsigned char>(message[1]);
        if (message[0] == 'K') self->context_.wall->type(node, message.substr(2));
        if (message[0] == 'H' && message.size() == 2) self->context_.wall->hang_up(node);
      }
      self->read();
    });
  }

  void stop() {
    if (watching_) context_.wall->leave(this);
    watching_ = false;
    pending_.clear();
    beast::error_code ignored;
    ws_.next_layer().socket().close(ignored);
  }

  WebContext& context_;
  websocket::stream<beast::tcp_stream> ws_;
  std::unique_ptr<ConnectionTicket> ticket_;
  beast::flat_buffer incoming_;
  std::map<unsigned, std::string> pending_;
  std::string sending_;
  bool writing_ = false, watching_ = false;
};

}  // namespace

void run_sysop_session(WebContext& context, beast::tcp_stream stream, http::request<http::string_body> request,
                       std::unique_ptr<ConnectionTicket> ticket) {
  std::make_shared<SysopSession>(context, std::move(stream), std::move(ticket))->start(std::move(request));
}
