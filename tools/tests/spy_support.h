#pragma once
// Test support for zolt-spy: a headless node of a test BBS and its screen dump, its spy socket as
// a client of the test's own reads it, and zolt-spy in a tmux window.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bbs.h"
#include "harness.h"
#include "platform/cp437.h"
#include "platform/posix/spy_protocol.h"
#include "tmux_window.h"

inline void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

inline bool path_exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// The node's screen in the dump file's form: 25 text rows, "--", 25 rows of attributes in
// hexadecimal, "cursor ROW COL".
using Screen = std::vector<std::string>;

inline Screen screen_of(const SpyPicture& picture) {
  static const char hex[] = "0123456789ABCDEF";
  Screen screen;
  for (int row = 0; row < 25; ++row) {
    std::string text;
    for (int col = 0; col < 80; ++col) {
      const Cp437Glyph& glyph = cp437_glyphs[picture.cells[row * 80 + col] & 0xFF];
      text.append(glyph.bytes, glyph.length);
    }
    screen.push_back(text);
  }
  screen.push_back("--");
  for (int row = 0; row < 25; ++row) {
    std::string text;
    for (int col = 0; col < 80; ++col) {
      uint8_t attr = static_cast<uint8_t>(picture.cells[row * 80 + col] >> 8);
      text += hex[attr >> 4];
      text += hex[attr & 0x0F];
    }
    screen.push_back(text);
  }
  screen.push_back("cursor " + std::to_string(picture.cursor_row) + " " + std::to_string(picture.cursor_col));
  return screen;
}

// The node of a BBS on a socket link, headless (no console), with its screen dump.
struct HeadlessNode {
  explicit HeadlessNode(BbsOptions options = {}) : bbs(with_dump(std::move(options))), zolt(bbs.call()) {}

  static BbsOptions with_dump(BbsOptions options) {
    options.env.push_back({"ZOLT_SCREEN_DUMP", "../screen.dump"});
    return options;
  }
  std::string home() const { return bbs.tree.path("home"); }
  std::string socket_path() const { return home() + "/.zolt-spy." + std::to_string(bbs.options.node); }
  // Waits for the prompt that follows what the caller typed last.
  std::string prompt() { return zolt.take_until("C:\\> "); }
  // The screen as the node dumps it on SIGUSR1.
  Screen dump() {
    std::istringstream in(fetch_screen_dump(zolt.pid(), bbs.tree.path("screen.dump")));
    Screen screen;
    for (std::string line; std::getline(in, line);) screen.push_back(line);
    return screen;
  }

  Bbs bbs;
  ZoltProcess zolt;
};

// A client of the spy socket written for the tests: it reads when and what the test says.
class RawSpy {
 public:
  explicit RawSpy(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      error_ = errno;
      close(fd_);
      fd_ = -1;
    }
  }
  ~RawSpy() { hang_up(); }
  RawSpy(const RawSpy&) = delete;
  RawSpy& operator=(const RawSpy&) = delete;

  bool connected() const { return fd_ >= 0; }
  int error() const { return error_; }
  void hang_up() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // Reads until the newest picture is the screen wanted, or the node closes, or 5 s pass.
  bool wait_for(const Screen& wanted) {
    return wait_until([&](const Screen& screen) { return screen == wanted; });
  }
  // The same for a screen that the test's own look accepts.
  template <typename Look>
  bool wait_until(Look accepts) {
    for (int tries = 0; tries < 500; ++tries) {
      if (!read_all(10)) return false;
      if (have_picture_ && accepts(screen_of(latest_))) return true;
    }
    return false;
  }
  // Everything that has come, waiting up to ms for the first of it; false once the node closed.
  bool read_all(int ms) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return true;
    for (;;) {
      SpyPicture message;
      ssize_t got = recv(fd_, &message, sizeof message, MSG_DONTWAIT);
      if (got == 0) return false;
      if (got < 0) return errno == EAGAIN;
      ++messages_;
      if (message.kind == spy_picture && got == static_cast<ssize_t>(sizeof message)) {
        latest_ = message;
        have_picture_ = true;
      }
    }
  }
  void send_keys(const std::string& keys) {
    std::string message = std::string(1, static_cast<char>(spy_keys)) + keys;
    ::send(fd_, message.data(), message.size(), MSG_NOSIGNAL);
  }
  void send_hang_up() {
    uint8_t message = spy_hang_up;
    ::send(fd_, &message, 1, MSG_NOSIGNAL);
  }
  int messages() const { return messages_; }
  // Reads until the newest picture's top row begins with text, or the node closes, or 5 s pass.
  bool wait_for_top_row(const std::string& text) {
    for (int tries = 0; tries < 500; ++tries) {
      if (!read_all(10)) return false;
      if (have_picture_ && screen_of(latest_)[0].rfind(text, 0) == 0) return true;
    }
    return false;
  }
  std::string top_row() const { return have_picture_ ? screen_of(latest_)[0] : std::string(); }
  // The process that answered: the node whose socket this is.
  pid_t peer_pid() const {
    ucred peer{};
    socklen_t length = sizeof peer;
    return getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 ? peer.pid : -1;
  }

 private:
  int fd_ = -1;
  int error_ = 0;
  int messages_ = 0;
  bool have_picture_ = false;
  SpyPicture latest_;
};

// zolt-spy attached to a node from a terminal of its own. The window's shell records the
// terminal's modes before and after, and zolt-spy's exit code and standard error.
class SpyWindow : public TmuxWindow {
 public:
  SpyWindow(const TempTree& tree, const std::string& home, int node, const std::string& name = "spy")
      : TmuxWindow(command(tree, home, node, name)), tree_(tree), name_(name) {}

  int exit_code() const {
    int code = -1;
    ::wait_for([&] { return static_cast<bool>(std::ifstream(tree_.path(name_ + ".rc")) >> code); });
    return code;
  }
  std::string modes(const char* which) const { return tree_.read(name_ + "." + which); }
  std::string error_output() const { return tree_.read(name_ + ".err"); }
  std::string format(const std::string& f) const { return tmux("display-message -p " + shell_quoted(f)); }
  pid_t pid() const {
    std::ifstream in(tree_.path(name_ + ".pid"));
    pid_t pid = -1;
    in >> pid;
    return pid;
  }
  // The picture's rows, as long as the window's.
  std::vector<std::string> rows() const {
    std::vector<std::string> rows;
    std::istringstream in(capture());
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    return rows;
  }

 private:
  static std::string command(const TempTree& tree, const std::string& home, int node, const std::string& name) {
    std::string at = tree.path(name);
    // No leak check at the spy's exit: in a sanitizer build it stops the process with a tracer,
    // and a window closed at that moment continues it under the tracer, which then waits for
    // ever while the spy spins.
    return "stty -g > " + at + ".before; ASAN_OPTIONS=detect_leaks=0 " + shell_quoted(ZOLT_SPY_BINARY) + " --home " + shell_quoted(home) + " " +
           std::to_string(node) + " 2> " + at + ".err & echo $! > " + at + ".pid; wait $!; echo $? > " + at +
           ".rc.tmp; stty -g > " + at + ".after; mv " + at + ".rc.tmp " + at + ".rc; sleep 60";
  }

  const TempTree& tree_;
  std::string name_;
};

// Trailing blanks go, as tmux leaves them out of a capture.
inline std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}
