#pragma once
// Test support for zolt-web: the real server on a test board, a WebSocket caller without a
// browser (Boost.Beast's client) and plain HTTP requests.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bbs.h"
#include "harness.h"
#include "other_machine.h"
#include "process_tree.h"

namespace web_test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// What zolt-web --hash-password prints for password: the configuration line itself.
inline std::string hash_line(const std::string& password) {
  std::string command = "printf '%s\\n' '" + password + "' | " + ZOLT_WEB_BINARY + " --hash-password";
  FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) return "";
  char line[512] = "";
  bool read = std::fgets(line, sizeof line, out) != nullptr;
  pclose(out);
  std::string text = read ? line : "";
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Node 9 of the board called on the other machine (the FUSE view of its home directory, named
// host-b there), by a caller whose first name is first.
inline std::unique_ptr<ZoltProcess> call_elsewhere(const TempTree& tree, const OtherMachine& other,
                                                   const std::string& first) {
  tree.write("home/dorinfo9.def", DropFile{.user_first = first}.text());
  ZoltOptions call;
  call.args = {"9", "Secret", tree.path("files")};
  call.cwd = other.view();
  call.env = {{"ZOLT_MACHINE_NAME", "host-b"}};
  return std::make_unique<ZoltProcess>(call);
}

// A board (home/, files/ with a listed file, a configuration file) and zolt-web serving it on a
// port of the loopback chosen by the system; its standard error goes to web.log in the tree.
class WebBoard {
 public:
  explicit WebBoard(const std::vector<std::string>& extra_config = {}) {
    tree_.write("files/files.bbs", "README.TXT  Read me first\r\nBOXES.TXT   Box drawing\r\nBLINK.TXT   Blinking\r\n");
    tree_.write("files/README.TXT", "hello\r\n");
    // A double-line box and a shade, in the PC's own bytes.
    tree_.write("files/BOXES.TXT", "\xC9\xCD\xCD\xBB\r\n\xBA\xB0\xB1\xBA\r\n\xC8\xCD\xCD\xBC\r\n");
    tree_.write("files/BLINK.TXT", "\x1b[5;33;44mBLINKING\x1b[0m STEADY\r\n");
    tree_.make_dir("home");
    tree_.write("home/password", "Secret\n");
    std::string config = "home " + tree_.path("home") + "\nstart-dir " + tree_.path("files") +
                         "\nnodes 1-4\nboard THE WEB BOARD\npassword-file " + tree_.path("home/password") +
                         "\nport 0\nassets " + std::string(ZOLT_BUILD_DIR) + "/web\n";
    for (const std::string& line : extra_config) config += line + "\n";
    tree_.write("web.conf", config);
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      FILE* log = std::fopen(tree_.path("web.log").c_str(), "w");
      if (log != nullptr) dup2(fileno(log), 2);
      execl(ZOLT_WEB_BINARY, "zolt-web", "--config", tree_.path("web.conf").c_str(), nullptr);
      _exit(127);
    }
    if (!wait_for([&] { return port_from_log() != 0; }, 10000)) {
      // A server that never said where it listens is not left running behind the test.
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      throw std::runtime_error("zolt-web did not start: " + log());
    }
    port_ = port_from_log();
  }
  ~WebBoard() {
    if (pid_ > 0) stop();
  }

  // zolt-web's exit code once SIGTERM has hung every call up.
  int stop() {
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 1000 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(10000);
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      pid_ = -1;
      return -1;
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  unsigned short port() const { return port_; }
  pid_t pid() const { return pid_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string log() const { return read_file(tree_.path("web.log")); }
  const TempTree& tree() const { return tree_; }
  // The log line that the call on node ends with, once it is there ("exit 200").
  std::string call_outcome(unsigned node, int limit_ms = 3000) const {
    std::regex line("node " + std::to_string(node) + " ended: ([^\n]*)");
    std::smatch match;
    std::string text;
    wait_for([&] { return text = log(), std::regex_search(text, match, line); }, limit_ms);
    return std::regex_search(text, match, line) ? std::string(match[1]) : "";
  }

 private:
  static std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  unsigned short port_from_log() const {
    std::smatch match;
    std::string text = log();
    if (!std::regex_search(text, match, std::regex("listening on http://127\\.0\\.0\\.1:([0-9]+)/"))) return 0;
    return static_cast<unsigned short>(std::stoi(match[1]));
  }

  TempTree tree_;
  pid_t pid_ = -1;
  unsigned short port_ = 0;
};

// A caller's WebSocket as a browser opens it, Origin and all; reads wait at most as long as told.
class WebCaller {
 public:
  // receive_buffer: the socket's receive buffer (0: the system's), small for a caller who is to
  // stop reading soon.
  // target and cookie: the sysop's wall, with a session's cookie.
  WebCaller(unsigned short port, const std::string& origin, int receive_buffer = 0,
            const std::string& target = "/call", const std::string& cookie = "")
      : ws_(io_) {
    ws_.next_layer().open(tcp::v4());
    if (receive_buffer > 0) ws_.next_layer().set_option(asio::socket_base::receive_buffer_size(receive_buffer));
    ws_.next_layer().connect({asio::ip::make_address("127.0.0.1"), port});
    ws_.set_option(websocket::stream_base::decorator(
        [origin, cookie](websocket::request_type& request) {
          request.set(http::field::origin, origin);
          if (!cookie.empty()) request.set(http::field::cookie, cookie);
        }));
    ws_.handshake(response_, "127.0.0.1:" + std::to_string(port), target);
    ws_.binary(true);
  }

  // What arrives until needle has (everything read so far, kept across calls), or the timeout.
  std::string read_until(const std::string& needle, int timeout_ms = 10000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (seen_.find(needle, from_) == std::string::npos && !closed_) {
      auto left = end - std::chrono::steady_clock::now();
      if (left <= std::chrono::milliseconds(0) || !read_for(left)) break;
    }
    size_t at = seen_.find(needle, from_);
    if (at != std::string::npos) from_ = at + needle.size();
    return seen_;
  }
  // Whether needle arrived (after what read_until or await found last) within the timeout.
  bool await(const std::string& needle, int timeout_ms = 10000) {
    size_t before = from_;
    read_until(needle, timeout_ms);
    return from_ != before || (needle.empty() && closed_);
  }
  // The next whole message, or empty after the timeout.
  std::string next_message(int timeout_ms = 10000) {
    if (messages_.empty() && !closed_) read_for(std::chrono::milliseconds(timeout_ms));
    if (messages_.empty()) return "";
    std::string message = messages_.front();
    messages_.erase(messages_.begin());
    return message;
  }
  void send(const std::string& bytes) { ws_.write(asio::buffer(bytes)); }
  // A tab that closes: the WebSocket's closing handshake.
  void close() {
    bool done = false;
    ws_.async_close(websocket::close_code::going_away, [&](beast::error_code) { done = true; });
    io_.restart();
    while (!done && io_.run_one_for(std::chrono::seconds(5)) > 0) {
    }
  }
  bool closed() const { return closed_; }
  // The close code the server sent, once closed.
  unsigned close_code() const { return ws_.reason().code; }
  tcp::socket& socket() { return ws_.next_layer(); }

 private:
  // A read once started stays pending across calls: a WebSocket read that is cancelled halfway
  // would leave the stream unusable.
  bool read_for(std::chrono::steady_clock::duration left) {
    if (!reading_) {
      reading_ = true;
      ws_.async_read(buffer_, [this](beast::error_code error, std::size_t) {
        reading_ = false;
        got_ = true;
        if (error) {
          closed_ = true;
          return;
        }
        std::string message = beast::buffers_to_string(buffer_.data());
        buffer_.consume(buffer_.size());
        seen_ += message;
        messages_.push_back(message);
      });
    }
    got_ = false;
    io_.restart();
    io_.run_for(std::chrono::duration_cast<std::chrono::milliseconds>(left));
    return got_ && !closed_;
  }

  asio::io_context io_;
  websocket::stream<tcp::socket> ws_;
  websocket::response_type response_;
  beast::flat_buffer buffer_;
  bool reading_ = false, got_ = false;
  std::string seen_;
  std::vector<std::string> messages_;
  size_t from_ = 0;
  bool closed_ = false;
};

// The answer to one plain request for target with the header fields given, and its status.
inline http::response<http::string_body> http_get(unsigned short port, const std::string& target,
                                                  http::verb verb = http::verb::get,
                                                  const std::vector<std::pair<std::string, std::string>>& fields = {},
                                                  const std::string& body = "") {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect({asio::ip::make_address("127.0.0.1"), port});
  http::request<http::string_body> request(verb, target, 11);
  request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  for (const auto& [name, value] : fields) request.set(name, value);
  if (!body.empty()) {
    request.body() = body;
    request.prepare_payload();
  }
  http::write(socket, request);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(16 * 1024 * 1024);
  if (verb == http::verb::head) parser.skip(true);
  http::read(socket, buffer, parser);
  return parser.release();
}

// The status of the answer to a WebSocket upgrade from origin (none when empty): 101 when the
// server takes it.
inline unsigned upgrade_status(unsigned short port, const std::string& origin, const std::string& target = "/call") {
  std::vector<std::pair<std::string, std::string>> fields = {
      {"Connection", "Upgrade"}, {"Upgrade", "websocket"}, {"Sec-WebSocket-Version", "13"},
      {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}};
  if (!origin.empty()) fields.emplace_back("Origin", origin);
  return http_get(port, target, http::verb::get, fields).result_int();
}

}  // namespace web_test
