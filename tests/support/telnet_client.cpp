#include "telnet_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <utility>

TelnetClient::TelnetClient(int fd, TelnetTerminal terminal) : fd_(fd), terminal_(std::move(terminal)) {
  // The options the client takes, ended by the one that marks the end of the table; the
  // terminal's options are left out (and so refused) unless it has something to tell.
  options_ = {{TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
              {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
              {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO}};
  if (!terminal_.name.empty()) options_.push_back({TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT});
  if (terminal_.columns != 0 || terminal_.rows != 0) options_.push_back({TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT});
  options_.push_back({-1, 0, 0});
  telnet_ = telnet_init(options_.data(), on_event, 0, this);
}

TelnetClient::~TelnetClient() { telnet_free(telnet_); }

void TelnetClient::on_event(telnet_t*, telnet_event_t* event, void* self_pointer) {
  auto* self = static_cast<TelnetClient*>(self_pointer);
  switch (event->type) {
    case TELNET_EV_DATA:
      self->seen_.append(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_SEND: {
      // A silent client's refusals (libtelnet sends each negotiation on its own) never go out.
      const auto* bytes = reinterpret_cast<const unsigned char*>(event->data.buffer);
      if (self->terminal_.silent && event->data.size == 3 && bytes[0] == TELNET_IAC && bytes[1] == TELNET_WONT &&
          (bytes[2] == TELNET_TELOPT_TTYPE || bytes[2] == TELNET_TELOPT_NAWS))
        break;
      size_t done = 0;
      while (done < event->data.size) {
        ssize_t n = ::send(self->fd_, event->data.buffer + done, event->data.size - done, MSG_NOSIGNAL);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      break;
    }
    case TELNET_EV_WILL:
      if (event->neg.telopt == TELNET_TELOPT_ECHO) self->will_echo = true;
      break;
    case TELNET_EV_DO:
      if (event->neg.telopt == TELNET_TELOPT_BINARY) self->binary = true;
      if (event->neg.telopt == TELNET_TELOPT_NAWS) self->send_window();
      break;
    case TELNET_EV_TTYPE:
      if (event->ttype.cmd == TELNET_TTYPE_SEND) telnet_ttype_is(self->telnet_, self->terminal_.name.c_str());
      break;
    default:
      break;
  }
}

bool TelnetClient::take(int ms) {
  if (closed_) return false;
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return true;
  char buffer[65536];
  ssize_t n = read(fd_, buffer, sizeof buffer);
  if (n <= 0) {
    closed_ = true;
    return false;
  }
  telnet_recv(telnet_, buffer, static_cast<size_t>(n));
  return true;
}

static int left_ms(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

std::string TelnetClient::see_until(const std::string& needle, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (seen_.find(needle) == std::string::npos && left_ms(deadline) > 0 && take(left_ms(deadline))) {
  }
  size_t at = seen_.find(needle);
  std::string taken = at == std::string::npos ? seen_ : seen_.substr(0, at + needle.size());
  seen_.erase(0, taken.size());
  return taken;
}

std::string TelnetClient::see_for(int ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (left_ms(deadline) > 0 && take(left_ms(deadline))) {
  }
  std::string taken = std::move(seen_);
  seen_.clear();
  return taken;
}

void TelnetClient::type(const std::string& data) { telnet_send(telnet_, data.data(), data.size()); }

void TelnetClient::send_window() {
  const char size[] = {static_cast<char>(terminal_.columns >> 8), static_cast<char>(terminal_.columns & 0xFF),
                       static_cast<char>(terminal_.rows >> 8), static_cast<char>(terminal_.rows & 0xFF)};
  telnet_begin_sb(telnet_, TELNET_TELOPT_NAWS);
  telnet_send(telnet_, size, sizeof size);
  telnet_finish_sb(telnet_);
}

void TelnetClient::resize(unsigned short columns, unsigned short rows) {
  terminal_.columns = columns;
  terminal_.rows = rows;
  send_window();
}
