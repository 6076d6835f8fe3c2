#include "spy_session.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/keyboard.h"
#include "platform/posix/console_render.h"
#include "platform/posix/keyboard.h"
#include "platform/posix/spy_protocol.h"
#include "platform/posix/terminal.h"
#include "platform/video.h"

namespace {

constexpr uint8_t question_attr = 0x4F;  // bright white on red: the spy's own, never the node's

struct Session {
  int fd = -1;
  uint8_t node = 0;
  SpyPicture picture;
  bool asking = false;   // the hang-up question stands on the status line
  bool hung_up = false;  // the node was asked to hang up and will end
  volatile sig_atomic_t painting = 0;
  ConsoleTerm term;
};

Session session;

// The exits that signals take, as the node's console takes them: an update that a signal cut
// into is dropped, then the terminal is handed back.
void on_leave(int signal_number) {
  if (session.painting) session.term.out_size = 0;
  render_hand_back(session.term);
  terminal_restore();
  _exit(128 + signal_number);
}

void on_resize(int) { session.term.resized = 1; }

void install_handlers(sigset_t& wait_mask) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = on_leave;
  const int leaving[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
  for (int signal_number : leaving) sigaddset(&action.sa_mask, signal_number);
  for (int signal_number : leaving) sigaction(signal_number, &action, nullptr);
  action.sa_handler = on_resize;
  sigaction(SIGWINCH, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // A resize is seen only inside the wait, so that none comes between the look and the wait.
  sigset_t resize;
  sigemptyset(&resize);
  sigaddset(&resize, SIGWINCH);
  sigprocmask(SIG_BLOCK, &resize, &wait_mask);
  sigdelset(&wait_mask, SIGWINCH);
}

void put_text(uint16_t* row, const char* text) {
  for (int col = 0; col < screen_columns; ++col) {
    uint8_t ch = *text != '\0' ? static_cast<uint8_t>(*text++) : ' ';
    row[col] = static_cast<uint16_t>(question_attr << 8 | ch);
  }
}

void paint() {
  SpyPicture shown = session.picture;
  if (session.asking || session.hung_up) {
    char text[81];
    int length = std::snprintf(text, sizeof text,
                               session.asking ? " zolt-spy: hang up the caller on node %u? (y/N) "
                                              : " zolt-spy: hanging up node %u...",
                               session.node);
    put_text(shown.cells, text);
    shown.cursor_row = 0;
    shown.cursor_col = static_cast<uint8_t>(length < screen_last_col ? length : screen_last_col);
  }
  session.painting = 1;
  render_paint(session.term, {shown.cells, shown.cursor_row, shown.cursor_col, shown.monochrome != 0});
  session.painting = 0;
}

void ring() {
  char bell = '\a';
  ssize_t ignored = write(terminal_fd(), &bell, 1);
  (void)ignored;
}

// Everything the node has sent; only the newest picture is painted. False once it has closed.
bool take_messages() {
  bool open = true, fresh = false;
  for (;;) {
    SpyPicture message;
    ssize_t got = recv(session.fd, &message, sizeof message, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
    if (got <= 0) {
      open = false;
      break;
    }
    if (message.kind == spy_picture && got == static_cast<ssize_t>(sizeof message)) {
      session.picture = message;
      fresh = true;
    } else if (message.kind == spy_bell) {
      ring();
    }
  }
  if (fresh) paint();
  return open;
}

// A node too busy to read its spies for a long while fills the socket; keys it would not take
// then are lost, and the bell says so.
void send_message(const uint8_t* message, size_t size) {
  if (send(session.fd, message, size, MSG_DONTWAIT | MSG_NOSIGNAL) < 0) ring();
}

struct Keys {
  uint8_t message[1 + spy_max_keys] = {spy_keys};
  size_t count = 0;

  void add(uint8_t code) {
    message[1 + count++] = code;
    if (count == spy_max_keys) flush();
  }
  void flush() {
    if (count > 0) send_message(message, 1 + count);
    count = 0;
  }
};

// The keys typed here, read and decoded as the node reads its own keyboard. False to detach.
bool take_keys() {
  Keys keys;
  while (bios_key_waiting()) {
    uint8_t code = bios_read_key();
    if (code == spy_detach_key) {
      keys.flush();
      return false;
    }
    if (session.hung_up) continue;
    if (session.asking) {
      session.asking = false;
      if (code == 'y' || code == 'Y') {
        keys.flush();
        const uint8_t hang_up = spy_hang_up;
        send_message(&hang_up, 1);
        session.hung_up = true;
      }
      paint();
    } else if (code == spy_hang_up_key) {
      keys.flush();
      session.asking = true;
      paint();
    } else {
      keys.add(code);
    }
  }
  keys.flush();
  return true;
}

SpyEnd watch(const sigset_t& wait_mask) {
  for (;;) {
    if (session.term.resized) paint();
    int keyboard = keyboard_wait_fd();
    if (keyboard < 0) return SpyEnd::TerminalGone;
    pollfd fds[2] = {{keyboard, POLLIN, 0}, {session.fd, POLLIN, 0}};
    if (ppoll(fds, 2, nullptr, &wait_mask) < 0) continue;
    if (fds[1].revents != 0 && !take_messages()) return session.hung_up ? SpyEnd::HungUp : SpyEnd::CallEnded;
    if (fds[0].revents != 0) {
      keyboard_wait_result(fds[0].revents);
      if (!take_keys()) return SpyEnd::Detached;
    }
  }
}

}  // namespace

SpyEnd spy_session(int socket_fd, uint8_t node) {
  session.fd = socket_fd;
  session.node = node;
  sigset_t wait_mask;
  install_handlers(wait_mask);
  if (!terminal_open("/dev/tty")) return SpyEnd::NoTerminal;
  session.term.resized = 1;
  take_messages();
  paint();
  SpyEnd end = watch(wait_mask);
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, nullptr);
  render_hand_back(session.term);
  terminal_restore();
  return end;
}
